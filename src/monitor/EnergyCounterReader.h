#pragma once

#include "inverter/LineTask.h"

#include <QDateTime>

#include <chrono>

namespace quorvane {

class Clock;
class ProtocolDriver;
struct MeasurementRecord;

// Reads the energy counters the unit keeps itself into the measurement record: at the first
// cycle of a connection, then every 10 minutes. A unit that keeps none is asked again at the
// same pace (one refused query each time), as firmware may be updated behind the program.
// Thread ownership: the core thread (the acquisition thread carries out the requests).
class EnergyCounterReader {
public:
    static constexpr std::chrono::minutes kPeriod{10};

    EnergyCounterReader(ProtocolDriver& driver, MeasurementRecord& record, const Clock& clock);

    // Reads them when due; true when it read.
    LineTask<bool> ReadWhenDue();
    // Another unit may be at the other end now: its counters are not known yet.
    void LinkOpened();

private:
    ProtocolDriver& m_driver;
    MeasurementRecord& m_record;
    const Clock& m_clock;
    QDateTime m_lastRead; // invalid: not read on this connection
};

} // namespace quorvane
