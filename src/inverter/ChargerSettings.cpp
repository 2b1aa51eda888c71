/*
 * Maps each charger setting to its name, value kind and rated-information field through one table
 * indexed by the enumerator, and turns raw values into text for people. SettingValue reads the
 * value in force from RatedInfo and widens integer fields to double. SettingValueText formats a
 * value by its kind: a choice by name, a current in its shortest form, and volts with one decimal
 * when the value lies on the 0.1 V grid.
 */
#include "inverter/ChargerSettings.h"

#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <span>

namespace quorvane {

namespace {

struct Traits {
    std::string_view name;
    SettingKind kind;
    RatedField field;
};

// In the order of ChargerSetting.
constexpr Traits kTraits[] = {
    {"Charger source priority", SettingKind::Choice, RatedField::ChargerPriority},
    {"Maximum charging current", SettingKind::Current, RatedField::MaxCharging},
    {"Maximum utility charging current", SettingKind::Current, RatedField::MaxUtilityCharging},
    {"Re-charge voltage", SettingKind::Voltage, RatedField::Recharge},
    {"Re-discharge voltage", SettingKind::Voltage, RatedField::Redischarge},
    {"Cut-off voltage", SettingKind::Voltage, RatedField::CutOff},
    {"Bulk charging voltage", SettingKind::Voltage, RatedField::Bulk},
    {"Float charging voltage", SettingKind::Voltage, RatedField::Float},
    {"Battery type", SettingKind::Choice, RatedField::BatteryType},
};
// This catches a row that was added or dropped, but not rows that are out of order; traitsOf
// relies on the order as well.
static_assert(std::size(kTraits) == kChargerSettings.size());

// The index is the choice code, so code 1 reads "Solar first"; the order must follow the codes the
// unit reports.
constexpr std::string_view kChargerPriorityNames[] = {"Utility first", "Solar first", "Solar and utility", "Only solar"};
constexpr std::string_view kBatteryTypeNames[] = {"AGM", "Flooded", "User"};

const Traits& traitsOf(ChargerSetting setting)
{
    // There is no bounds check, so `setting` must be one of the nine enumerators.
    return kTraits[static_cast<std::size_t>(setting)];
}

// The shortest text that reads back as the value: "30", "46.05".
std::string shortest(double value)
{
    char buffer[32];
    // to_chars with no format gives the shortest text that reads back exactly: 30.0 gives "30" and
    // 46.05 gives "46.05". Any error gives "?".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("?");
}

std::string choiceText(ChargerSetting setting, double code)
{
    const bool battery = setting == ChargerSetting::BatteryType;
    const std::span<const std::string_view> names = battery ? std::span<const std::string_view>(kBatteryTypeNames)
                                                            : std::span<const std::string_view>(kChargerPriorityNames);
    // Only a whole code in range gets a name. For example, 1.0 reads "Solar first", while a
    // battery type of 5 reads "Type 5", and a priority of 1.5 or -1 reads "Code 1.5" or "Code -1".
    if (code >= 0 && code < static_cast<double>(names.size()) && code == std::trunc(code))
        return std::string(names[static_cast<std::size_t>(code)]);
    return (battery ? "Type " : "Code ") + shortest(code);
}

} // namespace

SettingKind KindOf(ChargerSetting setting)
{
    return traitsOf(setting).kind;
}

std::string_view SettingName(ChargerSetting setting)
{
    return traitsOf(setting).name;
}

std::string_view SettingUnit(ChargerSetting setting)
{
    switch (KindOf(setting)) {
    case SettingKind::Current:
        return "A";
    case SettingKind::Voltage:
        return "V";
    case SettingKind::Choice:
        break;
    }
    // A choice has no unit, so it gets the empty string.
    return "";
}

int ChoiceCount(ChargerSetting setting)
{
    switch (setting) {
    case ChargerSetting::ChargerPriority:
        return static_cast<int>(std::size(kChargerPriorityNames));
    case ChargerSetting::BatteryType:
        return static_cast<int>(std::size(kBatteryTypeNames));
    default:
        // A numeric setting has no codes.
        return 0;
    }
}

RatedField RatedFieldOf(ChargerSetting setting)
{
    return traitsOf(setting).field;
}

std::optional<long> VoltageTenths(double volts)
{
    const double tenths = volts * 10.0;
    // The 1e-6 tolerance absorbs binary error: 46.4 * 10 is 463.99999999999994, which gives 464,
    // while 46.45 * 10 is 464.5, which is off the grid. The 1e9 bound keeps lround within the
    // range of long, and NaN or infinity gives none.
    if (!std::isfinite(tenths) || std::abs(tenths) > 1e9 || std::abs(tenths - std::round(tenths)) > 1e-6)
        return std::nullopt;
    return std::lround(tenths);
}

std::optional<double> SettingValue(ChargerSetting setting, const RatedInfo& rated)
{
    // This turns an integer or enumeration field into a double and leaves a missing field missing.
    const auto number = [](const auto& field) -> std::optional<double> {
        if (!field)
            return std::nullopt;
        return static_cast<double>(*field);
    };
    switch (setting) {
    case ChargerSetting::ChargerPriority:
        return number(rated.ChargerSource);
    case ChargerSetting::MaxChargingCurrent:
        return number(rated.MaxChargingA);
    case ChargerSetting::MaxUtilityChargingCurrent:
        return number(rated.MaxUtilityChargingA);
    case ChargerSetting::RechargeVoltage:
        return rated.RechargeV;
    case ChargerSetting::RedischargeVoltage:
        return rated.RedischargeV;
    case ChargerSetting::CutOffVoltage:
        return rated.CutOffV;
    case ChargerSetting::BulkVoltage:
        return rated.BulkV;
    case ChargerSetting::FloatVoltage:
        return rated.FloatV;
    case ChargerSetting::BatteryType:
        return number(rated.Battery);
    }
    // This is reached only for a value outside the enumerators.
    return std::nullopt;
}

std::string SettingValueText(ChargerSetting setting, double value)
{
    switch (KindOf(setting)) {
    case SettingKind::Choice:
        return choiceText(setting, value);
    case SettingKind::Current:
        return shortest(value) + " A";
    case SettingKind::Voltage:
        break;
    }
    // A re-discharge of 0 means "when the battery is full". It is tested first so that it never
    // shows as "0.0 V".
    if (setting == ChargerSetting::RedischargeVoltage && value == 0.0)
        return "Battery full";
    // A value on the grid gets one decimal, so 46 reads "46.0 V". A value off the grid keeps all
    // its digits, so 46.45 reads "46.45 V" and is not rounded to a value the unit cannot hold.
    return (VoltageTenths(value) ? FormatFixed(value, 1) : shortest(value)) + " V";
}

} // namespace quorvane
