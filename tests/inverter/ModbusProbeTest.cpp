// The read-only probe for units that answer Modbus RTU: the requests exactly as such units
// expect them, and what counts as an answer.
#include "inverter/modbus/ModbusProbe.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorvane;

namespace {

using Frame = std::vector<std::uint8_t>;

// The CRC is appended low byte first and then high byte, the order the expected frames below use.
Frame withCrc(Frame frame)
{
    const std::uint16_t crc = ModbusCrc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

} // namespace

// The table must match the probes in count and order. Each probe's baud rate and the request built
// from its address, first register and count must match byte for byte.
TEST(ModbusProbe, EachKindIsAskedOneReadAtItsOwnAddressAndSpeed)
{
    // The standard example of the CRC: a read of ten registers from 0 at address 1.
    EXPECT_EQ(ModbusReadRequest(1, 0, 10), (Frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    const struct {
        int baud;
        Frame request;
    } expected[] = {
        {9600, {0x01, 0x03, 0x00, 0xC9, 0x00, 0x01, 0x54, 0x34}},
        {2400, {0x05, 0x03, 0x11, 0x95, 0x00, 0x01, 0x90, 0x9E}},
        {19200, {0x04, 0x03, 0x62, 0x71, 0x00, 0x01, 0xCB, 0xFC}},
        {9600, {0x01, 0x03, 0x00, 0x35, 0x00, 0x14, 0x55, 0xCB}},
    };
    ASSERT_EQ(ModbusProbes().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ModbusProbe& probe = ModbusProbes()[i];
        EXPECT_EQ(probe.Baud, expected[i].baud) << i;
        const Frame request = ModbusReadRequest(probe.Address, probe.FirstRegister, probe.RegisterCount);
        EXPECT_EQ(request, expected[i].request) << i;
        // Byte 1 of every request must be function 0x03, so a probe never writes to a unit.
        EXPECT_EQ(request[1], 0x03) << "a read, never a write";
    }
    EXPECT_EQ(ModbusUnitSentence(ModbusProbes()[0]),
              "This inverter answers Modbus RTU (address 1, 9600 baud); it is not supported.");
}

TEST(ModbusProbe, DataOrAnExceptionFromTheAddressAskedIsAModbusUnitAndNothingElseIs)
{
    // A well-formed read reply from address 1 carrying a byte count of 2 and two data bytes.
    const Frame data = withCrc({0x01, 0x03, 0x02, 0x00, 0x03});
    const Frame exception = withCrc({0x01, 0x83, 0x02});
    Frame badCrc(data.begin(), data.end() - 1);
    // Flipping the lowest bit of the final CRC byte gives a frame that differs only in its
    // checksum.
    badCrc.push_back(static_cast<std::uint8_t>(data.at(data.size() - 1) ^ 0x01));
    Frame trailing = data;
    // A stray byte after a valid frame still counts as data.
    trailing.push_back(0x0D);
    const struct {
        const char* what;
        Frame reply;
        ModbusAnswer answer;
    } cases[] = {
        {"data", data, ModbusAnswer::Data},
        {"data with a byte after it", trailing, ModbusAnswer::Data},
        {"an exception", exception, ModbusAnswer::Exception},
        {"another address", withCrc({0x02, 0x03, 0x02, 0x00, 0x03}), ModbusAnswer::None},
        {"a write's echo", withCrc({0x01, 0x06, 0x00, 0xC9, 0x00, 0x01}), ModbusAnswer::None},
        {"a bad CRC", badCrc, ModbusAnswer::None},
        {"cut short", Frame(data.begin(), data.end() - 1), ModbusAnswer::None},
        {"an odd byte count", withCrc({0x01, 0x03, 0x01, 0x00}), ModbusAnswer::None},
        {"the other family's refusal", Frame{'(', 'N', 'A', 'K', 0x73, 0x73, 0x0D}, ModbusAnswer::None},
        {"nothing", Frame{}, ModbusAnswer::None},
    };
    // Every reply is judged against address 1, so a valid frame from address 2 must give None.
    for (const auto& c : cases)
        EXPECT_EQ(RecognizeModbusReply(1, c.reply), c.answer) << c.what;
}
