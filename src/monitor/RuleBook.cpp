/*
 * Turns the rules' conditions into switches. Each judgement walks the rules in order: the battery
 * condition, with its hysteresis, and the time window decide whether a rule is met; a change to
 * met arms a held edge, which becomes a switch once its setting's gap has passed and the value in
 * force is known and differs from the target. Per-rule state sits in m_states at the same index as
 * m_rules, while the two gaps are shared by all rules on the output and on the charger setting.
 */
#include "monitor/RuleBook.h"

#include <chrono>

namespace quorvane {

namespace {

int codeOf(const SwitchValue& value)
{
    // Reduces either priority to its enum value, so a target and a value in force compare as plain
    // codes whatever their type.
    return std::visit([](auto priority) { return static_cast<int>(priority); }, value);
}

template <typename Priority>
std::optional<int> codeOf(const std::optional<Priority>& priority)
{
    return priority ? std::optional(static_cast<int>(*priority)) : std::nullopt;
}

bool onSide(const BatteryLevel& condition, double value)
{
    return condition.Is == BatteryLevel::Side::Above ? value >= condition.Threshold
                                                         : value <= condition.Threshold;
}

// Once true, a condition turns false only past the threshold by more than the hysteresis.
bool stillOnSide(const BatteryLevel& condition, double value)
{
    // Example: Above 50 with hysteresis 5 stays true down to 45.0 and turns false at 44.9; after
    // that it needs 50 again, through onSide.
    return condition.Is == BatteryLevel::Side::Above ? value >= condition.Threshold - condition.Hysteresis
                                                         : value <= condition.Threshold + condition.Hysteresis;
}

// The day the occurrence of the window that holds `now` started on; none outside the window.
std::optional<QDate> occurrenceAt(const TimeWindow& window, const QDateTime& now)
{
    const QTime time = now.time();
    std::optional<QDate> day;
    if (window.Start < window.End) {
        if (time >= window.Start && time < window.End)
            day = now.date();
    } else if (time >= window.Start) {
        day = now.date();
    } else if (time < window.End) {
        day = now.date().addDays(-1); // across midnight: the evening before
    }
    // Days is indexed Monday first, as dayOfWeek is 1 for Monday; the day checked is the
    // occurrence's start, so 22:00 to 06:00 on Mondays alone still holds at 03:00 on Tuesday.
    if (day && !window.Days[static_cast<std::size_t>(day->dayOfWeek() - 1)])
        day.reset();
    return day;
}

} // namespace

RuleBook::RuleBook(std::vector<SwitchRule> rules) : m_rules(std::move(rules)), m_states(m_rules.size()) {}

std::vector<RuleSwitch> RuleBook::Judge(const RuleInputs& given)
{
    // The values in force follow the switches made by the rules before, in this judgement.
    RuleInputs inputs = given;
    const qint64 now = inputs.Now.toMSecsSinceEpoch();
    std::vector<RuleSwitch> switches;
    for (std::size_t index = 0; index < m_rules.size(); ++index) {
        const SwitchRule& rule = m_rules[index];
        RuleState& state = m_states[index];
        std::optional<bool> met = rule.Battery ? batteryMet(*rule.Battery, state, inputs) : std::optional(true);
        // windowMet runs even while the battery is unknown, so the window's entered and left days
        // keep up with the clock; outside the window the rule is unmet whatever the battery says.
        if (rule.Window && !windowMet(*rule.Window, state, inputs.Now))
            met = false;
        if (!met)
            continue; // the battery not known yet: nothing changed
        // An edge is a change to met from false or from none; the value in force at that moment is
        // kept to spot a later hand change.
        if (*met && state.met != true)
            state.held = HeldEdge{inForce(rule.Value, inputs)};
        state.met = met;
        if (!state.held)
            continue;

        const Code current = inForce(rule.Value, inputs);
        // An edge armed while the value in force was unknown is not dropped when that value later
        // becomes known.
        if (!*met || (current && state.held->inForceAtEdge && *current != *state.held->inForceAtEdge)
            || current == codeOf(rule.Value)) {
            state.held.reset(); // its condition ended, a hand changed the setting, or it is set already
            continue;
        }
        SettingGap& gap = gapOf(rule.Value);
        if (!current || now < gap.until)
            continue;
        // The gap belongs to the setting, not the rule: an output rule with 30 minutes also holds
        // back every other output rule for those 30 minutes.
        gap.until = now + std::chrono::milliseconds(rule.MinimumGap).count();
        state.held.reset();
        switches.push_back({index, rule.Name, rule.Value});
        // Later rules in this judgement see the new value, so one aiming at the same value drops
        // its edge as already set.
        if (std::holds_alternative<OutputPriority>(rule.Value))
            inputs.OutputInForce = std::get<OutputPriority>(rule.Value);
        else
            inputs.ChargerInForce = std::get<ChargerPriority>(rule.Value);
    }
    return switches;
}

std::optional<bool> RuleBook::batteryMet(const BatteryLevel& condition, RuleState& state,
                                         const RuleInputs& inputs)
{
    const auto& value = condition.Of == BatteryLevel::Quantity::Capacity ? inputs.BatteryCapacity
                                                                             : inputs.BatteryVoltage;
    if (value)
        state.battery = state.battery == true ? stillOnSide(condition, *value) : onSide(condition, *value);
    return state.battery;
}

bool RuleBook::windowMet(const TimeWindow& window, RuleState& state, const QDateTime& now)
{
    const std::optional<QDate> occurrence = occurrenceAt(window, now);
    // Leaving an occurrence, or passing straight into the next day's, records the day left;
    // windowLeft starts as an invalid date, which no occurrence equals.
    if (state.windowEntered && occurrence != state.windowEntered) {
        state.windowLeft = *state.windowEntered;
        state.windowEntered.reset();
    }
    // The hour repeated when clocks go back leads into an occurrence already left.
    if (occurrence && *occurrence == state.windowLeft)
        return false;
    state.windowEntered = occurrence;
    return occurrence.has_value();
}

RuleBook::Code RuleBook::inForce(const SwitchValue& value, const RuleInputs& inputs)
{
    return std::holds_alternative<OutputPriority>(value) ? codeOf(inputs.OutputInForce)
                                                         : codeOf(inputs.ChargerInForce);
}

RuleBook::SettingGap& RuleBook::gapOf(const SwitchValue& value)
{
    return std::holds_alternative<OutputPriority>(value) ? m_outputGap : m_chargerGap;
}

} // namespace quorvane
