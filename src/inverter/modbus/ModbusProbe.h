#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

// Units that answer Modbus RTU instead of either text family, recognised by one read-only
// request per kind of unit: a read of holding registers (function 3) at the kind's own address
// and speed. Nothing is ever written, and no address is tried but the kind's own.

// The Modbus CRC: reflected polynomial 0xA001, initial 0xFFFF; on the wire low byte first.
[[nodiscard]] std::uint16_t ModbusCrc(std::span<const std::uint8_t> bytes);

// One read of `count` holding registers from `first`: address, 3, register, count, CRC.
[[nodiscard]] std::vector<std::uint8_t> ModbusReadRequest(std::uint8_t address, std::uint16_t first,
                                                          std::uint16_t count);

// A kind of unit and the read that recognises it.
struct ModbusProbe {
    std::uint8_t Address;
    int Baud;
    std::uint16_t FirstRegister;
    std::uint16_t RegisterCount;
};

// In the order they are tried: 9600 baud address 1 register 201; 2400 baud address 5
// register 4501; 19200 baud address 4 register 25201; 9600 baud address 1, the 20 registers
// from 0x0035.
[[nodiscard]] const std::array<ModbusProbe, 4>& ModbusProbes();

// A reply to a read at `address`: its data (function 3, a byte count and that many bytes) or
// an exception (function 0x83 and one code byte); either says a Modbus unit is there. None for
// anything else: another address or function, a count that does not fit, a CRC that does not
// match. Bytes after the reply's CRC are not looked at.
enum class ModbusAnswer { None, Data, Exception };
[[nodiscard]] ModbusAnswer RecognizeModbusReply(std::uint8_t address, std::span<const std::uint8_t> received);

// What the person is told of such a unit: "This inverter answers Modbus RTU (address 1, 9600
// baud); it is not supported."
[[nodiscard]] std::string ModbusUnitSentence(const ModbusProbe& probe);

} // namespace quorvane
