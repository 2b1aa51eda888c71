// The "^" family's frames and replies: requests framed with the CRC units expect, every
// captured reply read as what it is, and the data replies decoded field by field.
#include "CapturedReplies.h"
#include "inverter/MeasurementRecord.h"
#include "inverter/pi18/CaretFrame.h"
#include "inverter/pi18/CaretReading.h"
#include "inverter/pi18/CaretReplies.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvane;
using namespace quorvane::captures;

namespace {

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

CaretReply readCapture(const Capture& capture)
{
    return ReadCaretReply(capture.reply);
}

} // namespace

TEST(CaretFrame, RequestsCarryTheirLengthAndTheCrcUnitsAnswer)
{
    const struct {
        bool setting;
        const char* payload;
        const char* head;
        std::uint8_t crcHigh, crcLow;
    } cases[] = {
        {false, "PI", "^P005", 0x71, 0x8B},       {false, "PIRI", "^P007", 0xEE, 0x38},
        {false, "GS", "^P005", 0x58, 0x14},       {false, "MOD", "^P006", 0xDD, 0xBE},
        {false, "FWS", "^P006", 0xC5, 0x43},      {false, "FLAG", "^P007", 0x8E, 0x18},
        {false, "ET", "^P005", 0x4E, 0x91},       {false, "EY2024", "^P009", 0xE1, 0xDA},
        {false, "ED20240615", "^P013", 0x57, 0x30}, {false, "MCHGCR", "^P009", 0xEE, 0x22},
        {false, "MUCHGCR", "^P010", 0xB5, 0x8B},  {false, "PGS0", "^P007", 0x29, 0xB6},
        {true, "POP0", "^S007", 0x1D, 0x31},      {true, "PCP0,2", "^S009", 0xBF, 0x64},
        {true, "MCHGC0,060", "^S013", 0x3B, 0x1B}, {true, "MUCHGC0,030", "^S014", 0xEE, 0xDD},
    };
    for (const auto& c : cases) {
        const Bytes frame = c.setting ? FrameCaretSetting(c.payload) : FrameCaretQuery(c.payload);
        Bytes expected = bytesOf(std::string(c.head) + c.payload);
        expected.insert(expected.end(), {c.crcHigh, c.crcLow, kCarriageReturn});
        EXPECT_EQ(frame, expected) << c.payload;
    }
    // Without the CRC the length still counts it, as units that want such requests expect.
    EXPECT_EQ(text(FrameCaretQueryWithoutCrc("PI")), "^P005PI\r");
}

// Every reply that carries its CRC is read as what it is: data with its fields, a setting
// taken or refused, the other family's refusal; one stored without its "^" is not read.
TEST(CaretFrame, EveryCapturedReplyIsReadAsWhatItIs)
{
    for (const Capture& capture : LoadCaptures(WithCrcOnly, kCaretCapturesFile)) {
        SCOPED_TRACE("line " + std::to_string(capture.line) + " " + capture.command);
        const CaretReply reply = readCapture(capture);
        const std::string head(capture.reply.begin(), capture.reply.begin() + 2);
        if (head == "^D") {
            ASSERT_EQ(reply.Kind, CaretReplyKind::Data);
            EXPECT_FALSE(reply.Fields.empty());
        } else if (head == "^1") {
            EXPECT_EQ(reply.Kind, CaretReplyKind::Accepted);
        } else if (head == "^0") {
            EXPECT_EQ(reply.Kind, CaretReplyKind::Refused);
        } else if (head == "(N") {
            EXPECT_EQ(reply.Kind, CaretReplyKind::OtherRefusal);
        } else {
            EXPECT_EQ(reply.Kind, CaretReplyKind::Unreadable); // "(PI30", a reply without its "^"
        }
        EXPECT_TRUE(CaretReplyComplete(capture.reply) || capture.reply.front() == 'D');
    }
}

