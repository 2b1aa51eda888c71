#include "monitor/EnergyCounterReader.h"

#include "core/Clock.h"
#include "inverter/MeasurementRecord.h"
#include "inverter/ProtocolDriver.h"

namespace quorvane {

EnergyCounterReader::EnergyCounterReader(ProtocolDriver& driver, MeasurementRecord& record, const Clock& clock)
    : m_driver(driver), m_record(record), m_clock(clock)
{
}

void EnergyCounterReader::LinkOpened()
{
    m_lastRead = QDateTime();
    m_record.InverterCounters = InverterEnergy{};
}

LineTask<bool> EnergyCounterReader::ReadWhenDue()
{
    const QDateTime now = m_clock.now();
    // A clock set back counts as due, so a reading is never held off for hours.
    const bool due = !m_lastRead.isValid() || now < m_lastRead
                     || m_lastRead.msecsTo(now) >= std::chrono::milliseconds(kPeriod).count();
    if (!due)
        co_return false;
    m_lastRead = now;
    m_driver.PurgeBeforeNextRequest();
    m_record.InverterCounters = co_await m_driver.ReadEnergyCounters(now.date());
    co_return true;
}

} // namespace quorvane
