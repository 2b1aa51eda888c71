#pragma once

#include "config/RuleSettings.h"
#include "monitor/RuleBook.h"

#include <memory>

namespace quorvane {

class ChargerSettingService;
class Clock;
class CoreEventSink;
class EventMemo;
struct CoreState;
struct OutputRequests;

// Runs the switching rules of the applied settings. They are judged on each reading and on each
// tick of the clock; a switch is carried out as the daily timer's or the Inverter tab's would be
// (the output priority at the next cycle, the charger priority checked, sent and read back),
// said in the memo naming the rule, and reported as an event.
// Thread ownership: the core thread.
class RuleSwitcher {
public:
    RuleSwitcher(const Clock& clock, EventMemo& memo, OutputRequests& requests, ChargerSettingService& chargerSettings);

    void SetEventSink(CoreEventSink* sink) { m_eventSink = sink; }
    // The [Rules] section as applied. Rules that changed make a new book, whose conditions are
    // all judged afresh; a rule refused is left out with a memo line. The same rules applied
    // again keep the book, so pressing OK in the dialog switches nothing.
    void Apply(const RuleSettings& settings);
    // Whether any rule runs.
    [[nodiscard]] bool InForce() const { return m_book != nullptr; }
    // Judges the rules on the state as published: the battery's values only while they are a
    // current reading.
    void Judge(const CoreState& state);

private:
    void carryOut(const RuleSwitch& decided);

    const Clock& m_clock;
    EventMemo& m_memo;
    OutputRequests& m_requests;
    ChargerSettingService& m_chargerSettings;
    CoreEventSink* m_eventSink = nullptr;
    RuleSettings m_applied;
    std::unique_ptr<RuleBook> m_book; // none while the rules are off or there are none
};

} // namespace quorvane
