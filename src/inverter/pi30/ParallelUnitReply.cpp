/*
 * Decodes one parallel unit's "QPGSn" reply into a ParallelUnitReading on an all-or-nothing basis.
 * The payload is split into fields and must have at least 27. Each field the reading uses is
 * validated before it is stored, so one bad field discards the whole reply. Plain numeric fields
 * go through the member-pointer table kNumberFields. The flag, serial number, mode letter,
 * two-digit codes and eight-bit status are checked by their own helpers. Fields 28 and 29, the
 * second PV input, are read only when the reply has them.
 */
#include "inverter/pi30/Replies.h"

#include "core/NumberText.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/MainValuesReply.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace quorvane {

namespace {

// Replies shorter than this are rejected; 29 fields means the second PV input is present.
constexpr std::size_t kBaseFields = 27;
constexpr std::size_t kWithSecondPvFields = 29;

// The fields read as numbers (1-based, as the unit numbers them) and where each goes.
constexpr std::array<std::pair<std::size_t, double ParallelUnitReading::*>, 20> kNumberFields = {{
    {5, &ParallelUnitReading::LineVoltageV},
    {6, &ParallelUnitReading::LineFrequencyHz},
    {7, &ParallelUnitReading::OutputVoltageV},
    {8, &ParallelUnitReading::OutputFrequencyHz},
    {9, &ParallelUnitReading::OutputApparentPowerVa},
    {10, &ParallelUnitReading::OutputActivePowerW},
    {11, &ParallelUnitReading::LoadPercent},
    {12, &ParallelUnitReading::BatteryVoltageV},
    {13, &ParallelUnitReading::ChargingCurrentA},
    {14, &ParallelUnitReading::BatteryCapacityPercent},
    {15, &ParallelUnitReading::PvInputVoltageV},
    {16, &ParallelUnitReading::SystemChargingCurrentA},
    {17, &ParallelUnitReading::SystemOutputApparentPowerVa},
    {18, &ParallelUnitReading::SystemOutputActivePowerW},
    {19, &ParallelUnitReading::SystemLoadPercent},
    {23, &ParallelUnitReading::MaxChargingCurrentA},
    {24, &ParallelUnitReading::MaxChargingCurrentLimitA},
    {25, &ParallelUnitReading::MaxLineChargingCurrentA},
    {26, &ParallelUnitReading::PvInputCurrentA},
    {27, &ParallelUnitReading::DischargeCurrentA},
}};
// Fields 1 to 4 (flag, serial number, mode letter, fault code), 20 (status bits), 21 and 22
// (codes) are read on their own.

bool allDigits(std::string_view text)
{
    // An empty text is rejected here, so codeOf never passes an empty string to ParseNumber.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> codeOf(std::string_view text)
{
    // Only one or two digits pass: "05" gives 5, while "123" or "5a" give none.
    if (!allDigits(text) || text.size() > 2)
        return std::nullopt;
    return static_cast<int>(*ParseNumber(text));
}

// Field 20, first character bit 7: controller, line charging, solar charging, the battery's
// two bits, line lost, load on, settings changed.
std::optional<ParallelUnitStatus> statusOf(std::string_view bits)
{
    // The status must be exactly eight characters of '0' or '1'. For example, "10100110" gives:
    // controller ok, no line charging, solar charging, battery "00" normal, line lost, load on,
    // settings unchanged.
    if (bits.size() != 8 || !std::all_of(bits.begin(), bits.end(), [](char c) { return c == '0' || c == '1'; }))
        return std::nullopt;
    ParallelUnitStatus status;
    status.ChargeControllerOk = bits[0] == '1';
    status.ChargingFromLine = bits[1] == '1';
    status.ChargingFromSolar = bits[2] == '1';
    const std::string_view battery = bits.substr(3, 2);
    // "11" is the only two-bit value left, and it maps to Unknown.
    status.Battery = battery == "00"   ? BatteryCondition::Normal
                     : battery == "01" ? BatteryCondition::UnderVoltage
                     : battery == "10" ? BatteryCondition::Disconnected
                                       : BatteryCondition::Unknown;
    status.LineLost = bits[5] == '1';
    status.LoadOn = bits[6] == '1';
    status.SettingsChanged = bits[7] == '1';
    return status;
}

} // namespace

std::optional<ParallelUnitReading> DecodeParallelUnit(std::string_view payload)
{
    const auto fields = SplitFields(payload);
    if (fields.size() < kBaseFields)
        return std::nullopt;
    // Field numbers are 1-based, like the table. Indexes up to 27 are covered by the size check
    // above; 28 and 29 are read only after their own size check.
    const auto field = [&fields](std::size_t number) { return fields[number - 1]; };
    ParallelUnitReading unit;
    // The flag must be exactly "0" or "1"; anything else, such as "2", rejects the reply.
    if (field(1) != "0" && field(1) != "1")
        return std::nullopt;
    unit.InParallel = field(1) == "1";
    // The mode must be a single character, but any letter passes: letters ModeOfLetter does not
    // know become InverterMode::Unknown instead of a rejection.
    if (!allDigits(field(2)) || field(3).size() != 1)
        return std::nullopt;
    unit.SerialNumber = std::string(field(2));
    unit.Mode = ModeOfLetter(field(3).front());
    // Every one of the 20 table fields must pass IsPlainNumber; the first one that fails ends the
    // decode, and the partly filled reading is dropped.
    for (const auto& [number, value] : kNumberFields) {
        if (!IsPlainNumber(field(number)))
            return std::nullopt;
        unit.*value = *ParseNumber(field(number));
    }
    // All four checks run before any assignment, so the codes and status are stored only when
    // every one of them is valid.
    const auto fault = codeOf(field(4));
    const auto status = statusOf(field(20));
    const auto outputMode = codeOf(field(21));
    const auto chargerPriority = codeOf(field(22));
    if (!fault || !status || !outputMode || !chargerPriority)
        return std::nullopt;
    unit.FaultCode = *fault;
    unit.Status = *status;
    unit.OutputMode = *outputMode;
    unit.ChargerPriority = *chargerPriority;
    // A 28-field reply is read as the base form with field 28 ignored; fields past 29 are ignored
    // too.
    if (fields.size() >= kWithSecondPvFields) {
        if (!IsPlainNumber(field(28)) || !IsPlainNumber(field(29)))
            return std::nullopt;
        unit.Pv2VoltageV = *ParseNumber(field(28));
        unit.Pv2CurrentA = *ParseNumber(field(29));
    }
    return unit;
}

} // namespace quorvane