TEST(CaretFrame, DamagedOrUnfinishedRepliesAreNotRead)
{
    Bytes reply = bytesOf("^D00518");
    const std::uint16_t crc = InverterCrc(reply);
    reply.insert(reply.end(), {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF), kCarriageReturn});
    ASSERT_EQ(ReadCaretReply(reply).Kind, CaretReplyKind::Data);
    EXPECT_EQ(ReadCaretReply(reply).Fields, std::vector<std::string>{"18"});

    Bytes flipped = reply;
    flipped[5] ^= 0x01;
    EXPECT_EQ(ReadCaretReply(flipped).Kind, CaretReplyKind::Unreadable);
    EXPECT_EQ(ReadCaretReply(Bytes(reply.begin(), reply.end() - 1)).Kind, CaretReplyKind::Unreadable); // no CR yet
    EXPECT_FALSE(CaretReplyComplete(Bytes(reply.begin(), reply.end() - 1)));
    EXPECT_EQ(ReadCaretReply(bytesOf("^Dx0518\r"), CaretCrc::Absent).Kind, CaretReplyKind::Unreadable);
    EXPECT_EQ(ReadCaretReply(bytesOf("\r")).Kind, CaretReplyKind::Unreadable);
    EXPECT_EQ(ReadCaretReply(Bytes{}).Kind, CaretReplyKind::Unreadable);

    // A unit that sends no CRC: read by the CR alone, when that is asked for.
    EXPECT_EQ(ReadCaretReply(bytesOf("^D00518\r")).Kind, CaretReplyKind::Unreadable);
    const CaretReply plain = ReadCaretReply(bytesOf("^D00518\r"), CaretCrc::Absent);
    EXPECT_EQ(plain.Kind, CaretReplyKind::Data);
    EXPECT_EQ(plain.Fields, std::vector<std::string>{"18"});
    EXPECT_EQ(ReadCaretReply(bytesOf("^1\r"), CaretCrc::Absent).Kind, CaretReplyKind::Accepted);
    // Empty fields are kept: two commas in a row are a reserved field.
    EXPECT_EQ(ReadCaretReply(bytesOf("^D0081,,2\r"), CaretCrc::Absent).Fields, (std::vector<std::string>{"1", "", "2"}));
}

