// A rule's texts from the [Rules] section, read into a rule or refused with a reason for people.
#include "monitor/SwitchRule.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

// Builds the three texts every rule has; the window, hysteresis, days and minimum-time texts stay
// empty, so CheckRule sees them as left out.
RuleTexts texts(const char* name, const char* set, const char* when)
{
    RuleTexts rule;
    rule.Name = name;
    rule.Set = set;
    rule.When = when;
    return rule;
}

// Adds a time window to a copy of the texts; days left empty read as every day, as the Midday case
// below expects.
RuleTexts window(RuleTexts rule, const char* from, const char* to, const char* days = "")
{
    rule.From = from;
    rule.To = to;
    rule.Days = days;
    return rule;
}

BatteryLevel level(BatteryLevel::Quantity of, BatteryLevel::Side is, double threshold, double hysteresis)
{
    BatteryLevel battery;
    battery.Of = of;
    battery.Is = is;
    battery.Threshold = threshold;
    battery.Hysteresis = hysteresis;
    return battery;
}

// Days run Monday first, so index 4 is Friday and index 5 Saturday; the default of all seven
// matches a rule with no days text.
TimeWindow times(QTime start, QTime end, std::array<bool, 7> days = {true, true, true, true, true, true, true})
{
    TimeWindow window;
    window.Start = start;
    window.End = end;
    window.Days = days;
    return window;
}

// Number is always 1 because the valid cases are checked as rule 1. The 10-minute default gap is
// what a rule gets when its minimum-time text is empty, as in the first and last cases.
SwitchRule rule(const char* name, SwitchValue value, std::optional<BatteryLevel> battery,
                std::optional<TimeWindow> window = std::nullopt, std::chrono::minutes gap = 10min)
{
    SwitchRule made;
    made.Number = 1;
    made.Name = name;
    made.Value = value;
    made.Battery = battery;
    made.Window = window;
    made.MinimumGap = gap;
    return made;
}

constexpr auto kCapacity = BatteryLevel::Quantity::Capacity;
constexpr auto kVoltage = BatteryLevel::Quantity::Voltage;
constexpr auto kAbove = BatteryLevel::Side::Above;
constexpr auto kBelow = BatteryLevel::Side::Below;

} // namespace

TEST(SwitchRule, ValidTextsGiveTheRuleWithTheDefaultsOfTheKeysLeftOut)
{
    // An empty string here leaves that key out. "Edges" passes "" for minutes and still expects 10
    // minutes, while "0" and "1440" are taken as written.
    const auto with = [](RuleTexts rule, const char* hysteresis, const char* minutes) {
        rule.Hysteresis = hysteresis;
        rule.MinMinutes = minutes;
        return rule;
    };
    // These cases show what the reader forgives: a name is trimmed, the setting's case and the
    // spaces around its colon are ignored, spaces may surround the operator, days may mix case and
    // spaces after commas, and a one-digit hour such as 6:00 is read. A left-out hysteresis is 5
    // for capacity and 1.0 for voltage.
    const struct {
        RuleTexts given;
        SwitchRule expected;
    } cases[] = {
        {texts(" Battery full ", "output_priority:sbu", "battery_capacity>=50"),
         rule("Battery full", OutputPriority::SBU, level(kCapacity, kAbove, 50, 5))},
        {with(texts("Low", " Output_Priority : utility_first ", "battery_voltage <= 48.5"), "0.5", "1440"),
         rule("Low", OutputPriority::UtilityFirst, level(kVoltage, kBelow, 48.5, 0.5), std::nullopt, 1440min)},
        {with(window(texts("Night charge", "charger_priority:solar_and_utility", ""), "22:00", "6:00", "Fri, sat"), "",
              "0"),
         rule("Night charge", ChargerPriority::SolarAndUtility, std::nullopt,
              times(QTime(22, 0), QTime(6, 0), {false, false, false, false, true, true, false}), 0min)},
        {window(texts("Midday", "charger_priority:only_solar", "battery_voltage>=52.5"), "10:00", "16:30"),
         rule("Midday", ChargerPriority::OnlySolar, level(kVoltage, kAbove, 52.5, 1.0),
              times(QTime(10, 0), QTime(16, 30)))},
        {with(texts("Edges", "charger_priority:utility_first", "battery_capacity<=0"), "0", ""),
         rule("Edges", ChargerPriority::UtilityFirst, level(kCapacity, kBelow, 0, 0))},
    };
    for (const auto& c : cases) {
        const RuleCheck check = CheckRule(1, c.given);
        // ASSERT stops at the first refused case and prints its reason, so the comparison below
        // never reads an empty rule.
        ASSERT_TRUE(check.Ok()) << check.Reason;
        // Compares the whole rule, including Number, gap and the optional battery and window
        // parts, so any default that changes fails here.
        EXPECT_EQ(check.Rule, c.expected) << c.given.Name;
    }
}

