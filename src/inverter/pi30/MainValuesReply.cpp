/*
 * Judges a main-values payload and moves its fields into the measurement record. ParseMainValues
 * requires at least 17 fields: fields 1–16 must be plain numbers and field 17 eight status bits,
 * three of which it reads. TakeLiveValuesFromSlots then copies sixteen slots into record members
 * through kLiveValueFields, stripping leading zeros. FreshReplySlots gives the slots' starting
 * contents.
 */
#include "inverter/pi30/MainValuesReply.h"

#include "inverter/pi30/Frame.h"
#include "inverter/MeasurementRecord.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvane {

namespace {

// Field numbers here are 1-based, so the status bits sit at index 16 of Fields.
constexpr std::size_t kStatusBitsField = 17;
constexpr std::size_t kStatusBitsLength = 8;
// Characters of the status bits field: in the usual 110-byte reply, whose 17th field starts at
// reply character 83, these are reply characters 88, 89 and 90.
constexpr std::size_t kChargeOnBit = 5;
// Bit positions are 0-based within the eight-character field.
constexpr std::size_t kSolarChargingBit = 6;
constexpr std::size_t kLineChargingBit = 7;

// The slots below this number, 0 through 29, start as "00"; the rest start empty.
constexpr std::size_t kFirstSlotsFilled = 30;

// Each live value of the record and the main-values reply field it is taken from.
constexpr std::array<std::pair<ReportedValue MeasurementRecord::*, std::size_t>, 16> kLiveValueFields = {{
    {&MeasurementRecord::AcVoltage, 1},
    {&MeasurementRecord::AcFrequency, 2},
    {&MeasurementRecord::PvInputVoltage, 14},
    {&MeasurementRecord::PvInputCurrent, 13},
    {&MeasurementRecord::BatteryVoltage, 9},
    {&MeasurementRecord::BatteryCapacity, 11},
    {&MeasurementRecord::ChargingCurrent, 10},
    {&MeasurementRecord::DischargeCurrent, 16},
    {&MeasurementRecord::OutputFrequency, 4},
    {&MeasurementRecord::OutputVoltage, 3},
    {&MeasurementRecord::OutputApparentPower, 5},
    {&MeasurementRecord::OutputActivePower, 6},
    {&MeasurementRecord::LoadPercent, 7},
    {&MeasurementRecord::HeatSinkTemperature, 12},
    {&MeasurementRecord::BusVoltage, 8},
    {&MeasurementRecord::SccBatteryVoltage, 15},
}};

bool isBitField(std::string_view text)
{
    return text.size() == kStatusBitsLength
           && std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; });
}

} // namespace

ReplySlots FreshReplySlots()
{
    ReplySlots fresh;
    for (std::size_t slot = 0; slot < kFirstSlotsFilled; ++slot)
        fresh[slot] = "00";
    return fresh;
}

void TakeLiveValuesFromSlots(const ReplySlots& fields, MeasurementRecord& record)
{
    // Each entry assigns through a pointer to member, so the record gets, for example, AcVoltage
    // from slot 1: "0230.0" becomes "230.0".
    for (const auto& [value, field] : kLiveValueFields)
        record.*value = StripLeadingZeros(fields[field]);
}

bool IsPlainNumber(std::string_view text)
{
    const auto digits = std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto points = std::count(text.begin(), text.end(), '.');
    // "." fails with no digit, "1.2.3" fails with two points, and "-1" fails because its count, 1,
    // is short of its size, 2.
    return digits > 0 && points <= 1 && static_cast<std::size_t>(digits + points) == text.size();
}

std::optional<MainValuesReply> ParseMainValues(std::string_view payload)
{
    MainValuesReply reply;
    // The fields view `payload`, which must outlive the returned reply.
    reply.Fields = SplitFields(payload);
    // Missing fields reject the reply; extra fields beyond the 17th are accepted unjudged.
    if (reply.Fields.size() < kStatusBitsField)
        return std::nullopt;
    // Fields 1 to 16 are indices 0 to 15, hence the end at begin + 16.
    if (!std::all_of(reply.Fields.begin(), reply.Fields.begin() + kStatusBitsField - 1, IsPlainNumber))
        return std::nullopt;
    const std::string_view bits = reply.Fields[kStatusBitsField - 1];
    if (!isBitField(bits))
        return std::nullopt;
    // isBitField has ensured each character is '0' or '1', so subtracting '0' gives 0 or 1. For
    // "00010110": ChargeOn = 1, SolarCharging = 1, LineCharging = 0.
    reply.ChargeOn = bits[kChargeOnBit] - '0';
    reply.SolarCharging = bits[kSolarChargingBit] - '0';
    reply.LineCharging = bits[kLineChargingBit] - '0';
    return reply;
}

} // namespace quorvane