// The live values, the ratings and the smaller replies, field by field from real units.
TEST(CaretReplies, CapturedRepliesDecodeFieldByField)
{
    const auto captures = LoadCaptures(WithCrcOnly, kCaretCapturesFile);
    const auto fieldsAt = [&captures](int line) {
        for (const Capture& capture : captures)
            if (capture.line == line)
                return readCapture(capture).Fields;
        ADD_FAILURE() << "no capture on line " << line;
        return CaretFields{};
    };

    // A 230 V unit on the line, supplying 1458 W, charging from 1924 W of PV.
    const auto status = DecodeCaretStatus(fieldsAt(3));
    ASSERT_TRUE(status);
    EXPECT_DOUBLE_EQ(status->GridVoltageV, 242.2);
    EXPECT_DOUBLE_EQ(status->GridFrequencyHz, 49.9);
    EXPECT_DOUBLE_EQ(status->OutputVoltageV, 230.5);
    EXPECT_DOUBLE_EQ(status->OutputFrequencyHz, 49.9);
    EXPECT_EQ(status->OutputApparentPowerVa, 1475);
    EXPECT_EQ(status->OutputActivePowerW, 1458);
    EXPECT_EQ(status->LoadPercent, 26);
    EXPECT_DOUBLE_EQ(status->BatteryVoltageV, 52.6);
    EXPECT_EQ(status->DischargeCurrentA, 0);
    EXPECT_EQ(status->ChargingCurrentA, 7);
    EXPECT_EQ(status->BatteryCapacityPercent, 84);
    EXPECT_EQ(status->HeatSinkTemperatureC, 46);
    EXPECT_EQ(status->Pv1PowerW, 1924);
    EXPECT_EQ(status->Pv2PowerW, 0);
    EXPECT_EQ(status->PvPowerW(), 1924);
    EXPECT_DOUBLE_EQ(status->Pv1VoltageV, 265.4);
    EXPECT_FALSE(status->SettingsChanged);
    EXPECT_EQ(status->Mppt1State, 2);
    EXPECT_TRUE(status->LoadConnected);
    EXPECT_EQ(status->BatteryDirection, 1);
    EXPECT_EQ(status->ConverterDirection, 2);
    EXPECT_EQ(status->LineDirection, 0);
    EXPECT_EQ(status->ParallelId, 1);

    // A 120 V unit's ratings, whose length digits say one byte less than it sent.
    const auto rated = DecodeCaretRatings(fieldsAt(13));
    ASSERT_TRUE(rated);
    EXPECT_DOUBLE_EQ(rated->InputVoltageV, 120.0);
    EXPECT_DOUBLE_EQ(rated->OutputFrequencyHz, 50.0);
    EXPECT_EQ(rated->OutputApparentPowerVa, 6000);
    EXPECT_DOUBLE_EQ(rated->BatteryVoltageV, 48.0);
    EXPECT_DOUBLE_EQ(rated->RechargeVoltageV, 48.0);
    EXPECT_DOUBLE_EQ(rated->RedischargeVoltageV, 51.0);
    EXPECT_DOUBLE_EQ(rated->CutOffVoltageV, 48.8);
    EXPECT_DOUBLE_EQ(rated->BulkVoltageV, 57.6);
    EXPECT_DOUBLE_EQ(rated->FloatVoltageV, 57.6);
    EXPECT_EQ(rated->BatteryType, 3);
    EXPECT_EQ(rated->MaxUtilityChargingCurrentA, 30);
    EXPECT_EQ(rated->MaxChargingCurrentA, 120);
    EXPECT_EQ(rated->InputVoltageRange, 1);
    EXPECT_EQ(rated->OutputPriority, 0);
    EXPECT_EQ(rated->ChargerPriority, 2);
    EXPECT_EQ(rated->ParallelMaxNumber, 9);
    EXPECT_EQ(rated->MpptStrings, 1);

    EXPECT_EQ(DecodeCaretMode(fieldsAt(7)), InverterMode::Battery);
    EXPECT_EQ(DecodeCaretMode(fieldsAt(8)), InverterMode::Line); // hybrid
    EXPECT_EQ(DecodeCaretProtocol(fieldsAt(23)), 18);
    EXPECT_EQ(DecodeCaretProtocol(fieldsAt(22)), 17);
    EXPECT_EQ(DecodeCaretSerialNumber(fieldsAt(31)), "96161704100242");
    EXPECT_EQ(DecodeCaretEnergy(fieldsAt(11)), 802946);
    EXPECT_EQ(DecodeCaretEnergy(fieldsAt(24)), 5580051);
    EXPECT_EQ(DecodeCaretEnergy(fieldsAt(30)), 3537);
    EXPECT_EQ(DecodeCaretCurrentSteps(fieldsAt(25)), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));

    const auto faults = DecodeCaretFaultStatus(fieldsAt(15)); // a unit without its line
    ASSERT_TRUE(faults);
    EXPECT_EQ(faults->FaultCode, 0);
    ASSERT_EQ(faults->Flags.size(), 17u);
    EXPECT_TRUE(faults->Flags[0]);
    EXPECT_EQ(std::count(faults->Flags.begin(), faults->Flags.end(), true), 1);

    // One unit of a system of two or more: who it is, then its values and the system's.
    const auto info = DecodeCaretParallelInfo(fieldsAt(32));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->Exists);
    EXPECT_EQ(info->SerialNumber, "96132206100410");
    EXPECT_EQ(info->ChargerPriority, 2);
    EXPECT_EQ(info->MaxChargingCurrentA, 60);
    EXPECT_EQ(info->MaxUtilityChargingCurrentA, 50);
    EXPECT_EQ(info->OutputModel, 1);
    const auto unit = DecodeCaretParallelStatus(fieldsAt(33));
    ASSERT_TRUE(unit);
    EXPECT_TRUE(unit->Exists);
    EXPECT_EQ(unit->Mode, InverterMode::Line); // hybrid
    EXPECT_DOUBLE_EQ(unit->GridVoltageV, 238.7);
    EXPECT_EQ(unit->OutputApparentPowerVa, 716);
    EXPECT_EQ(unit->SystemOutputApparentPowerVa, 1232);
    EXPECT_EQ(unit->SystemOutputActivePowerW, 505);
    EXPECT_DOUBLE_EQ(unit->BatteryVoltageV, 51.8);
    EXPECT_EQ(unit->ChargingCurrentA, 15);
    EXPECT_EQ(unit->SystemChargingCurrentA, 31);
    EXPECT_EQ(unit->BatteryCapacityPercent, 36);
    EXPECT_EQ(unit->Pv1PowerW, 1137);
    EXPECT_DOUBLE_EQ(unit->Pv1VoltageV, 208.8);
    EXPECT_EQ(unit->HighestTemperatureC, 37);
    const ParallelUnitReading reading = ParallelUnitOfCaret(*info, *unit);
    EXPECT_TRUE(reading.DescribesAUnit());
    EXPECT_EQ(reading.ChargerPriority, 3); // solar only, in the other family's codes
    EXPECT_DOUBLE_EQ(reading.PvInputCurrentA, 5.0); // 1137 W at 208.8 V
    EXPECT_TRUE(reading.Status.ChargingFromSolar);
    // The malformed replies of a unit asked without the index are not taken.
    EXPECT_FALSE(DecodeCaretParallelInfo(CaretFields{"1", "00", "0\x02" "001 020  00.000000", "0", "000", "000", "0"}));
    // An id no unit has: no serial number.
    const auto none = DecodeCaretParallelInfo(CaretFields{"0", "00", std::string(20, '0'), "0", "000", "000", "0"});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Exists);
    EXPECT_FALSE(ParallelUnitOfCaret(*none, *unit).DescribesAUnit());

    // Every live-values and ratings reply decodes, from both kinds of unit.
    for (const Capture& capture : captures) {
        if (capture.reply.front() != kCaretStart)
            continue;
        if (capture.command == "^P005GS" || capture.command == "^P007GS") {
            EXPECT_TRUE(DecodeCaretStatus(readCapture(capture).Fields)) << capture.line;
        }
        if (capture.command == "^P007PIRI") {
            EXPECT_TRUE(DecodeCaretRatings(readCapture(capture).Fields)) << capture.line;
        }
    }
}