TEST(SwitchRule, InvalidTextsAreRefusedWithTheirReason)
{
    // Applies one change to a copy of a valid base rule, so each case differs from a valid rule in
    // a single key.
    const auto with = [](RuleTexts rule, auto change) {
        change(rule);
        return rule;
    };
    // Both bases are valid: full has only a battery condition, night has only a window, which is
    // why a hysteresis or days text is refused on one base and accepted on the other.
    const RuleTexts full = texts("Full", "output_priority:sbu", "battery_capacity>=50");
    const RuleTexts night = window(texts("Night", "charger_priority:only_solar", ""), "22:00", "06:00");
    // A null reason checks only the fault. The cases set the limits: only >= and <= are operators,
    // capacity and voltage thresholds lie from 0 to 100, the gap is a whole number from 0 to 1440,
    // a time needs minutes, and an empty item between commas is no weekday.
    const struct {
        RuleTexts given;
        RuleFault fault;
        const char* reason;
    } cases[] = {
        {texts("  ", "output_priority:sbu", "battery_capacity>=50"), RuleFault::NoName, "Rule 3: it has no name."},
        {texts("Full", "output_priority:only_solar", "battery_capacity>=50"), RuleFault::BadSetting,
         "Rule 3 (Full): \"output_priority:only_solar\" is no setting to switch; write output_priority: followed by "
         "utility_first, solar_first or sbu, or charger_priority: followed by utility_first, solar_first, "
         "solar_and_utility or only_solar."},
        {texts("Full", "sbu", "battery_capacity>=50"), RuleFault::BadSetting, nullptr},
        {texts("Full", "charger_priority:", "battery_capacity>=50"), RuleFault::BadSetting, nullptr},
        {texts("Full", "output_priority:sbu", "battery_capacity>50"), RuleFault::BadCondition,
         "Rule 3 (Full): \"battery_capacity>50\" is no battery condition; write battery_capacity or "
         "battery_voltage, then >= or <=, then a number, as in battery_capacity>=50."},
        {texts("Full", "output_priority:sbu", "load>=50"), RuleFault::BadCondition, nullptr},
        {texts("Full", "output_priority:sbu", "battery_capacity>=half"), RuleFault::BadCondition, nullptr},
        {texts("Full", "output_priority:sbu", "battery_capacity>=100.5"), RuleFault::BadCondition,
         "Rule 3 (Full): a battery capacity threshold must lie from 0 to 100 %."},
        {texts("Full", "output_priority:sbu", "battery_voltage<=-1"), RuleFault::BadCondition,
         "Rule 3 (Full): a battery voltage threshold must lie from 0 to 100 V."},
        {with(full, [](RuleTexts& r) { r.Hysteresis = "-1"; }), RuleFault::BadHysteresis,
         "Rule 3 (Full): the hysteresis, \"-1\", is no number of 0 or more."},
        {with(full, [](RuleTexts& r) { r.Hysteresis = "5%"; }), RuleFault::BadHysteresis, nullptr},
        {with(night, [](RuleTexts& r) { r.Hysteresis = "2"; }), RuleFault::BadHysteresis,
         "Rule 3 (Night): a hysteresis needs a battery condition."},
        {with(night, [](RuleTexts& r) { r.To = ""; }), RuleFault::BadWindow,
         "Rule 3 (Night): a time window needs both a start and an end time."},
        {with(night, [](RuleTexts& r) { r.From = "25:00"; }), RuleFault::BadWindow,
         "Rule 3 (Night): \"25:00\" is no time of day; write hours and minutes, as in 22:00."},
        {with(night, [](RuleTexts& r) { r.To = "6"; }), RuleFault::BadWindow,
         "Rule 3 (Night): \"6\" is no time of day; write hours and minutes, as in 22:00."},
        {with(night, [](RuleTexts& r) { r.To = "22:00"; }), RuleFault::BadWindow,
         "Rule 3 (Night): the window's start and end are the same time."},
        {with(night, [](RuleTexts& r) { r.Days = "Mon,Funday"; }), RuleFault::BadDays,
         "Rule 3 (Night): \"Mon,Funday\" are no weekdays; write some of Mon, Tue, Wed, Thu, Fri, Sat, Sun with "
         "commas between them."},
        {with(night, [](RuleTexts& r) { r.Days = "Mon,,Tue"; }), RuleFault::BadDays, nullptr},
        {with(full, [](RuleTexts& r) { r.Days = "Mon"; }), RuleFault::BadDays,
         "Rule 3 (Full): weekdays need a time window (a start and an end time)."},
        {with(full, [](RuleTexts& r) { r.MinMinutes = "1441"; }), RuleFault::BadMinimumGap,
         "Rule 3 (Full): the minimum time between switches, \"1441\", is no whole number of minutes from 0 to 1440."},
        {with(full, [](RuleTexts& r) { r.MinMinutes = "-1"; }), RuleFault::BadMinimumGap, nullptr},
        {with(full, [](RuleTexts& r) { r.MinMinutes = "2.5"; }), RuleFault::BadMinimumGap, nullptr},
        {texts("Nothing", "output_priority:sbu", ""), RuleFault::NoCondition,
         "Rule 3 (Nothing): it has neither a battery condition nor a time window."},
    };
    for (const auto& c : cases) {
        // Checked as rule 3, so every reason begins "Rule 3"; it adds the name in brackets only
        // when there is one, and a name of spaces counts as none.
        const RuleCheck check = CheckRule(3, c.given);
        EXPECT_EQ(check.Fault, c.fault) << check.Reason;
        // A refused check carries no rule at all, not a partial one.
        EXPECT_FALSE(check.Rule) << c.given.Name;
        if (c.reason) {
            EXPECT_EQ(check.Reason, c.reason);
        }
    }
}

