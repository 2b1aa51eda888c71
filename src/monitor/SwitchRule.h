#pragma once

#include "config/RuleSettings.h"
#include "inverter/RatedInfo.h"

#include <QTime>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvane {

// What a rule sets when its condition becomes true: the output priority or the charger
// priority, to one value. The setting is the alternative held.
using SwitchValue = std::variant<OutputPriority, ChargerPriority>;

// "output_priority:sbu", "charger_priority:only_solar": as the settings file writes it.
[[nodiscard]] std::string SwitchValueId(const SwitchValue& value);

// A battery level crossed. "Above T" becomes true at T or more and false only below
// T - Hysteresis; "below T" becomes true at T or less and false only above T + Hysteresis, so
// a reading that wavers around T makes one change, not many.
struct BatteryLevel {
    enum class Quantity { Capacity, Voltage }; // percent, volts
    enum class Side { Above, Below };

    Quantity Of = Quantity::Capacity;
    Side Is = Side::Above;
    double Threshold = 0.0;
    double Hysteresis = 0.0;

    bool operator==(const BatteryLevel&) const = default;
};

// A time of day from Start up to (not including) End on the chosen weekdays, by the local
// wall clock. A Start after End runs across midnight and belongs to the day it starts on.
struct TimeWindow {
    QTime Start;
    QTime End;
    std::array<bool, 7> Days{true, true, true, true, true, true, true}; // Monday first

    bool operator==(const TimeWindow&) const = default;
};

// A rule that switches one setting to one value when its condition becomes true: the battery
// condition, the time window, or both at once.
struct SwitchRule {
    int Number = 0;   // in the [Rules] section, 1-based
    std::string Name; // for the memo
    SwitchValue Value;
    std::optional<BatteryLevel> Battery;
    std::optional<TimeWindow> Window;
    // After this rule switched its setting, no rule switches that setting again for so long.
    std::chrono::minutes MinimumGap{10};

    bool operator==(const SwitchRule&) const = default;
};

// Why a rule's texts are refused, one fault per key.
enum class RuleFault {
    None,
    NoName,
    BadSetting,     // Set: not "output_priority:<id>" or "charger_priority:<id>"
    BadCondition,   // When: unreadable, or its threshold outside 0..100
    BadHysteresis,  // not a number of 0 or more, or given without a battery condition
    BadWindow,      // From or To alone, unreadable, or both the same time
    BadDays,        // an unknown day, none at all, or days without a window
    BadMinimumGap,  // not a whole number of minutes in 0..1440
    NoCondition,    // neither a battery condition nor a window
};

// What checking one rule's texts came to: the rule, or why it is refused.
struct RuleCheck {
    RuleFault Fault = RuleFault::None;
    // For people, naming the rule: "Rule 2 (Night charge): the window's start and end are the
    // same time."
    std::string Reason;
    std::optional<SwitchRule> Rule; // when Ok

    [[nodiscard]] bool Ok() const { return Fault == RuleFault::None; }
};

// Reads and checks the texts of rule `number` (1-based). A key left out takes its default:
// a hysteresis of 5 % or 1.0 V, every weekday, 10 minutes between switches.
[[nodiscard]] RuleCheck CheckRule(int number, const RuleTexts& texts);

// The rules of a [Rules] section that may run, and for the memo a reason for each one left
// out. The section's Enabled flag is the caller's to heed.
struct CheckedRules {
    std::vector<SwitchRule> Rules;
    std::vector<std::string> Reasons;
};
[[nodiscard]] CheckedRules CheckRules(const RuleSettings& settings);

} // namespace quorvane
