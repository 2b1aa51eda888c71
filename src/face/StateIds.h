/*
 * Maps the core's state enums and the charger-setting kinds to fixed lower-case ids for JSON,
 * topics and metric labels. Each function is a switch with one case per enumerator and a final
 * "unknown" for any value the switch does not list, such as an integer cast into the enum.
 * StateJson.cpp writes these ids as the values and keys of the status and event JSON, so renaming
 * an id changes what every integration receives. The ids are kept apart from the wording shown to
 * people, which can change freely.
 */
#pragma once

#include "face/CoreState.h"
#include "inverter/ChargerSettings.h"

#include <array>

namespace quorvane {

// Stable lower-case identifiers of the states, for integrations (JSON values, metric labels,
// topics). They never change with the wording shown to people and are not meant to be shown.

[[nodiscard]] constexpr const char* IdOf(InverterMode mode)
{
    // A value outside the listed enumerators ends at the "unknown" after the switch, the same id
    // that InverterMode::Unknown gets, so a reader cannot tell the two apart.
    switch (mode) {
    case InverterMode::Unknown:
        return "unknown";
    case InverterMode::PowerOn:
        return "power_on";
    case InverterMode::StandBy:
        return "standby";
    case InverterMode::Line:
        return "line";
    case InverterMode::Battery:
        return "battery";
    case InverterMode::Fault:
        return "fault";
    case InverterMode::PowerSaving:
        return "power_saving";
    case InverterMode::Test:
        return "test";
    }
    return "unknown";
}

[[nodiscard]] constexpr const char* IdOf(ChargeState charge)
{
    switch (charge) {
    case ChargeState::NotUsed:
        return "not_used";
    case ChargeState::StandBy:
        return "standby";
    case ChargeState::Solar:
        return "solar";
    case ChargeState::Line:
        return "line";
    case ChargeState::LineAndSolar:
        return "line_and_solar";
    case ChargeState::Discharging:
        return "discharging";
    case ChargeState::Test:
        return "test";
    }
    return "unknown";
}

// The same mapping for the load source, where two enumerators share one id.
[[nodiscard]] constexpr const char* IdOf(LoadSource source)
{
    switch (source) {
    case LoadSource::Unknown:
        return "unknown";
    case LoadSource::Battery:
        return "battery";
    case LoadSource::BatteryAndSolar:
        return "battery_and_solar";
    case LoadSource::Line:
    // LineFallback falls through to Line, so integrations see "line" for both and never the
    // fallback distinction.
    case LoadSource::LineFallback:
        return "line";
    case LoadSource::Solar:
        return "solar";
    case LoadSource::Test:
        return "test";
    }
    return "unknown";
}

// OutputPriority has no enumerator of its own for an unknown value, so "unknown" here comes only
// from a value outside the three listed.
[[nodiscard]] constexpr const char* IdOf(OutputPriority priority)
{
    switch (priority) {
    case OutputPriority::UtilityFirst:
        return "utility_first";
    case OutputPriority::SolarFirst:
        return "solar_first";
    case OutputPriority::SBU:
        return "sbu";
    }
    return "unknown";
}

[[nodiscard]] constexpr const char* IdOf(ChargerPriority priority)
{
    switch (priority) {
    case ChargerPriority::UtilityFirst:
        return "utility_first";
    case ChargerPriority::SolarFirst:
        return "solar_first";
    case ChargerPriority::SolarAndUtility:
        return "solar_and_utility";
    case ChargerPriority::OnlySolar:
        return "only_solar";
    }
    return "unknown";
}

// Every charger priority, in the order of their codes.
inline constexpr std::array<ChargerPriority, 4> kChargerPriorities = {
    ChargerPriority::UtilityFirst, ChargerPriority::SolarFirst, ChargerPriority::SolarAndUtility,
    ChargerPriority::OnlySolar};

// The value of the status JSON's "link" key.
[[nodiscard]] constexpr const char* IdOf(LinkPhase phase)
{
    switch (phase) {
    case LinkPhase::Disconnected:
        return "disconnected";
    case LinkPhase::Connecting:
        return "connecting";
    case LinkPhase::Connected:
        return "connected";
    case LinkPhase::TestMode:
        return "test_mode";
    }
    return "unknown";
}

// The key of a charger or battery setting in the status JSON's "charger_settings", and of its
// command topic on a broker.
[[nodiscard]] constexpr const char* KeyOf(ChargerSetting setting)
{
    // Keys carry their unit as a suffix (_a, _v) where the value is a number; the charger priority
    // and battery type have none, because their values are ids.
    switch (setting) {
    case ChargerSetting::ChargerPriority:
        return "charger_priority";
    case ChargerSetting::MaxChargingCurrent:
        return "max_charging_current_a";
    case ChargerSetting::MaxUtilityChargingCurrent:
        return "max_utility_charging_current_a";
    case ChargerSetting::RechargeVoltage:
        return "recharge_voltage_v";
    case ChargerSetting::RedischargeVoltage:
        return "redischarge_voltage_v";
    case ChargerSetting::CutOffVoltage:
        return "cutoff_voltage_v";
    case ChargerSetting::BulkVoltage:
        return "bulk_voltage_v";
    case ChargerSetting::FloatVoltage:
        return "float_voltage_v";
    case ChargerSetting::BatteryType:
        return "battery_type";
    }
    return "unknown";
}

} // namespace quorvane