// Rules are numbered by their place in the section from 1. A refused rule leaves a gap in the
// numbers instead of renumbering the rest, and gives one reason in the same order.
TEST(SwitchRule, TheSectionGivesItsValidRulesAndAReasonForEachOtherOne)
{
    RuleSettings settings;
    settings.Rules = {texts("Full", "output_priority:sbu", "battery_capacity>=50"),
                      texts("Typo", "output_priority:sbu", "battery_capacty>=50"),
                      texts("Low", "output_priority:utility_first", "battery_capacity<=30"),
                      window(texts("Never", "charger_priority:only_solar", ""), "06:00", "06:00")};
    const CheckedRules checked = CheckRules(settings);
    // Of four rules, Typo fails on its misspelt quantity and Never on equal start and end times,
    // leaving rules 1 and 3.
    ASSERT_EQ(checked.Rules.size(), 2U);
    EXPECT_EQ(checked.Rules[0].Number, 1);
    EXPECT_EQ(checked.Rules[1].Number, 3);
    EXPECT_EQ(checked.Rules[1].Name, "Low");
    ASSERT_EQ(checked.Reasons.size(), 2U);
    // Only the prefix is checked, since the rest of this reason is the bad-condition text tested
    // above.
    EXPECT_TRUE(checked.Reasons[0].starts_with("Rule 2 (Typo): ")) << checked.Reasons[0];
    EXPECT_EQ(checked.Reasons[1], "Rule 4 (Never): the window's start and end are the same time.");
}

TEST(SwitchRule, TheValueReadsBackAsTheSettingsFileWritesIt)
{
    // All seven values a rule can set: three output priorities and four charger priorities.
    for (const char* id : {"output_priority:utility_first", "output_priority:solar_first", "output_priority:sbu",
                           "charger_priority:utility_first", "charger_priority:solar_first",
                           "charger_priority:solar_and_utility", "charger_priority:only_solar"}) {
        // The condition is valid, so only the setting text decides whether the rule is accepted;
        // the id read back must then equal the text given, letter for letter.
        const RuleCheck check = CheckRule(1, texts("Any", id, "battery_capacity>=50"));
        ASSERT_TRUE(check.Ok()) << check.Reason;
        EXPECT_EQ(SwitchValueId(check.Rule->Value), id);
    }
}
