#include "monitor/CycleSteps.h"

#include "inverter/MeasurementRecord.h"
#include "inverter/OutputRequests.h"
#include "core/Clock.h"
#include "core/LocaleFormats.h"
#include "inverter/LinkState.h"
#include "monitor/ChargerSettingService.h"
#include "monitor/EnergyIntegration.h"
#include "monitor/ParallelWatch.h"
#include "monitor/EnergyCounterReader.h"
#include "monitor/UnitDescriptionReader.h"
#include "monitor/WarningWatch.h"

namespace quorvane {

CycleSteps::CycleSteps(ProtocolDriver& driver, ComputedValues& computed, MeasurementRecord& record,
                       OutputRequests& requests, const LinkState& link, const Clock& clock, const LocaleFormats& formats)
    : m_driver(driver)
    , m_computed(computed)
    , m_record(record)
    , m_requests(requests)
    , m_link(link)
    , m_clock(clock)
    , m_formats(formats)
{
}

LineExchange CycleSteps::Exchange(const LineRequest& request)
{
    return m_driver.Execute(request);
}

LineTask<> CycleSteps::PurgeAndQueryMainValues()
{
    m_driver.PurgeBeforeNextRequest();
    co_await m_driver.ReadMainValues();
}

LineTask<> CycleSteps::PurgeAndQueryMode()
{
    m_driver.PurgeBeforeNextRequest();
    co_await m_driver.ReadMode();
}

LineTask<> CycleSteps::PurgeAndQuerySecondPv()
{
    m_record.SecondPvValid = false;
    // Only of a unit that answers its main values now, and never again of one that refused
    // (a unit with one input) until it is connected again.
    if (m_link.Test || !m_record.ValuesValid || m_secondPvRefusal.Refused())
        co_return;
    m_driver.PurgeBeforeNextRequest();
    const auto result = co_await m_driver.ReadSecondPv();
    if (result.Result == QueryOutcome::Refused) {
        m_secondPvRefusal.Note();
    } else if (result.Result == QueryOutcome::Answered) {
        m_record.SecondPv = result.Reading;
        m_record.SecondPvValid = true;
    }
}

void CycleSteps::LinkOpened()
{
    m_driver.LinkOpened();
    m_secondPvRefusal.Reconnected();
    if (m_warnings != nullptr)
        m_warnings->Reconnected();
    if (m_chargerSettings != nullptr)
        m_chargerSettings->LinkOpened();
    if (m_description != nullptr)
        m_description->LinkOpened();
    if (m_energyCounters != nullptr)
        m_energyCounters->LinkOpened();
    if (m_parallel != nullptr)
        m_parallel->LinkOpened();
}

LineTask<> CycleSteps::ServeChargerSetting()
{
    if (m_chargerSettings != nullptr)
        co_await m_chargerSettings->ServeNext();
    else
        m_requests.ChargerSettingRequest = false;
}

LineTask<> CycleSteps::QueryParallelUnits()
{
    // As for the warnings: only of a unit that answers its main values now.
    if (m_parallel == nullptr || m_link.Test || !m_record.ValuesValid)
        co_return;
    co_await m_parallel->ReadUnits();
    // The units' readings reach the front ends at once, as the cycle's own did.
    if (!m_parallel->Units().empty() && ReadingDone)
        ReadingDone();
}

void CycleSteps::ComputeValues()
{
    Integrate(m_computed, m_record, m_link.Test);
}

void CycleSteps::StampReading()
{
    if (m_record.ModeValid && m_record.ValuesValid) {
        const QDateTime now = m_clock.now();
        m_record.LastReadingStamp =
            m_formats.shortDate(now.date()) + " - " + m_formats.longTime(now.time()) + RefreshNote;
    }
    if (ReadingDone)
        ReadingDone();
}

LineTask<> CycleSteps::QueryWarnings()
{
    // Only after an accepted main-values reading: a unit that does not answer those now would
    // not answer this either, and the line's time belongs to getting it back.
    if (m_warnings == nullptr || m_link.Test || !m_record.ValuesValid || !m_warnings->Due())
        co_return;
    m_driver.PurgeBeforeNextRequest();
    const auto status = co_await m_driver.ReadWarnings();
    if (m_warnings->Take(status) && ReadingDone)
        ReadingDone();
}

LineTask<> CycleSteps::ServePriorityRequest()
{
    if (const auto priority = m_requests.TakePriorityRequest()) {
        co_await m_driver.ApplyOutputPriority(*priority);
        m_requests.PriorityServed(*priority);
    }
}

LineTask<> CycleSteps::PurgeAndQueryRatedInfo()
{
    m_driver.PurgeBeforeNextRequest();
    co_await m_driver.ReadRatedInfo();
    if (m_chargerSettings != nullptr && !m_link.Test)
        co_await m_chargerSettings->AskCurrentStepsOnce();
    if (m_description != nullptr && !m_link.Test)
        co_await m_description->AskOnce();
    m_requests.StatusServed();
}

LineTask<> CycleSteps::QueryEnergyCounters()
{
    // Only from a unit that answers now, as for the warnings.
    if (m_energyCounters == nullptr || m_link.Test || !m_record.ValuesValid)
        co_return;
    const bool read = co_await m_energyCounters->ReadWhenDue();
    if (read && ReadingDone)
        ReadingDone();
}

} // namespace quorvane
