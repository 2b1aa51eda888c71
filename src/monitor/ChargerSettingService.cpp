/*
 * Changes the inverter's charger and battery settings on request and records each outcome as a
 * line in the event memo. Queue stores requests and raises a flag in OutputRequests; each
 * ServeNext call serves one request and clears the flag once none remain. Each request is checked
 * again against the rated information. It is then sent once to the linked unit, or to every unit
 * of a parallel system, and read back and compared within 0.05. Check and ValueInForce both answer
 * from the last rated information stored in the MeasurementRecord.
 */
#include "monitor/ChargerSettingService.h"

#include "core/EventMemo.h"
#include "inverter/MeasurementRecord.h"
#include "inverter/OutputRequests.h"
#include "monitor/ParallelWatch.h"

#include <array>
#include <cmath>
#include <utility>

namespace quorvane {

namespace {

// Half a step of the finest grid (0.1 V): a value read back within it is the value sent.
constexpr double kSameValue = 0.05;

bool sameValue(std::optional<double> value, double wanted)
{
    // An empty value never matches; 46.04 read back for 46.0 counts as the same, while 46.1 does
    // not.
    return value && std::abs(*value - wanted) < kSameValue;
}

// "unit 1 (serial number 92931701100510)"
std::string unitName(const ParallelUnitState& unit)
{
    return "unit " + std::to_string(unit.ParallelId) + " (serial number " + unit.Reading.SerialNumber + ")";
}

std::string unitValueText(ChargerSetting setting, const ParallelUnitReading& reading)
{
    const std::optional<double> value = UnitSettingValue(setting, reading);
    return value ? SettingValueText(setting, *value) : "unknown";
}

// "unit 0", "units 0 and 2", "units 0, 1 and 3"
std::string unitsNamed(const std::vector<int>& ids)
{
    // For ids {0, 1, 3} the result is "units " + "0" + ", 1" + " and 3"; a single id takes the
    // singular.
    std::string text = ids.size() == 1 ? "unit " : "units ";
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + std::to_string(ids[i]);
    return text;
}

} // namespace

ChargerSettingService::ChargerSettingService(ProtocolDriver& driver, MeasurementRecord& record,
                                             EventMemo& memo, OutputRequests& requests)
    : m_driver(driver), m_record(record), m_memo(memo), m_requests(requests)
{
}

SettingCheck ChargerSettingService::Check(ChargerSetting setting, double value) const
{
    // Without rated information no value can be judged, so every check fails with SettingsUnread.
    if (!m_record.Rated)
        return {SettingFault::SettingsUnread, "the inverter's settings have not been read yet"};
    // The current steps are default-constructed until AskCurrentStepsOnce has stored them.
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
    // The flag stays raised until ServeNext finds the queue empty.
    m_requests.ChargerSettingRequest = true;
}

void ChargerSettingService::NoteNotSent(ChargerSetting setting, double value, std::string origin, const std::string& why)
{
    // Writes the same form of memo line as a served request, using the value in force as the old
    // value.
    note({setting, value, std::move(origin)}, ValueInForce(setting), "not sent: " + why + ".");
}

LineTask<> ChargerSettingService::AskCurrentStepsOnce()
{
    // Asks only once per link opening and only once rated information exists; LinkOpened clears
    // the mark so a reopened link asks again.
    if (m_stepsAsked || !m_record.Rated)
        co_return;
    // Marked before the await so a call made while the read is pending does not ask a second time.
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
    // Recomputed after the request finishes, because Queue may have added requests while it was
    // awaited.
    m_requests.ChargerSettingRequest = !m_pending.empty();
}

void ChargerSettingService::LinkOpened()
{
    m_stepsAsked = false;
}

bool ChargerSettingService::GoesToEachUnit(ChargerSetting setting) const
{
    // Sending unit by unit needs a parallel watch listing more than one unit and a driver that
    // addresses this setting to one unit; otherwise the plain command is sent.
    return m_parallel != nullptr && m_parallel->Units().size() > 1 && m_driver.AddressesParallelUnits(setting);
}

LineTask<> ChargerSettingService::serve(Pending request)
{
    // Taken before sending so the memo line shows the value from before the change.
    const std::string oldValue = ValueInForce(request.Setting);
    // What the unit reports may have changed since the request was checked.
    if (const SettingCheck check = Check(request.Setting, request.Value); !check.Ok()) {
        note(request, oldValue, "not sent: " + check.Reason + ".");
        co_return;
    }
    if (GoesToEachUnit(request.Setting)) {
        co_await serveEachUnit(std::move(request));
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
    // The rated information is read again so that the value in force, not the ACK alone, decides
    // whether the change took.
    co_await m_driver.ReadRatedInfo();
    const std::optional<double> now = m_record.Rated ? SettingValue(request.Setting, *m_record.Rated) : std::nullopt;
    // An ACK whose read-back differs, or whose rated information is missing, is noted as
    // acknowledged together with the reported value or "unknown".
    if (sameValue(now, request.Value))
        note(request, oldValue, "done.");
    else
        note(request, oldValue, "acknowledged, but the inverter reports " + ValueInForce(request.Setting) + ".");
}

LineTask<> ChargerSettingService::serveEachUnit(Pending request)
{
    // A copy: the watch's list may change while the line is waited for.
    const std::vector<ParallelUnitState> units = m_parallel->Units();
    // Ids of the units that confirmed the value and of those that did not, kept for the closing
    // summary.
    std::vector<int> taken, notTaken;
    for (const ParallelUnitState& unit : units) {
        const std::string oldValue = unitValueText(request.Setting, unit.Reading);
        const auto noteUnit = [&](const std::string& outcome) { note(request, oldValue, outcome, unitName(unit)); };
        // A unit that is not answering gets no command and counts as not confirmed.
        if (!unit.Answering) {
            noteUnit("not sent, the unit is not answering.");
            notTaken.push_back(unit.ParallelId);
            continue;
        }
        const SettingReply reply = co_await m_driver.ApplyUnitSetting(request.Setting, request.Value, unit.ParallelId);
        if (reply != SettingReply::Accepted) {
            noteUnit(reply == SettingReply::Refused ? "refused by the inverter (NAK)." : "the inverter did not answer.");
            notTaken.push_back(unit.ParallelId);
            continue;
        }
        m_driver.PurgeBeforeNextRequest();
        const OptionalQueryResult<ParallelUnitReading> readBack = co_await m_driver.ReadParallelUnit(unit.ParallelId);
        // A read-back counts only when the same serial number answers, so another unit now holding
        // this id cannot confirm the change.
        const bool read = readBack.Result == QueryOutcome::Answered
                          && readBack.Reading.SerialNumber == unit.Reading.SerialNumber;
        if (read && sameValue(UnitSettingValue(request.Setting, readBack.Reading), request.Value)) {
            noteUnit("done.");
            taken.push_back(unit.ParallelId);
        } else {
            noteUnit(read ? "acknowledged, but the unit reports " + unitValueText(request.Setting, readBack.Reading) + "."
                          : "acknowledged, but the unit could not be read back.");
            notTaken.push_back(unit.ParallelId);
        }
    }
    // The unit on the link's own settings, as the window shows them.
    m_driver.PurgeBeforeNextRequest();
    co_await m_driver.ReadRatedInfo();
    // Written only for a mixed result; for example, taken {0, 2} and notTaken {1} gives "units 0
    // and 2 have …, unit 1 did not confirm it".
    if (!taken.empty() && !notTaken.empty()) {
        m_memo.AddEventLine("Inverter setting " + std::string(SettingName(request.Setting)) + ": the units' settings now differ, "
                            + unitsNamed(taken) + " " + (taken.size() == 1 ? "has " : "have ")
                            + SettingValueText(request.Setting, request.Value) + ", " + unitsNamed(notTaken)
                            + " did not confirm it; units whose settings differ report a fault.");
    }
}

void ChargerSettingService::note(const Pending& request, const std::string& oldValue, const std::string& outcome,
                                 const std::string& unit)
{
    // The line gives the setting name, old -> new value, the origin, the unit if any, and then the
    // outcome.
    m_memo.AddEventLine("Inverter setting " + std::string(SettingName(request.Setting)) + " " + oldValue + " -> "
                        + SettingValueText(request.Setting, request.Value) + " (asked from " + request.Origin + ")"
                        + (unit.empty() ? "" : ", " + unit) + ": " + outcome);
}

} // namespace quorvane
