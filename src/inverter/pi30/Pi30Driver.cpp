/*
 * Implements the driver's multi-query reads and its settings on top of InverterQueries. Each read
 * walks a fixed table of commands, purging the port before every request. Only replies that come
 * back Answered are copied into the result, so fields whose queries failed keep their defaults.
 * ApplySetting records in m_currentForm which charging-current command form the unit accepted, so
 * later calls start with that form; LinkOpened resets it to Classic.
 */
#include "inverter/pi30/Pi30Driver.h"

#include <array>
#include <utility>

namespace quorvane {

// All the parts go to m_queries; the driver itself holds only the command form.
Pi30Driver::Pi30Driver(const DriverParts& parts, InverterQueries::Pause pause, std::uint32_t testModeSeed)
    : m_queries(parts.Comm, parts.Record, parts.Memo, parts.Link, parts.TimeSource, std::move(pause),
                testModeSeed)
{
}

LineTask<CurrentSteps> Pi30Driver::ReadCurrentSteps()
{
    CurrentSteps steps;
    // Each pair ties a command to the list it fills; a refused or undecodable reply leaves that
    // list as default-constructed.
    const std::array asks = {std::pair{"QMCHGCR", &steps.Charging}, std::pair{"QMUCHGCR", &steps.Utility}};
    for (const auto& [command, list] : asks) {
        m_queries.PurgeBeforeNextRequest();
        auto result = co_await m_queries.AskCurrentSteps(command);
        if (result.Result == QueryOutcome::Answered)
            *list = std::move(result.Reading);
    }
    co_return steps;
}

LineTask<UnitDescription> Pi30Driver::ReadDescription()
{
    using Query = LineTask<OptionalQueryResult<std::string>> (InverterQueries::*)();
    UnitDescription description;
    const std::array asks = {std::pair<Query, std::string*>{&InverterQueries::AskModelName, &description.ModelName},
                             std::pair<Query, std::string*>{&InverterQueries::AskModelNumber, &description.ModelNumber},
                             std::pair<Query, std::string*>{&InverterQueries::AskFirmwareVersion,
                                                            &description.FirmwareVersion}};
    for (const auto& [query, field] : asks) {
        m_queries.PurgeBeforeNextRequest();
        // Calling through a member pointer lets the three description queries share one loop.
        auto result = co_await (m_queries.*query)();
        if (result.Result == QueryOutcome::Answered)
            *field = std::move(result.Reading);
    }
    co_return description;
}

LineTask<InverterEnergy> Pi30Driver::ReadEnergyCounters(QDate today)
{
    InverterEnergy energy;
    // The date parts build on each other: year is four digits, month is year plus two, day is
    // month plus two. So "QED" is followed by eight digits.
    const std::string year = today.toString("yyyy").toStdString();
    const std::string month = year + today.toString("MM").toStdString();
    const std::string day = month + today.toString("dd").toStdString();
    const std::array asks = {std::pair{std::string("QET"), &energy.PvTotalWh},
                             std::pair{"QEY" + year, &energy.PvYearWh}, std::pair{"QEM" + month, &energy.PvMonthWh},
                             std::pair{"QED" + day, &energy.PvTodayWh}, std::pair{std::string("QLT"), &energy.LoadTotalWh}};
    for (const auto& [command, field] : asks) {
        m_queries.PurgeBeforeNextRequest();
        const auto result = co_await m_queries.AskEnergyCounter(command);
        if (result.Result == QueryOutcome::Answered)
            *field = static_cast<double>(result.Reading);
        else if (field == &energy.PvTotalWh)
            break; // a unit without the total keeps none of the others either
    }
    co_return energy;
}

LineTask<SettingReply> Pi30Driver::ApplySetting(ChargerSetting setting, double value)
{
    // The purge sits inside the lambda so the retry in the other form also starts from an emptied
    // input.
    const auto sendIn = [this, setting, value](CurrentCommandForm form) {
        m_queries.PurgeBeforeNextRequest();
        return m_queries.AskSettingCommand(SettingCommand({setting, value, form}));
    };
    auto reply = co_await sendIn(m_currentForm);
    // Only the maximum charging current has a second form, and only a Refused reply triggers the
    // single retry in it; NoReply is not retried. The form is switched only when the retry is
    // Accepted, and the retry's reply is what the caller gets.
    if (setting == ChargerSetting::MaxChargingCurrent && reply == SettingReply::Refused) {
        // Older firmware knows one form, newer the other: the one that works is kept.
        const CurrentCommandForm other = m_currentForm == CurrentCommandForm::Classic ? CurrentCommandForm::PerMachine
                                                                                      : CurrentCommandForm::Classic;
        reply = co_await sendIn(other);
        if (reply == SettingReply::Accepted)
            m_currentForm = other;
    }
    co_return reply;
}

bool Pi30Driver::AddressesParallelUnits(ChargerSetting setting) const
{
    // Asks only whether UnitSettingCommand builds a per-unit command for this setting, using value
    // 0.0 and id 0.
    return UnitSettingCommand({setting, 0.0, 0}).has_value();
}

LineTask<SettingReply> Pi30Driver::ApplyUnitSetting(ChargerSetting setting, double value, int parallelId)
{
    const std::optional<std::string> command = UnitSettingCommand({setting, value, parallelId});
    // A setting with no per-unit command is reported as Refused without anything being sent.
    if (!command)
        co_return SettingReply::Refused;
    m_queries.PurgeBeforeNextRequest();
    const SettingReply reply = co_await m_queries.AskSettingCommand(*command);
    co_return reply;
}

} // namespace quorvane
