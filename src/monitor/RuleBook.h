#pragma once

#include "monitor/SwitchRule.h"

#include <QDateTime>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// What the rules are judged on. The battery values are those of a current reading: none while
// there is none, and then a battery condition keeps the state it had.
struct RuleInputs {
    QDateTime Now; // local time, from the core's clock
    std::optional<double> BatteryCapacity; // percent
    std::optional<double> BatteryVoltage;  // volts
    std::optional<OutputPriority> OutputInForce;   // none: not known yet
    std::optional<ChargerPriority> ChargerInForce; // none: not known yet
};

// One switch to make now.
struct RuleSwitch {
    std::size_t Rule = 0; // its index in the book's rules
    std::string Name;
    SwitchValue Value;    // the setting and the value to set it to

    bool operator==(const RuleSwitch&) const = default;
};

// Decides when the rules switch their settings. A rule acts when its condition becomes true,
// never while it stays true, so it does not fight a hand change or the daily timers; the first
// judgement counts as a change from "not known", so a condition already true acts once.
// No rule switches a setting to the value it already has. After a rule switched a setting, no
// rule switches that setting again until that rule's minimum time has passed; an edge that
// comes sooner is held and acts once the time has passed, if its condition still holds and
// nobody changed the setting meanwhile, and is dropped otherwise. An edge while the setting's
// value in force is not known waits for it likewise.
// A window is entered by the local wall clock: one that starts in the hour skipped when clocks
// go forward starts at the first judgement after that hour (a window wholly inside it does not
// come that day), and the hour repeated when they go back does not enter it a second time.
// Thread ownership: the core thread.
class RuleBook {
public:
    explicit RuleBook(std::vector<SwitchRule> rules);

    // Judges every rule, on each new reading and on each clock tick, and says what to switch.
    [[nodiscard]] std::vector<RuleSwitch> Judge(const RuleInputs& inputs);

    [[nodiscard]] const std::vector<SwitchRule>& Rules() const { return m_rules; }

private:
    // A setting's value in force, as its code; none when not known.
    using Code = std::optional<int>;
    // An edge waiting for its setting's minimum time or for its value in force to be known.
    struct HeldEdge {
        Code inForceAtEdge;
    };
    struct RuleState {
        std::optional<bool> battery;  // none until a reading judged it
        std::optional<bool> met;      // the whole condition at the last judgement
        std::optional<QDate> windowEntered; // the day the occurrence in progress started
        QDate windowLeft;             // the day of the last occurrence left
        std::optional<HeldEdge> held;
    };
    // When each setting may be switched again, in milliseconds since the epoch.
    struct SettingGap {
        qint64 until = 0;
    };

    // The battery condition as the reading leaves it; none until a reading judged it.
    [[nodiscard]] static std::optional<bool> batteryMet(const BatteryLevel& condition, RuleState& state,
                                                        const RuleInputs& inputs);
    // Inside an occurrence of the window that was not left before.
    [[nodiscard]] static bool windowMet(const TimeWindow& window, RuleState& state, const QDateTime& now);
    [[nodiscard]] static Code inForce(const SwitchValue& value, const RuleInputs& inputs);
    SettingGap& gapOf(const SwitchValue& value);

    std::vector<SwitchRule> m_rules;
    std::vector<RuleState> m_states;
    SettingGap m_outputGap;
    SettingGap m_chargerGap;
};

} // namespace quorvane
