#pragma once

#include "inverter/ChargerSettings.h"
#include "inverter/InverterEnergy.h"
#include "inverter/InverterStates.h"
#include "inverter/LineTask.h"
#include "inverter/OptionalQuery.h"
#include "inverter/ParallelUnit.h"
#include "inverter/SecondPv.h"
#include "inverter/SettingCheck.h"
#include "inverter/UnitDescription.h"
#include "inverter/WarningStatus.h"

#include <QDate>

#include <string>

namespace quorvane {

class Clock;
class EventMemo;
class TComm;
struct LinkState;
struct MeasurementRecord;

// What a driver is made with: the core's port and the state it reads into and reports to.
struct DriverParts {
    TComm& Comm;
    MeasurementRecord& Record;
    EventMemo& Memo;
    const LinkState& Link;
    const Clock& TimeSource;
};

// What one protocol family does on a link, in the core's terms: find out whether a unit of the
// family answers, read what the cycle reads, and carry out the priority and the settings. The
// core's cycle, its connection and its settings service go through this and never name a
// family's own commands; the family's frames, commands and reply layouts stay behind it. The
// link under it knows bytes and time-outs only.
//
// Each operation is a task (LineTask.h): its code runs on the core thread and waits while the
// line carries out its requests, through Execute, on whichever thread drives the task (the
// acquisition thread in a cycle, the connect worker in a probe). A driver writes what it reads
// into the measurement record it was made with and its lines into the memo, as the family's
// queries did before.
//
// Thread ownership: the tasks run on the core thread; Execute runs on the thread that drives
// them, one request at a time.
class ProtocolDriver {
public:
    virtual ~ProtocolDriver() = default;

    // Carries out one request of this driver's tasks on its line.
    virtual LineExchange Execute(const LineRequest& request) = 0;
    // The next request starts on an empty line: whatever waits in the port is dropped first.
    virtual void PurgeBeforeNextRequest() = 0;

    // Whether a unit of this family answers on the open link; what it tells of who it is goes
    // into the record. The memo is told the outcome ("Inverter connected." or not).
    virtual LineTask<bool> Probe() = 0;
    // The same question with nothing said of the outcome, for a caller that asks several
    // families in turn (the link's error lines still go where they always go).
    virtual LineTask<bool> Recognize() = 0;
    // A connection was made: another unit may be at the other end.
    virtual void LinkOpened() = 0;

    // The cycle's readings, in this order; each is a step of its own, so one that fails
    // leaves the others.
    virtual LineTask<> ReadMainValues() = 0;
    virtual LineTask<> ReadMode() = 0;
    // The second PV input of a unit that has one.
    virtual LineTask<OptionalQueryResult<SecondPvReading>> ReadSecondPv() = 0;
    virtual LineTask<OptionalQueryResult<WarningStatus>> ReadWarnings() = 0;
    // The rated information: the unit's ratings and the settings in force, the output priority
    // among them.
    virtual LineTask<> ReadRatedInfo() = 0;
    // One unit of a parallel system by its parallel id (0..8), as the unit on the link reports
    // it. Refused by a unit that does not know such systems; neither a refusal nor a reply
    // that could not be read is said in the memo, as for a single unit nothing may change.
    virtual LineTask<OptionalQueryResult<ParallelUnitReading>> ReadParallelUnit(int parallelId) = 0;
    // The charging currents the unit allows; empty lists where it does not say.
    virtual LineTask<CurrentSteps> ReadCurrentSteps() = 0;
    // What the unit tells of itself; empty fields where it does not.
    virtual LineTask<UnitDescription> ReadDescription() = 0;
    // The energy counters the unit keeps, `today` being the unit's day for the year, month and
    // day counters; empty fields where it does not keep or tell one.
    virtual LineTask<InverterEnergy> ReadEnergyCounters(QDate today) = 0;

    // Sets the output source priority, with the family's retries.
    virtual LineTask<> ApplyOutputPriority(OutputPriority priority) = 0;
    // Sends one charger or battery setting CheckSetting accepted.
    virtual LineTask<SettingReply> ApplySetting(ChargerSetting setting, double value) = 0;
    // Whether the family can give this setting to one unit of a parallel system by its id;
    // where it cannot, only the unit on the link takes it (ApplySetting).
    [[nodiscard]] virtual bool AddressesParallelUnits(ChargerSetting setting) const = 0;
    // Sends a setting CheckSetting accepted to the unit with `parallelId`, for a setting the
    // family addresses so (Refused for another).
    virtual LineTask<SettingReply> ApplyUnitSetting(ChargerSetting setting, double value, int parallelId) = 0;

    // The output priority as the "Basic Information from inverter" box says it.
    [[nodiscard]] virtual const std::string& PrioritySentence() const = 0;
};

} // namespace quorvane
