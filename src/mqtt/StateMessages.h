#pragma once

#include "face/CoreEvent.h"
#include "face/CoreState.h"
#include "face/StateAndJson.h"
#include "inverter/ChargerSettings.h"
#include "inverter/InverterStates.h"
#include "mqtt/MqttIdentity.h"
#include "mqtt/MqttMessage.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The state as the status API gives it, on <prefix>/state, retained when the settings say so.
[[nodiscard]] MqttMessage StateMessage(const MqttIdentity& identity, const MqttSettings& settings, const CoreState& state);
// The same with the JSON the core already made.
[[nodiscard]] MqttMessage StateMessage(const MqttIdentity& identity, const MqttSettings& settings,
                                       const StateAndJson& state);

// Each unit of a parallel system on <prefix>/unit/<serial number>/state, as the state lists it
// under "units"; retained when the settings say so. None for a single unit.
[[nodiscard]] std::vector<MqttMessage> UnitStateMessages(const MqttIdentity& identity, const MqttSettings& settings,
                                                         const CoreState& state);

// An event on <prefix>/event, never retained: {"event": "<name>", "time": "<ISO 8601>"}.
[[nodiscard]] MqttMessage EventMessage(const MqttIdentity& identity, const CoreEvent& event);

// "online" or "offline" on <prefix>/availability, retained; "offline" is also the will.
[[nodiscard]] MqttMessage AvailabilityMessage(const MqttIdentity& identity, bool online);

// Whether `now` is worth a state message after `published`: a new accepted reading, a reading
// that failed (the readings are no longer current), or a change of what a reading does not
// bring (the link, the mode, the output priority). Poll
// counters alone are not: they move at every request, good or bad.
[[nodiscard]] bool StateWorthPublishing(const CoreState* published, const CoreState& now);
[[nodiscard]] inline bool StateWorthPublishing(const std::optional<CoreState>& published, const CoreState& now)
{
    return StateWorthPublishing(published ? &*published : nullptr, now);
}

// The output source priority a command message asks for: "utility_first", "solar_first" or
// "sbu" (blanks around it and letter case do not matter).
[[nodiscard]] std::optional<OutputPriority> PriorityFromCommand(std::string_view payload);

// The charger and battery settings a broker client may change (the battery type is not one of
// them), each by its key in the state's "charger_settings".
inline constexpr std::array<ChargerSetting, 8> kRemoteChargerSettings = {
    ChargerSetting::ChargerPriority,   ChargerSetting::MaxChargingCurrent, ChargerSetting::MaxUtilityChargingCurrent,
    ChargerSetting::BulkVoltage,       ChargerSetting::FloatVoltage,       ChargerSetting::CutOffVoltage,
    ChargerSetting::RechargeVoltage,   ChargerSetting::RedischargeVoltage,
};
// The value a command's payload asks for `setting`: a charger priority by its id
// ("solar_first"), a current or a voltage as a plain number ("30", "54.5"); none for anything
// else. Whether the unit takes it is the core's check.
[[nodiscard]] std::optional<double> SettingValueFromCommand(ChargerSetting setting, std::string_view payload);
// What the payload should have been, for the memo: "a charger priority (utility_first, ...)".
[[nodiscard]] std::string ExpectedCommandPayload(ChargerSetting setting);

} // namespace quorvane
