#pragma once

#include "inverter/ProtocolDriver.h"
#include "inverter/SettingCheck.h"

#include <deque>
#include <string>

namespace quorvane {

class EventMemo;
class ParallelWatch;
struct MeasurementRecord;
struct OutputRequests;

// The inverter's charger and battery settings as the program changes them. A request is
// checked against what the unit reports (its rated information and the charging currents it
// lists), queued, and sent by the acquisition cycle one at a time, never inside another
// exchange; each is confirmed by the unit's "(ACK" and by reading the rated information back,
// and its outcome, either way, is a memo line naming where the request came from.
//
// In a parallel system a setting the family can address to one unit goes to each unit by its
// parallel id and is confirmed by reading that unit back, with a memo line per unit; when some
// units took it and others did not, a last line says that their settings now differ (a fault
// on such systems). A unit that does not answer is not sent anything. The other settings go to
// the unit on the link only, as for a single unit: whoever asked was told so beforehand.
//
// Thread ownership: the core thread (the acquisition thread carries out the steps' requests
// on the port and hands the rest over).
class ChargerSettingService {
public:
    ChargerSettingService(ProtocolDriver& driver, MeasurementRecord& record, EventMemo& memo,
                          OutputRequests& requests);

    // Whether the unit would take `value` for `setting` now, and if not, why.
    [[nodiscard]] SettingCheck Check(ChargerSetting setting, double value) const;
    // The value in force for people ("30 A"), or "unknown".
    [[nodiscard]] std::string ValueInForce(ChargerSetting setting) const;
    // Queues a request Check accepted; `origin` says who asked ("the window").
    void Queue(ChargerSetting setting, double value, std::string origin);
    // A request refused before it was queued, said as an outcome is: "... (asked from
    // <origin>): not sent: <why>."
    void NoteNotSent(ChargerSetting setting, double value, std::string origin, const std::string& why);

    // Acquisition steps. After the rated information: the charging current steps, once per
    // connection. In their turn: the oldest queued request.
    LineTask<> AskCurrentStepsOnce();
    LineTask<> ServeNext();
    // A connection was made: the steps are asked again; what is queued stays queued.
    void LinkOpened();

    // The parallel system's units as the cycle watches them; none: a single unit.
    void SetParallelWatch(const ParallelWatch* watch) { m_parallel = watch; }
    // Whether a request for `setting` goes to each unit of a parallel system in turn.
    [[nodiscard]] bool GoesToEachUnit(ChargerSetting setting) const;

private:
    struct Pending {
        ChargerSetting Setting;
        double Value;
        std::string Origin;
    };

    LineTask<> serve(Pending request);
    LineTask<> serveEachUnit(Pending request);
    // `unit` names the unit of a parallel system the outcome is of; empty for the one unit.
    void note(const Pending& request, const std::string& oldValue, const std::string& outcome,
              const std::string& unit = {});

    ProtocolDriver& m_driver;
    MeasurementRecord& m_record;
    EventMemo& m_memo;
    OutputRequests& m_requests;
    const ParallelWatch* m_parallel = nullptr;
    std::deque<Pending> m_pending;
    bool m_stepsAsked = false;
};

} // namespace quorvane