// Replies of the wrong shape decode to nothing, whole.
TEST(CaretReplies, RepliesOfTheWrongShapeAreNotDecoded)
{
    CaretFields status(28, "000");
    ASSERT_TRUE(DecodeCaretStatus(status));
    EXPECT_FALSE(DecodeCaretStatus(CaretFields(27, "000")));
    status[5] = "12.5";
    EXPECT_FALSE(DecodeCaretStatus(status));
    status[5] = "";
    EXPECT_FALSE(DecodeCaretStatus(status));
    status[5] = "1234567890"; // longer than any field
    EXPECT_FALSE(DecodeCaretStatus(status));
    EXPECT_FALSE(DecodeCaretRatings(CaretFields(24, "1")));
    EXPECT_TRUE(DecodeCaretRatings(CaretFields(26, "1")));

    EXPECT_FALSE(DecodeCaretMode({"3"}));
    EXPECT_EQ(DecodeCaretMode({"09"}), InverterMode::Unknown);
    EXPECT_FALSE(DecodeCaretProtocol({"018"}));
    EXPECT_FALSE(DecodeCaretSerialNumber({"21" + std::string(20, '1')})); // more digits than it has
    EXPECT_FALSE(DecodeCaretSerialNumber({"00" + std::string(20, '1')}));
    EXPECT_FALSE(DecodeCaretSerialNumber({"14"}));
    EXPECT_FALSE(DecodeCaretEnergy({"1234567"}));
    EXPECT_FALSE(DecodeCaretEnergy({"0000000x"}));
    EXPECT_FALSE(DecodeCaretFaultStatus({"00", "0", "2"}));
    EXPECT_FALSE(DecodeCaretFaultStatus({"0"}));
    EXPECT_FALSE(DecodeCaretCurrentSteps({"010", ""}));
    EXPECT_FALSE(DecodeCaretFirmware({"07601", "08028"}));
}

