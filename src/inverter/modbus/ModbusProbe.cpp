/*
 * Builds and checks the Modbus RTU frames the probes use. ModbusCrc computes the checksum that
 * ModbusReadRequest appends to a read of holding registers, and that RecognizeModbusReply checks,
 * through crcEnds, at the end of a reply. ModbusProbes holds the fixed list of reads in the order
 * they are tried, and ModbusUnitSentence turns one of them into the message shown.
 */
#include "inverter/modbus/ModbusProbe.h"

namespace quorvane {

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 0x03;
// The function code with its high bit set, which a unit sends back in place of 3 when it refuses a
// read.
constexpr std::uint8_t kReadException = 0x83;
constexpr std::size_t kCrcLength = 2;

// True when the last two bytes of frame are the CRC of every byte before them, low byte first.
// Callers pass at least five bytes, so the subtraction cannot wrap.
bool crcEnds(std::span<const std::uint8_t> frame)
{
    const auto covered = frame.first(frame.size() - kCrcLength);
    const std::uint16_t crc = ModbusCrc(covered);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

} // namespace

std::uint16_t ModbusCrc(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        // Each byte is shifted eight times. A set low bit before a shift folds in the reflected
        // polynomial.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::vector<std::uint8_t> ModbusReadRequest(std::uint8_t address, std::uint16_t first, std::uint16_t count)
{
    // Register and count go out high byte first. For example, address 1, first 201 and count 1
    // give 01 03 00 C9 00 01, followed by the CRC's low byte and then its high byte.
    std::vector<std::uint8_t> frame = {address,
                                       kReadHoldingRegisters,
                                       static_cast<std::uint8_t>(first >> 8),
                                       static_cast<std::uint8_t>(first & 0xFF),
                                       static_cast<std::uint8_t>(count >> 8),
                                       static_cast<std::uint8_t>(count & 0xFF)};
    const std::uint16_t crc = ModbusCrc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

const std::array<ModbusProbe, 4>& ModbusProbes()
{
    // A function-local static: it is built once, on the first call, and every caller shares it.
    static const std::array<ModbusProbe, 4> probes = {{
        {1, 9600, 201, 1},
        {5, 2400, 4501, 1},
        {4, 19200, 25201, 1},
        {1, 9600, 0x0035, 20},
    }};
    return probes;
}

ModbusAnswer RecognizeModbusReply(std::uint8_t address, std::span<const std::uint8_t> received)
{
    if (received.size() < 2 || received[0] != address)
        return ModbusAnswer::None;
    if (received[1] == kReadException) {
        // Address, function and code byte, then the CRC: five bytes in all.
        constexpr std::size_t kLength = 3 + kCrcLength;
        return received.size() >= kLength && crcEnds(received.first(kLength)) ? ModbusAnswer::Exception
                                                                               : ModbusAnswer::None;
    }
    if (received[1] != kReadHoldingRegisters || received.size() < 3)
        return ModbusAnswer::None;
    const std::size_t count = received[2];
    // For example, a byte count of 2 (one register) needs 3 + 2 + 2 = 7 bytes. A shorter buffer,
    // an odd count or a count of zero is not yet a reply.
    const std::size_t length = 3 + count + kCrcLength;
    if (count == 0 || count % 2 != 0 || received.size() < length)
        return ModbusAnswer::None;
    return crcEnds(received.first(length)) ? ModbusAnswer::Data : ModbusAnswer::None;
}

std::string ModbusUnitSentence(const ModbusProbe& probe)
{
    return "This inverter answers Modbus RTU (address " + std::to_string(probe.Address) + ", "
           + std::to_string(probe.Baud) + " baud); it is not supported.";
}

} // namespace quorvane
