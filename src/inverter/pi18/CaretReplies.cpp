/*
 * Decodes the comma-separated fields of "^" data replies into numbers and structures. Every
 * numeric field must pass plainDigits, which admits only one to nine ASCII digits, so numberOf
 * never meets a sign, a point or a value beyond an int's range. wholeNumbers checks a fixed count
 * of leading fields and fails as a whole on any bad one. Fields sent in tenths go through tenths,
 * while counts and codes stay whole. Each decoder returns none rather than a partly filled result.
 */
#include "inverter/pi18/CaretReplies.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace quorvane {

namespace {

// These are the field counts the layouts read; later fields are ignored.
constexpr std::size_t kStatusFields = 28;
constexpr std::size_t kRatingsFields = 25;
constexpr std::size_t kSerialDigits = 20;
// Energy counters must be exactly eight digits long.
constexpr std::size_t kEnergyDigits = 8;
constexpr std::size_t kFirmwareFields = 3;
// Longer numbers than any field holds are not read (and cannot overflow).
constexpr std::size_t kLongestNumber = 9;

bool plainDigits(std::string_view text)
{
    // An empty field, such as the middle of "1,,2", fails here, as does a leading sign, space or
    // point.
    return !text.empty() && text.size() <= kLongestNumber
           && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long numberOf(std::string_view digits)
{
    // Only digits reach this function: "0523" gives 523, and nine digits at most stay below 10^9.
    long value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// The first `count` fields as whole numbers; none when there are fewer or one is not digits.
std::optional<std::vector<long>> wholeNumbers(const CaretFields& fields, std::size_t count)
{
    if (fields.size() < count)
        return std::nullopt;
    std::vector<long> numbers;
    numbers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!plainDigits(fields[i]))
            return std::nullopt;
        numbers.push_back(numberOf(fields[i]));
    }
    return numbers;
}

double tenths(long value)
{
    // A reading of 2422 tenths gives 242.2 V, and 499 gives 49.9 Hz.
    return static_cast<double>(value) / 10.0;
}

} // namespace

std::optional<int> DecodeCaretProtocol(const CaretFields& fields)
{
    // The reply must be exactly one field of two digits: "18" gives 18, while "018" or "18,0"
    // gives none.
    if (fields.size() != 1 || fields[0].size() != 2 || !plainDigits(fields[0]))
        return std::nullopt;
    return static_cast<int>(numberOf(fields[0]));
}

