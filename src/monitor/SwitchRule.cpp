/*
 * Reads the text fields of each configured rule into a SwitchRule. RuleReader checks, in this
 * order, the name, the setting to switch, the battery condition with its hysteresis, the time
 * window with its days, that at least one condition exists, and the minimum gap, stopping at the
 * first fault with a message that names the rule. CheckRules runs it over every rule and splits
 * the results into accepted rules and reasons, and SwitchValueId writes a setting and value back
 * in the text form that switchValue reads.
 */
#include "monitor/SwitchRule.h"

#include "core/Trimmed.h"
#include "face/StateIds.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <type_traits>

namespace quorvane {

namespace {

// The same keys are read by switchValue and written by SwitchValueId, so the two forms match.
constexpr std::string_view kOutputPriorityKey = "output_priority";
constexpr std::string_view kChargerPriorityKey = "charger_priority";
constexpr std::array<OutputPriority, 3> kOutputPriorities = {OutputPriority::UtilityFirst, OutputPriority::SolarFirst,
                                                             OutputPriority::SBU};
// Monday first, matching the index RuleBook takes from dayOfWeek minus one.
constexpr std::array<const char*, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// Used when a battery condition has no hysteresis text: 5 for a capacity in percent, 1 for a
// voltage in volts.
constexpr double kCapacityHysteresis = 5.0;
constexpr double kVoltageHysteresis = 1.0;
// The minutes of one day; the minimum gap may run from 0 up to this, both included.
constexpr int kLongestGapMinutes = 1440;

std::string lowered(std::string_view text)
{
    // Trims first, then lowers each byte; the cast to unsigned char keeps tolower defined for
    // bytes above 127.
    std::string lower(Trimmed(text));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The whole text must be the number.
std::optional<double> number(std::string_view text)
{
    text = Trimmed(text);
    double value = 0.0;
    // from_chars ignores the locale, so the decimal point is always a dot; any trailing text, as
    // in 50%, leaves end short of the text's end and is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

template <typename State, std::size_t Count>
std::optional<State> stateOfId(std::string_view id, const std::array<State, Count>& states)
{
    for (const State state : states) {
        if (id == IdOf(state))
            return state;
    }
    return std::nullopt;
}

std::optional<SwitchValue> switchValue(std::string_view text)
{
    const std::string lower = lowered(text);
    // Only the first colon splits: in " Output_Priority : Solar_First " the setting is
    // output_priority and the id solar_first.
    const auto colon = lower.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string_view setting = Trimmed(std::string_view(lower).substr(0, colon));
    const std::string_view id = Trimmed(std::string_view(lower).substr(colon + 1));
    if (setting == kOutputPriorityKey) {
        if (const auto priority = stateOfId(id, kOutputPriorities))
            return SwitchValue(*priority);
    } else if (setting == kChargerPriorityKey) {
        if (const auto priority = stateOfId(id, kChargerPriorities))
            return SwitchValue(*priority);
    }
    return std::nullopt;
}

// "battery_capacity>=50", "battery_voltage <= 48.5"; the threshold still unchecked.
std::optional<BatteryLevel> batteryCondition(std::string_view text)
{
    const std::string lower = lowered(text);
    BatteryLevel condition;
    // >= is looked for first, so Is is set to Below only when no >= appears; a lone > or < matches
    // neither and the text is refused.
    std::size_t sign = lower.find(">=");
    if (sign == std::string::npos) {
        sign = lower.find("<=");
        condition.Is = BatteryLevel::Side::Below;
    }
    if (sign == std::string::npos)
        return std::nullopt;
    const std::string_view quantity = Trimmed(std::string_view(lower).substr(0, sign));
    if (quantity == "battery_capacity")
        condition.Of = BatteryLevel::Quantity::Capacity;
    else if (quantity == "battery_voltage")
        condition.Of = BatteryLevel::Quantity::Voltage;
    else
        return std::nullopt;
    // The threshold is all that follows the two-character sign: battery_voltage <= 48.5 gives
    // Voltage, Below and 48.5.
    const auto threshold = number(std::string_view(lower).substr(sign + 2));
    if (!threshold)
        return std::nullopt;
    condition.Threshold = *threshold;
    condition.Hysteresis = condition.Of == BatteryLevel::Quantity::Capacity ? kCapacityHysteresis
                                                                               : kVoltageHysteresis;
    return condition;
}

std::optional<QTime> timeOfDay(std::string_view text)
{
    text = Trimmed(text);
    // The H:mm format takes times such as 6:30 or 22:00; a text with seconds or another separator
    // gives an invalid time and so none.
    const QTime time = QTime::fromString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), "H:mm");
    return time.isValid() ? std::optional(time) : std::nullopt;
}

// "Mon,Tue,Sat": at least one day, each named once or more.
std::optional<std::array<bool, 7>> weekdays(std::string_view text)
{
    std::array<bool, 7> days{};
    const std::string lower = lowered(text);
    std::string_view rest = lower;
    for (;;) {
        const auto comma = rest.find(',');
        // An empty piece, as from a trailing comma or mon,,tue, is no day name and refuses the
        // whole text; a day named twice just sets the same flag.
        const std::string_view name = Trimmed(rest.substr(0, comma));
        const auto* const found = std::find(kDayNames.begin(), kDayNames.end(), name);
        if (found == kDayNames.end())
            return std::nullopt;
        days[static_cast<std::size_t>(found - kDayNames.begin())] = true;
        if (comma == std::string_view::npos)
            return days;
        rest.remove_prefix(comma + 1);
    }
}

std::optional<int> wholeMinutes(std::string_view text)
{
    text = Trimmed(text);
    int value = 0;
    // Parsed as an int, so 1.5 or "90 min" is refused; the range is checked by the caller.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

class RuleReader {
public:
    // Holds the texts by reference, so a reader lives only as long as CheckRule's call.
    RuleReader(int number, const RuleTexts& texts) : m_texts(texts)
    {
        m_rule.Number = number;
        m_rule.Name = std::string(Trimmed(texts.Name));
        // Example: "Rule 2 (Night charge): "; with no name it is "Rule 2: ", which only the
        // no-name refusal uses since that check comes first.
        m_prefix = "Rule " + std::to_string(number) + (m_rule.Name.empty() ? "" : " (" + m_rule.Name + ")") + ": ";
    }

    RuleCheck Read()
    {
        if (m_rule.Name.empty())
            return refuse(RuleFault::NoName, "it has no name.");
        const auto value = switchValue(m_texts.Set);
        if (!value)
            return refuse(RuleFault::BadSetting,
                          quoted(m_texts.Set) + " is no setting to switch; write output_priority: followed by "
                                                "utility_first, solar_first or sbu, or charger_priority: followed by "
                                                "utility_first, solar_first, solar_and_utility or only_solar.");
        m_rule.Value = *value;
        if (RuleCheck refused = readBattery(); !refused.Ok())
            return refused;
        if (RuleCheck refused = readWindow(); !refused.Ok())
            return refused;
        // Reached only when both readers passed; a rule needs a battery condition, a window or
        // both.
        if (!m_rule.Battery && !m_rule.Window)
            return refuse(RuleFault::NoCondition, "it has neither a battery condition nor a time window.");
        if (!Trimmed(m_texts.MinMinutes).empty()) {
            const auto minutes = wholeMinutes(m_texts.MinMinutes);
            if (!minutes || *minutes < 0 || *minutes > kLongestGapMinutes)
                return refuse(RuleFault::BadMinimumGap, "the minimum time between switches, " + quoted(m_texts.MinMinutes)
                                                            + ", is no whole number of minutes from 0 to 1440.");
            m_rule.MinimumGap = std::chrono::minutes(*minutes);
        }
        return {RuleFault::None, {}, m_rule};
    }

private:
    RuleCheck readBattery()
    {
        const bool hasHysteresis = !Trimmed(m_texts.Hysteresis).empty();
        if (Trimmed(m_texts.When).empty()) {
            // A hysteresis without a condition is refused rather than ignored.
            if (hasHysteresis)
                return refuse(RuleFault::BadHysteresis, "a hysteresis needs a battery condition.");
            return {};
        }
        auto condition = batteryCondition(m_texts.When);
        if (!condition)
            return refuse(RuleFault::BadCondition,
                          quoted(m_texts.When) + " is no battery condition; write battery_capacity or battery_voltage, "
                                                 "then >= or <=, then a number, as in battery_capacity>=50.");
        // Voltage and capacity share the same 0 to 100 range; only the unit in the message
        // differs.
        if (condition->Threshold < 0.0 || condition->Threshold > 100.0) {
            const bool capacity = condition->Of == BatteryLevel::Quantity::Capacity;
            return refuse(RuleFault::BadCondition, std::string(capacity ? "a battery capacity" : "a battery voltage")
                                                       + " threshold must lie from 0 to 100" + (capacity ? " %." : " V."));
        }
        if (hasHysteresis) {
            const auto hysteresis = number(m_texts.Hysteresis);
            if (!hysteresis || *hysteresis < 0.0)
                return refuse(RuleFault::BadHysteresis,
                              "the hysteresis, " + quoted(m_texts.Hysteresis) + ", is no number of 0 or more.");
            // A given hysteresis replaces the default; 0 is allowed and makes the condition turn
            // false as soon as the value is past the threshold.
            condition->Hysteresis = *hysteresis;
        }
        m_rule.Battery = condition;
        return {};
    }

    RuleCheck readWindow()
    {
        const bool hasFrom = !Trimmed(m_texts.From).empty();
        const bool hasTo = !Trimmed(m_texts.To).empty();
        const bool hasDays = !Trimmed(m_texts.Days).empty();
        if (!hasFrom && !hasTo) {
            if (hasDays)
                return refuse(RuleFault::BadDays, "weekdays need a time window (a start and an end time).");
            return {};
        }
        if (hasFrom != hasTo)
            return refuse(RuleFault::BadWindow, "a time window needs both a start and an end time.");
        TimeWindow window;
        const auto start = timeOfDay(m_texts.From);
        const auto end = timeOfDay(m_texts.To);
        // Quotes the text that failed: the end's when the start parsed, otherwise the start's,
        // even if both failed.
        if (!start || !end)
            return refuse(RuleFault::BadWindow, quoted(start ? m_texts.To : m_texts.From)
                                                    + " is no time of day; write hours and minutes, as in 22:00.");
        // Equal times are refused here; any other pair with the end before the start runs across
        // midnight.
        if (*start == *end)
            return refuse(RuleFault::BadWindow, "the window's start and end are the same time.");
        window.Start = *start;
        window.End = *end;
        if (hasDays) {
            const auto days = weekdays(m_texts.Days);
            if (!days)
                return refuse(RuleFault::BadDays, quoted(m_texts.Days)
                                                      + " are no weekdays; write some of Mon, Tue, Wed, Thu, Fri, Sat, "
                                                        "Sun with commas between them.");
            window.Days = *days;
        }
        m_rule.Window = window;
        return {};
    }

    // A refusal carries no rule, and its reason starts with the rule's prefix.
    RuleCheck refuse(RuleFault fault, const std::string& why) const { return {fault, m_prefix + why, std::nullopt}; }
    static std::string quoted(std::string_view text) { return "\"" + std::string(Trimmed(text)) + "\""; }

    const RuleTexts& m_texts;
    SwitchRule m_rule;
    std::string m_prefix;
};

} // namespace

std::string SwitchValueId(const SwitchValue& value)
{
    return std::visit(
        [](auto priority) {
            // Chosen at compile time by the alternative held, giving the key, a colon with no
            // spaces, then IdOf of the value.
            const bool output = std::is_same_v<decltype(priority), OutputPriority>;
            return std::string(output ? kOutputPriorityKey : kChargerPriorityKey) + ":" + IdOf(priority);
        },
        value);
}

RuleCheck CheckRule(int number, const RuleTexts& texts)
{
    return RuleReader(number, texts).Read();
}

CheckedRules CheckRules(const RuleSettings& settings)
{
    CheckedRules checked;
    // Numbers start at 1 and count refused rules too, so each number matches the rule's place in
    // the settings.
    int number = 1;
    for (const RuleTexts& texts : settings.Rules) {
        RuleCheck check = CheckRule(number++, texts);
        if (check.Ok())
            checked.Rules.push_back(std::move(*check.Rule));
        else
            checked.Reasons.push_back(std::move(check.Reason));
    }
    return checked;
}

} // namespace quorvane
