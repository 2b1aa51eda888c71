/*
 * Keeps the RuleBook built from the applied [Rules] settings and turns each switch it returns into
 * action: an output priority goes through RequestOutputPriority, while a charger priority is
 * checked by the charger setting service and then queued or noted as not sent. Judge does nothing
 * until Apply has built a book from at least one accepted rule.
 */
#include "monitor/RuleSwitcher.h"

#include "core/Clock.h"
#include "core/CoreEventSink.h"
#include "core/EventMemo.h"
#include "face/CoreState.h"
#include "inverter/ChargerSettings.h"
#include "inverter/OutputRequests.h"
#include "monitor/ChargerSettingService.h"

#include <type_traits>
#include <variant>

namespace quorvane {

namespace {

// "Rule 2 (Night charge)"
std::string ruleName(const SwitchRule& rule)
{
    return "Rule " + std::to_string(rule.Number) + " (" + rule.Name + ")";
}

} // namespace

RuleSwitcher::RuleSwitcher(const Clock& clock, EventMemo& memo, OutputRequests& requests,
                           ChargerSettingService& chargerSettings)
    : m_clock(clock), m_memo(memo), m_requests(requests), m_chargerSettings(chargerSettings)
{
}

void RuleSwitcher::Apply(const RuleSettings& settings)
{
    if (m_book && settings == m_applied)
        return;
    // Taken before the reset, so "Rules: off." is written only when rules that were running are
    // turned off.
    const bool wasOn = m_book != nullptr;
    m_applied = settings;
    // Any change drops the old book with its held edges and gaps; the new one judges every
    // condition from not known.
    m_book.reset();
    if (!settings.Enabled) {
        if (wasOn)
            m_memo.AddEventLine("Rules: off.");
        return;
    }
    CheckedRules checked = CheckRules(settings);
    for (const std::string& reason : checked.Reasons)
        m_memo.AddEventLine(reason + " The rule is ignored.");
    // When every rule is refused the book stays empty and InForce is false.
    if (checked.Rules.empty())
        return;
    const std::size_t count = checked.Rules.size();
    m_book = std::make_unique<RuleBook>(std::move(checked.Rules));
    m_memo.AddEventLine("Rules: " + std::to_string(count) + (count == 1 ? " rule" : " rules") + " in force.");
}

void RuleSwitcher::Judge(const CoreState& state)
{
    if (!m_book)
        return;
    // A stale reading gives no battery values, so battery conditions keep the state they had.
    const bool current = ReadingIsCurrent(state);
    RuleInputs inputs{.Now = m_clock.now(),
                      .BatteryCapacity = current ? std::optional(state.BatteryCapacityPercent) : std::nullopt,
                      .BatteryVoltage = current ? std::optional(state.BatteryVoltageV) : std::nullopt,
                      .OutputInForce = state.Priority,
                      .ChargerInForce = state.Rated ? state.Rated->ChargerSource : std::nullopt};
    for (const RuleSwitch& decided : m_book->Judge(inputs))
        carryOut(decided);
}

void RuleSwitcher::carryOut(const RuleSwitch& decided)
{
    const SwitchRule& rule = m_book->Rules().at(decided.Rule);
    const std::string name = ruleName(rule);
    if (const auto* output = std::get_if<OutputPriority>(&decided.Value)) {
        m_memo.AddEventLine(name + ": " + SourcePriorityName(*output) + " asked.");
        RequestOutputPriority(m_requests, m_memo, *output, false);
    } else {
        // The charger setting service takes numeric values, so the enum goes over as its code.
        const double code = static_cast<double>(std::get<ChargerPriority>(decided.Value));
        const std::string origin = "rule " + std::to_string(rule.Number) + " (" + rule.Name + ")";
        m_memo.AddEventLine(name + ": charger priority " + SettingValueText(ChargerSetting::ChargerPriority, code)
                            + " asked.");
        // A refused check is noted with its reason instead of being queued; the event below is
        // reported either way.
        if (const SettingCheck check = m_chargerSettings.Check(ChargerSetting::ChargerPriority, code); check.Ok())
            m_chargerSettings.Queue(ChargerSetting::ChargerPriority, code, origin);
        else
            m_chargerSettings.NoteNotSent(ChargerSetting::ChargerPriority, code, origin, check.Reason);
    }
    if (m_eventSink)
        m_eventSink->ReportRuleSwitch(rule.Name, SwitchValueId(decided.Value));
}

} // namespace quorvane