std::optional<std::string> DecodeCaretSerialNumber(const CaretFields& fields)
{
    // Both length digits and at least one digit after them must be present.
    if (fields.empty() || fields[0].size() < 2 + 1 || !plainDigits(fields[0].substr(0, 2)))
        return std::nullopt;
    const std::string& text = fields[0];
    const std::string_view digits = std::string_view(text).substr(2);
    if (digits.size() > kSerialDigits || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // With "1496132209100190000000" the length is 14, and the 20 digits after it are cut to
    // "96132209100190". A length of 00, or one longer than the digits, gives none.
    const auto length = static_cast<std::size_t>(numberOf(text.substr(0, 2)));
    if (length == 0 || length > digits.size())
        return std::nullopt;
    return std::string(digits.substr(0, length));
}

std::optional<CaretFirmware> DecodeCaretFirmware(const CaretFields& fields)
{
    // Only the first three fields must be digits; they are kept as text, so leading zeros such as
    // "07601" survive.
    if (fields.size() < kFirmwareFields
        || !std::all_of(fields.begin(), fields.begin() + kFirmwareFields, [](const std::string& f) { return plainDigits(f); }))
        return std::nullopt;
    return CaretFirmware{fields[0], fields[1], fields[2]};
}

std::optional<CaretStatus> DecodeCaretStatus(const CaretFields& fields)
{
    const auto n = wholeNumbers(fields, kStatusFields);
    if (!n)
        return std::nullopt;
    const auto& v = *n;
    CaretStatus status;
    // Voltages and frequencies arrive in tenths; powers, currents, percentages and temperatures
    // arrive whole. For example, a PV1 voltage field of 3000 becomes 300.0 V.
    status.GridVoltageV = tenths(v[0]);
    status.GridFrequencyHz = tenths(v[1]);
    status.OutputVoltageV = tenths(v[2]);
    status.OutputFrequencyHz = tenths(v[3]);
    status.OutputApparentPowerVa = static_cast<double>(v[4]);
    status.OutputActivePowerW = static_cast<double>(v[5]);
    status.LoadPercent = static_cast<double>(v[6]);
    status.BatteryVoltageV = tenths(v[7]);
    status.Charger1BatteryVoltageV = tenths(v[8]);
    status.Charger2BatteryVoltageV = tenths(v[9]);
    status.DischargeCurrentA = static_cast<double>(v[10]);
    status.ChargingCurrentA = static_cast<double>(v[11]);
    status.BatteryCapacityPercent = static_cast<double>(v[12]);
    status.HeatSinkTemperatureC = static_cast<double>(v[13]);
    status.Mppt1TemperatureC = static_cast<double>(v[14]);
    status.Mppt2TemperatureC = static_cast<double>(v[15]);
    status.Pv1PowerW = static_cast<double>(v[16]);
    status.Pv2PowerW = static_cast<double>(v[17]);
    status.Pv1VoltageV = tenths(v[18]);
    status.Pv2VoltageV = tenths(v[19]);
    // For these flags, any non-zero value counts as set.
    status.SettingsChanged = v[20] != 0;
    status.Mppt1State = static_cast<int>(v[21]);
    status.Mppt2State = static_cast<int>(v[22]);
    status.LoadConnected = v[23] != 0;
    status.BatteryDirection = static_cast<int>(v[24]);
    status.ConverterDirection = static_cast<int>(v[25]);
    status.LineDirection = static_cast<int>(v[26]);
    status.ParallelId = static_cast<int>(v[27]);
    return status;
}

std::optional<CaretRatings> DecodeCaretRatings(const CaretFields& fields)
{
    const auto n = wholeNumbers(fields, kRatingsFields);
    if (!n)
        return std::nullopt;
    const auto& v = *n;
    // Codes and powers are cast to int, which always fits because plainDigits allows nine digits
    // at most.
    const auto whole = [&v](std::size_t i) { return static_cast<int>(v[i]); };
    CaretRatings rated;
    rated.InputVoltageV = tenths(v[0]);
    rated.InputCurrentA = tenths(v[1]);
    rated.OutputVoltageV = tenths(v[2]);
    rated.OutputFrequencyHz = tenths(v[3]);
    rated.OutputCurrentA = tenths(v[4]);
    rated.OutputApparentPowerVa = whole(5);
    rated.OutputActivePowerW = whole(6);
    rated.BatteryVoltageV = tenths(v[7]);
    rated.RechargeVoltageV = tenths(v[8]);
    rated.RedischargeVoltageV = tenths(v[9]);
    rated.CutOffVoltageV = tenths(v[10]);
    rated.BulkVoltageV = tenths(v[11]);
    rated.FloatVoltageV = tenths(v[12]);
    rated.BatteryType = whole(13);
    rated.MaxUtilityChargingCurrentA = whole(14);
    rated.MaxChargingCurrentA = whole(15);
    rated.InputVoltageRange = whole(16);
    rated.OutputPriority = whole(17);
    rated.ChargerPriority = whole(18);
    rated.ParallelMaxNumber = whole(19);
    rated.MachineType = whole(20);
    rated.Topology = whole(21);
    rated.OutputModel = whole(22);
    rated.SolarPowerPriority = whole(23);
    rated.MpptStrings = whole(24);
    return rated;
}

std::optional<InverterMode> DecodeCaretMode(const CaretFields& fields)
{
    // The mode must be exactly two digits: "03" is battery mode, but "3" is refused, which is why
    // the parallel decoder pads a single digit.
    if (fields.size() != 1 || fields[0].size() != 2 || !plainDigits(fields[0]))
        return std::nullopt;
    static constexpr std::array<InverterMode, 6> kModes = {InverterMode::PowerOn, InverterMode::StandBy,
                                                          InverterMode::Line,    InverterMode::Battery,
                                                          InverterMode::Fault,   InverterMode::Line};
    // Codes 02 (bypass) and 05 (hybrid) both map to Line. A two-digit code of 06 or more gives
    // Unknown rather than none.
    const auto code = static_cast<std::size_t>(numberOf(fields[0]));
    return code < kModes.size() ? kModes[code] : InverterMode::Unknown;
}

std::optional<CaretParallelInfo> DecodeCaretParallelInfo(const CaretFields& fields)
{
    constexpr std::size_t kInfoFields = 7;
    if (fields.size() < kInfoFields)
        return std::nullopt;
    // Field 2, the 20-character serial, is checked on its own. The six other fields are taken in
    // order: exists flag, serial length, charger priority, maximum charging current, maximum
    // utility charging current and output model.
    const CaretFields numbered = {fields[0], fields[1], fields[3], fields[4], fields[5], fields[6]};
    const auto v = wholeNumbers(numbered, numbered.size());
    // The exists flag may only be 0 or 1.
    if (!v || (*v)[0] > 1)
        return std::nullopt;
    const bool serialDigits = fields[2].size() == kSerialDigits
                              && std::all_of(fields[2].begin(), fields[2].end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!serialDigits)
        return std::nullopt;
    CaretParallelInfo info;
    info.Exists = (*v)[0] == 1;
    // A unit the id does not stand for sends a length of 00 and zeros.
    if ((*v)[1] != 0 || info.Exists) {
        // Joining the length field and the 20 digits rebuilds the "ID" reply's form, so the same
        // decoder cuts the serial to the length given.
        const auto serial = DecodeCaretSerialNumber(CaretFields{fields[1] + fields[2]});
        if (!serial)
            return std::nullopt;
        info.SerialNumber = *serial;
    }
    info.ChargerPriority = static_cast<int>((*v)[2]);
    info.MaxChargingCurrentA = static_cast<int>((*v)[3]);
    info.MaxUtilityChargingCurrentA = static_cast<int>((*v)[4]);
    info.OutputModel = static_cast<int>((*v)[5]);
    return info;
}

std::optional<CaretParallelStatus> DecodeCaretParallelStatus(const CaretFields& fields)
{
    constexpr std::size_t kParallelStatusFields = 29;
    const auto v = wholeNumbers(fields, kParallelStatusFields);
    // All 29 fields must be digits, including the mode in field 1, and the exists flag must be 0
    // or 1. A one-digit mode such as "3" is padded to "03" before it is decoded.
    if (!v || (*v)[0] > 1)
        return std::nullopt;
    const auto at = [&v](std::size_t i) { return static_cast<double>((*v)[i]); };
    const auto tenthsAt = [&v](std::size_t i) { return tenths((*v)[i]); };
    CaretParallelStatus status;
    status.Exists = (*v)[0] == 1;
    // The mode as "MOD" gives it, in one digit here.
    status.Mode = DecodeCaretMode(CaretFields{std::string(fields[1].size() == 1 ? "0" : "") + fields[1]})
                      .value_or(InverterMode::Unknown);
    status.FaultCode = static_cast<int>((*v)[2]);
    status.GridVoltageV = tenthsAt(3);
    status.GridFrequencyHz = tenthsAt(4);
    status.OutputVoltageV = tenthsAt(5);
    status.OutputFrequencyHz = tenthsAt(6);
    status.OutputApparentPowerVa = at(7);
    status.OutputActivePowerW = at(8);
    status.SystemOutputApparentPowerVa = at(9);
    status.SystemOutputActivePowerW = at(10);
    status.LoadPercent = at(11);
    status.SystemLoadPercent = at(12);
    status.BatteryVoltageV = tenthsAt(13);
    status.DischargeCurrentA = at(14);
    status.ChargingCurrentA = at(15);
    status.SystemChargingCurrentA = at(16);
    status.BatteryCapacityPercent = at(17);
    status.Pv1PowerW = at(18);
    status.Pv2PowerW = at(19);
    status.Pv1VoltageV = tenthsAt(20);
    status.Pv2VoltageV = tenthsAt(21);
    status.Mppt1State = static_cast<int>((*v)[22]);
    status.Mppt2State = static_cast<int>((*v)[23]);
    // Only exactly 1 counts as connected here, where the "GS" decoder accepts any non-zero value.
    status.LoadConnected = (*v)[24] == 1;
    status.BatteryDirection = static_cast<int>((*v)[25]);
    status.ConverterDirection = static_cast<int>((*v)[26]);
    status.LineDirection = static_cast<int>((*v)[27]);
    status.HighestTemperatureC = at(28);
    return status;
}

std::optional<CaretFaultStatus> DecodeCaretFaultStatus(const CaretFields& fields)
{
    if (fields.empty() || fields[0].size() != 2 || !plainDigits(fields[0]))
        return std::nullopt;
    CaretFaultStatus status{.FaultCode = static_cast<int>(numberOf(fields[0])), .Flags = {}};
    for (std::size_t i = 1; i < fields.size(); ++i) {
        // Each flag must be exactly "0" or "1". The number of flags is not fixed, so replies with
        // 16 or 17 flags both decode.
        if (fields[i] != "0" && fields[i] != "1")
            return std::nullopt;
        status.Flags.push_back(fields[i] == "1");
    }
    return status;
}

std::optional<std::int64_t> DecodeCaretEnergy(const CaretFields& fields)
{
    // For example, "00012345" gives 12345; a field of any other length gives none.
    if (fields.size() != 1 || fields[0].size() != kEnergyDigits || !plainDigits(fields[0]))
        return std::nullopt;
    return numberOf(fields[0]);
}

std::optional<std::vector<int>> DecodeCaretCurrentSteps(const CaretFields& fields)
{
    // Every field must be digits. A reply split at commas always has at least one field, so an
    // empty reply fails as one empty field. Each step fits an int because a field holds nine
    // digits at most.
    const auto n = wholeNumbers(fields, fields.size());
    if (!n || n->empty())
        return std::nullopt;
    return std::vector<int>(n->begin(), n->end());
}

} // namespace quorvane
