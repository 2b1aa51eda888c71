#include "monitor/ChargerSettingService.h"

#include "core/EventMemo.h"
#include "inverter/MeasurementRecord.h"
#include "inverter/OutputRequests.h"

#include <array>
#include <cmath>
#include <utility>

namespace quorvane {

namespace {

// Half a step of the finest grid (0.1 V): a value read back within it is the value sent.
constexpr double kSameValue = 0.05;

} // namespace

ChargerSettingService::ChargerSettingService(ProtocolDriver& driver, MeasurementRecord& record,
                                             EventMemo& memo, OutputRequests& requests)
    : m_driver(driver), m_record(record), m_memo(memo), m_requests(requests)
{
}

SettingCheck ChargerSettingService::Check(ChargerSetting setting, double value) const
{
    if (!m_record.Rated)
        return {SettingFault::SettingsUnread, "the inverter's settings have not been read yet"};
    return CheckSetting(setting, value, *m_record.Rated, m_record.ChargingSteps.value_or(CurrentSteps{}));
}

std::string ChargerSettingService::ValueInForce(ChargerSetting setting) const
{
    const std::optional<double> value = m_record.Rated ? SettingValue(setting, *m_record.Rated) : std::nullopt;
    return value ? SettingValueText(setting, *value) : "unknown";
}

void ChargerSettingService::Queue(ChargerSetting setting, double value, std::string origin)
{
    m_pending.push_back({setting, value, std::move(origin)});
    m_requests.ChargerSettingRequest = true;
}

LineTask<> ChargerSettingService::AskCurrentStepsOnce()
{
    if (m_stepsAsked || !m_record.Rated)
        co_return;
    m_stepsAsked = true;
    CurrentSteps steps = co_await m_driver.ReadCurrentSteps();
    m_record.ChargingSteps = std::move(steps);
}

LineTask<> ChargerSettingService::ServeNext()
{
    if (!m_pending.empty()) {
        Pending request = std::move(m_pending.front());
        m_pending.pop_front();
        co_await serve(std::move(request));
    }
    m_requests.ChargerSettingRequest = !m_pending.empty();
}

void ChargerSettingService::LinkOpened()
{
    m_stepsAsked = false;
}

LineTask<> ChargerSettingService::serve(Pending request)
{
    const std::string oldValue = ValueInForce(request.Setting);
    // What the unit reports may have changed since the request was checked.
    if (const SettingCheck check = Check(request.Setting, request.Value); !check.Ok()) {
        note(request, oldValue, "not sent: " + check.Reason + ".");
        co_return;
    }
    const SettingReply reply = co_await m_driver.ApplySetting(request.Setting, request.Value);
    switch (reply) {
    case SettingReply::NoReply:
        note(request, oldValue, "the inverter did not answer.");
        co_return;
    case SettingReply::Refused:
        note(request, oldValue, "refused by the inverter (NAK).");
        co_return;
    case SettingReply::Accepted:
        break;
    }
    m_driver.PurgeBeforeNextRequest();
    co_await m_driver.ReadRatedInfo();
    const std::optional<double> now = m_record.Rated ? SettingValue(request.Setting, *m_record.Rated) : std::nullopt;
    if (now && std::abs(*now - request.Value) < kSameValue)
        note(request, oldValue, "done.");
    else
        note(request, oldValue, "acknowledged, but the inverter reports " + ValueInForce(request.Setting) + ".");
}

void ChargerSettingService::note(const Pending& request, const std::string& oldValue, const std::string& outcome)
{
    m_memo.AddEventLine("Inverter setting " + std::string(SettingName(request.Setting)) + " " + oldValue + " -> "
                        + SettingValueText(request.Setting, request.Value) + " (asked from " + request.Origin
                        + "): " + outcome);
}

} // namespace quorvane
