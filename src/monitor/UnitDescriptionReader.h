#pragma once

#include "inverter/LineTask.h"

namespace quorvane {

class ProtocolDriver;
struct MeasurementRecord;

// Asks the unit once a connection for its model name, model number and firmware version, after
// its first rated information, and keeps what it told in the measurement record. A unit that
// refuses a query, or does not answer it, leaves that field empty.
// Thread ownership: the core thread (the acquisition thread carries out the requests).
class UnitDescriptionReader {
public:
    UnitDescriptionReader(ProtocolDriver& driver, MeasurementRecord& record);

    // The first time since the connection was made: the three queries.
    LineTask<> AskOnce();
    // Another unit may be at the other end now.
    void LinkOpened() { m_asked = false; }

private:
    ProtocolDriver& m_driver;
    MeasurementRecord& m_record;
    bool m_asked = false;
};

} // namespace quorvane
