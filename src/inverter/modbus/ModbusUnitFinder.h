#pragma once

#include "inverter/LineTask.h"
#include "inverter/modbus/ModbusProbe.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace quorvane {

class TComm;

// Asks the open line, one kind of unit after another (ModbusProbes), whether a unit that
// speaks Modbus RTU instead of a text family is there: one read at the kind's own address and
// speed, the line set back to 2400 baud and emptied after each (a Modbus frame may hold a CR,
// which a text unit would take for a request's end). A line whose speed cannot be set (a
// USB-HID unit) is not asked at all.
//
// After the probes a lone CR goes out and whatever answers it is dropped: a text unit that
// took the probes' bytes for the start of a request is left with none.
//
// A request's command is the probe's place in ModbusProbes(), as one digit, or "end" for the
// closing CR.
// Thread ownership: Find runs on the core thread like every line task; Execute on the thread
// that drives it, one request at a time.
class ModbusUnitFinder {
public:
    explicit ModbusUnitFinder(TComm& comm) : m_comm(comm) {}

    LineExchange Execute(const LineRequest& request);
    // The first kind of unit that answered; none when no Modbus unit did.
    LineTask<std::optional<ModbusProbe>> Find();

private:
    TComm& m_comm;
    std::mutex m_lineMutex; // one request at a time
    std::array<std::uint8_t, 300> m_reply{}; // guarded by m_lineMutex
};

} // namespace quorvane
