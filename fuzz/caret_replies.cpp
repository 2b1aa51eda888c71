// The "^" family's replies: the input is taken as the bytes a read brought, with and without
// a CRC, and its data fields as each decoder's input.
//
// Invariants:
// - a data reply read is "^D" + three digits + fields up to the first CR, its CRC checked
//   where it is carried; framed again with its own CRC it reads back to the same fields;
// - "^1" and "^0" read as a setting taken and refused only in exactly that form;
// - a reply is complete only once a CR follows its first "^" or "(";
// - the live values and the ratings decode only from enough fields of plain digits; a mode
//   is always one the program knows; an energy counter is eight digits; current steps and
//   fault flags decode exactly when every field is digits, "0" or "1";
// - the Modbus probe's check: an answer from the address asked only, data with an even,
//   non-zero byte count or an exception, each closed by its CRC.
#include "FuzzCheck.h"

#include "inverter/modbus/ModbusProbe.h"
#include "inverter/pi18/CaretFrame.h"
#include "inverter/pi18/CaretReplies.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Bytes framedAgain(const std::vector<std::string>& fields)
{
    std::string body;
    for (std::size_t i = 0; i < fields.size(); ++i)
        body += (i == 0 ? "" : ",") + fields[i];
    char length[8];
    std::snprintf(length, sizeof length, "%03zu", (body.size() + 3) % 1000);
    const std::string head = std::string("^D") + length + body;
    Bytes frame(head.begin(), head.end());
    const std::uint16_t crc = InverterCrc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(kCarriageReturn);
    return frame;
}

void checkRead(std::span<const std::uint8_t> bytes, CaretCrc crc)
{
    const CaretReply reply = ReadCaretReply(bytes, crc);
    const auto cr = std::find(bytes.begin(), bytes.end(), kCarriageReturn);
    if (reply.Kind != CaretReplyKind::Unreadable)
        FUZZ_CHECK(cr != bytes.end() && CaretReplyComplete(bytes));
    if (reply.Kind == CaretReplyKind::Accepted || reply.Kind == CaretReplyKind::Refused) {
        FUZZ_CHECK(bytes[0] == '^' && bytes[1] == (reply.Kind == CaretReplyKind::Accepted ? '1' : '0'));
        FUZZ_CHECK(cr - bytes.begin() == (crc == CaretCrc::Carried ? 4 : 2));
    }
    if (reply.Kind != CaretReplyKind::Data) {
        FUZZ_CHECK(reply.Fields.empty());
        return;
    }
    FUZZ_CHECK(bytes.size() >= 6 && bytes[0] == '^' && bytes[1] == 'D');
    FUZZ_CHECK(std::all_of(bytes.begin() + 2, bytes.begin() + 5, [](std::uint8_t b) { return b >= '0' && b <= '9'; }));
    for (const std::string& field : reply.Fields)
        FUZZ_CHECK(field.find(',') == std::string::npos && field.find('\r') == std::string::npos);
    const CaretReply again = ReadCaretReply(framedAgain(reply.Fields));
    FUZZ_CHECK(again.Kind == CaretReplyKind::Data && again.Fields == reply.Fields);
}

void checkDecoders(const CaretFields& fields)
{
    if (const auto status = DecodeCaretStatus(fields)) {
        FUZZ_CHECK(fields.size() >= 28);
        FUZZ_CHECK(std::all_of(fields.begin(), fields.begin() + 28, allDigits));
        FUZZ_CHECK(status->PvPowerW() >= 0 && status->BatteryVoltageV >= 0);
    }
    if (DecodeCaretRatings(fields)) {
        FUZZ_CHECK(fields.size() >= 25);
        FUZZ_CHECK(std::all_of(fields.begin(), fields.begin() + 25, allDigits));
    }
    if (const auto mode = DecodeCaretMode(fields))
        FUZZ_CHECK(fields.size() == 1 && fields[0].size() == 2 && allDigits(fields[0]));
    if (const auto energy = DecodeCaretEnergy(fields))
        FUZZ_CHECK(*energy >= 0 && *energy <= 99999999 && fields[0].size() == 8);
    const auto steps = DecodeCaretCurrentSteps(fields);
    FUZZ_CHECK(steps.has_value() == (!fields.empty() && std::all_of(fields.begin(), fields.end(), [](const std::string& f) {
                                         return allDigits(f) && f.size() <= 9;
                                     })));
    if (const auto faults = DecodeCaretFaultStatus(fields)) {
        FUZZ_CHECK(faults->Flags.size() + 1 == fields.size());
        FUZZ_CHECK(faults->FaultCode >= 0 && faults->FaultCode <= 99);
    }
    if (const auto serial = DecodeCaretSerialNumber(fields))
        FUZZ_CHECK(!serial->empty() && serial->size() <= 20 && allDigits(*serial));
    if (const auto unit = DecodeCaretParallelInfo(fields)) {
        FUZZ_CHECK(fields.size() >= 7);
        FUZZ_CHECK(!unit->Exists || !unit->SerialNumber.empty());
        // A unit the id does not stand for has none.
        FUZZ_CHECK(unit->SerialNumber.empty() || (allDigits(unit->SerialNumber) && unit->SerialNumber.size() <= 20));
    }
    if (const auto unit = DecodeCaretParallelStatus(fields)) {
        FUZZ_CHECK(fields.size() >= 29);
        FUZZ_CHECK(std::all_of(fields.begin(), fields.begin() + 29, allDigits));
        FUZZ_CHECK(unit->BatteryVoltageV >= 0 && unit->Pv1PowerW >= 0 && unit->Pv2PowerW >= 0);
    }
    (void)DecodeCaretProtocol(fields);
    (void)DecodeCaretFirmware(fields);
}

void checkModbus(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    const std::uint8_t address = bytes[0];
    FUZZ_CHECK(RecognizeModbusReply(static_cast<std::uint8_t>(address + 1), bytes) == ModbusAnswer::None);
    const ModbusAnswer answer = RecognizeModbusReply(address, bytes);
    if (answer == ModbusAnswer::None)
        return;
    const std::size_t length = answer == ModbusAnswer::Exception ? 5 : 3 + std::size_t{bytes[2]} + 2;
    FUZZ_CHECK(bytes.size() >= length);
    FUZZ_CHECK(bytes[1] == (answer == ModbusAnswer::Exception ? 0x83 : 0x03));
    if (answer == ModbusAnswer::Data)
        FUZZ_CHECK(bytes[2] != 0 && bytes[2] % 2 == 0);
    const std::uint16_t crc = ModbusCrc(bytes.first(length - 2));
    FUZZ_CHECK(bytes[length - 2] == (crc & 0xFF) && bytes[length - 1] == (crc >> 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    checkRead(bytes, CaretCrc::Carried);
    checkRead(bytes, CaretCrc::Absent);
    const CaretReply reply = ReadCaretReply(bytes, CaretCrc::Absent);
    if (reply.Kind == CaretReplyKind::Data)
        checkDecoders(reply.Fields);
    checkModbus(bytes);
    return 0;
}
