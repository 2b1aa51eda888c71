#pragma once

#include "core/CoreEventSink.h"
#include "inverter/ParallelUnit.h"

#include <map>
#include <string>

namespace quorvane {

class Clock;
class EventMemo;
class LocaleFormats;
class MailOutbox;
struct TDati;

// Turns what happens to a unit of a parallel system into events: found, lost and back, its
// mode going to fault and back, a fault code appearing or clearing. Each is a memo line naming
// the unit by its parallel id and serial number (and so a line of the day's event log) and an
// event for the front ends; the faults are mailed as the inverter's own faults are.
// Thread ownership: the core thread.
class ParallelUnitEvents {
public:
    ParallelUnitEvents(const TDati& settings, EventMemo& memo, MailOutbox& mail, const Clock& clock,
                       const LocaleFormats& formats);

    void Found(const ParallelUnitState& unit);
    void Lost(const ParallelUnitState& unit);
    void Back(const ParallelUnitState& unit);
    // A unit read again: `before` is what it said last, `now` what it says now.
    void Read(const ParallelUnitState& before, const ParallelUnitState& now);

    // Told of each event; null: nobody.
    void SetEventSink(CoreEventSink* sink) { m_eventSink = sink; }

private:
    // The unit went into fault (mode, code) or out of it: a memo line, a mail, an event.
    void fault(const ParallelUnitState& unit, bool on, const std::string& what, const std::string& condition);
    void report(const ParallelUnitState& unit, CoreEventKind kind, const std::string& condition = {});

    const TDati& m_settings;
    EventMemo& m_memo;
    MailOutbox& m_mail;
    const Clock& m_clock;
    const LocaleFormats& m_formats;
    CoreEventSink* m_eventSink = nullptr;
    // What each unit reported of its faults last, by serial number: a unit found again after a
    // reconnection, still in the same fault, makes no second event or mail.
    struct KnownFaults {
        bool FaultMode = false;
        int Code = 0;
    };
    std::map<std::string, KnownFaults> m_known;
};

// The fault a unit reports by its code ("Host lost" for 81); the code alone for one the
// editions of the protocol do not name.
[[nodiscard]] std::string UnitFaultText(int code);

} // namespace quorvane