// A "^" unit's live values and ratings land in the record as a "(" unit's would: the same
// texts for the window, pages and logs, the same codes for the priorities.
TEST(CaretReading, AUnitOfThisFamilyReadsAsOneOfTheOther)
{
    const auto captures = LoadCaptures(WithCrcOnly, kCaretCapturesFile);
    const auto fieldsAt = [&captures](int line) {
        for (const Capture& capture : captures)
            if (capture.line == line)
                return readCapture(capture).Fields;
        return CaretFields{};
    };
    const auto status = DecodeCaretStatus(fieldsAt(3));
    ASSERT_TRUE(status);
    MeasurementRecord record;
    record.BusVoltage = "460";
    TakeCaretStatus(*status, record);
    const struct {
        const ReportedValue& value;
        const char* text;
    } texts[] = {
        {record.AcVoltage, "242.2"},        {record.AcFrequency, "49.9"},     {record.PvInputVoltage, "265.4"},
        {record.PvInputCurrent, "7"},       {record.BatteryVoltage, "52.60"}, {record.BatteryCapacity, "84"},
        {record.ChargingCurrent, "7"},      {record.DischargeCurrent, "0"},   {record.OutputFrequency, "49.9"},
        {record.OutputVoltage, "230.5"},    {record.OutputApparentPower, "1475"}, {record.OutputActivePower, "1458"},
        {record.LoadPercent, "26"},         {record.HeatSinkTemperature, "46"}, {record.SccBatteryVoltage, "0.00"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(t.value.Text(), t.text);
    EXPECT_FALSE(record.BusVoltage.Reported()) << "this family reports no bus voltage";
    EXPECT_EQ(record.ChargeOn, 1);       // the battery charging
    EXPECT_EQ(record.SolarCharging, 1);  // the first tracker charging
    EXPECT_EQ(record.LineCharging, 0);   // the converter works DC to AC

    const struct {
        int line;
        std::optional<OutputPriority> output;
        std::optional<ChargerPriority> charger;
        double recharge, redischarge;
        int utilityCharging, charging;
    } ratings[] = {
        {5, OutputPriority::SolarFirst, ChargerPriority::OnlySolar, 50.0, 52.0, 10, 60},
        {6, OutputPriority::SBU, ChargerPriority::OnlySolar, 47.0, 53.0, 30, 90},
    };
    for (const auto& r : ratings) {
        const auto rated = DecodeCaretRatings(fieldsAt(r.line));
        ASSERT_TRUE(rated) << r.line;
        const RatedInfo info = RatedInfoOfCaret(*rated);
        EXPECT_EQ(info.BatteryRatingV, 48.0);
        EXPECT_EQ(info.OutputSource, r.output) << r.line;
        EXPECT_EQ(info.ChargerSource, r.charger) << r.line;
        EXPECT_DOUBLE_EQ(info.RechargeV, r.recharge);
        EXPECT_DOUBLE_EQ(*info.RedischargeV, r.redischarge);
        EXPECT_EQ(info.MaxUtilityChargingA, r.utilityCharging);
        EXPECT_EQ(info.MaxChargingA, r.charging);
        EXPECT_EQ(info.Battery, BatteryType::User);
    }
    // Codes this family does not list are none, not another family's meaning.
    CaretRatings unknown;
    unknown.OutputPriority = 2;
    unknown.ChargerPriority = 3;
    EXPECT_FALSE(RatedInfoOfCaret(unknown).OutputSource);
    EXPECT_FALSE(RatedInfoOfCaret(unknown).ChargerSource);
}
