#pragma once

#include "inverter/LineTask.h"

#include <atomic>

namespace quorvane {

// What the acquisition thread reads between hand-offs. Set on the core thread.
struct AcquisitionControl {
    // Set on disconnect: the thread finishes its cycle and its pause, then waits.
    std::atomic<bool> HoldAcquisition{true};
    // "Read variables only when requested by web": the thread waits after every cycle until
    // a page request wakes it.
    std::atomic<bool> ReqByWeb{false};
    // The measuring interval (Timer1's): the pause between two cycles.
    std::atomic<int> IntervalMs{1000};
};

// The steps of one acquisition cycle. The steps that talk to the line are tasks (LineTask.h):
// their code runs on the core thread, handed over by the acquisition thread, and whenever one
// waits for the line, the acquisition thread carries out the request itself (Exchange) and
// hands the outcome back, so the core thread never waits for the line. The other steps run on
// the core thread whole. Each purge of the port is the first action of the step that follows
// it, so it never falls inside another exchange.
class AcquisitionSteps {
public:
    virtual ~AcquisitionSteps() = default;
    virtual LineTask<> PurgeAndQueryMainValues() = 0;
    virtual LineTask<> PurgeAndQueryMode() = 0;
    // The second PV input, of a unit that has one.
    virtual LineTask<> PurgeAndQuerySecondPv() = 0;
    virtual void ComputeValues() = 0;
    // Stamps a cycle that produced both values and mode.
    virtual void StampReading() = 0;
    // The warning status, when it is due (it keeps its own, slower pace).
    virtual LineTask<> QueryWarnings() = 0;
    // The output priority asked for last, when one waits.
    virtual LineTask<> ServePriorityRequest() = 0;
    // Purge, rated information, and the "Status" button enabled again.
    virtual LineTask<> PurgeAndQueryRatedInfo() = 0;
    // The oldest queued charger or battery setting: sent, acknowledged, read back.
    virtual LineTask<> ServeChargerSetting() = 0;
    // The units of a parallel system behind the link, each read; nothing for a single unit.
    virtual LineTask<> QueryParallelUnits() = 0;
    // The energy counters the unit keeps itself, when due (at the connection, then every few
    // minutes).
    virtual LineTask<> QueryEnergyCounters() = 0;
    // A connection was made and its first cycle is next: what a unit refused before may be
    // asked again.
    virtual void LinkOpened() = 0;
    // Carries out one request of a step's task on the line. Runs on the acquisition thread
    // (or wherever the cycle is driven from), never inside a hand-off.
    virtual LineExchange Exchange(const LineRequest& request) = 0;
};

} // namespace quorvane
