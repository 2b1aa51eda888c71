#pragma once

#include "inverter/RatedInfo.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The charger and battery settings a unit takes by command, whatever its protocol family; each
// family's driver has its own commands for them, and the rated information shows what is in
// force.
enum class ChargerSetting {
    ChargerPriority,           // a choice of four
    MaxChargingCurrent,        // amperes
    MaxUtilityChargingCurrent, // amperes
    RechargeVoltage,           // volts
    RedischargeVoltage,        // volts, 0: when the battery is full
    CutOffVoltage,             // volts
    BulkVoltage,               // volts
    FloatVoltage,              // volts
    BatteryType,               // a choice of three
};

inline constexpr std::array<ChargerSetting, 9> kChargerSettings = {
    ChargerSetting::ChargerPriority, ChargerSetting::MaxChargingCurrent,
    ChargerSetting::MaxUtilityChargingCurrent, ChargerSetting::RechargeVoltage,
    ChargerSetting::RedischargeVoltage, ChargerSetting::CutOffVoltage,
    ChargerSetting::BulkVoltage, ChargerSetting::FloatVoltage, ChargerSetting::BatteryType,
};

// What a setting's value is: a choice among codes (0 .. ChoiceCount - 1), a whole number of
// amperes, or volts in steps of 0.1 V.
enum class SettingKind { Choice, Current, Voltage };

[[nodiscard]] SettingKind KindOf(ChargerSetting setting);
// For people: "Maximum charging current".
[[nodiscard]] std::string_view SettingName(ChargerSetting setting);
// "A", "V", or empty for a choice.
[[nodiscard]] std::string_view SettingUnit(ChargerSetting setting);
// How many codes a choice has (4 charger priorities, 3 battery types); 0 for a number.
[[nodiscard]] int ChoiceCount(ChargerSetting setting);
// Where the rated information reports the setting.
[[nodiscard]] RatedField RatedFieldOf(ChargerSetting setting);
// Volts as whole tenths (46.4 -> 464); none for a value off the 0.1 V grid (46.45) or no
// number at all.
[[nodiscard]] std::optional<long> VoltageTenths(double volts);

// The value in force, as the rated information reports it; none when the unit did not say.
[[nodiscard]] std::optional<double> SettingValue(ChargerSetting setting, const RatedInfo& rated);
// The value for people: "30 A", "46.0 V", "Battery full" (re-discharge 0), "Solar first",
// "AGM", "Type 5" (a unit's own battery type).
[[nodiscard]] std::string SettingValueText(ChargerSetting setting, double value);

} // namespace quorvane
