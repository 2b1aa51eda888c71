/*
 * Queries the unit's description at most once per connection and keeps the driver's answer in the
 * record.
 */
#include "monitor/UnitDescriptionReader.h"

#include "inverter/MeasurementRecord.h"
#include "inverter/ProtocolDriver.h"

namespace quorvane {

UnitDescriptionReader::UnitDescriptionReader(ProtocolDriver& driver, MeasurementRecord& record)
    : m_driver(driver), m_record(record)
{
}

LineTask<> UnitDescriptionReader::AskOnce()
{
    if (m_asked)
        co_return;
    // Set before awaiting, so an overlapping call returns at once.
    m_asked = true;
    m_record.Description = co_await m_driver.ReadDescription();
}

} // namespace quorvane
