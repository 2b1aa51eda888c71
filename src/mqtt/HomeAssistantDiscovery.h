#pragma once

#include "inverter/InverterEnergy.h"
#include "inverter/RatedInfo.h"
#include "inverter/SettingCheck.h"
#include "inverter/UnitDescription.h"
#include "mqtt/MqttIdentity.h"
#include "mqtt/MqttMessage.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// Home Assistant's MQTT discovery: one retained config message per entity under
// <discovery prefix>/<component>/<device id>/<key>/config, each reading its value from the
// state message and going unavailable with the availability topic. The output priority is a
// select entity with a command topic when the settings allow commands, else a sensor.
// `serialNumber` may be empty (not told yet); the device block names the unit's model and
// firmware as far as `unit` holds them.
[[nodiscard]] std::vector<MqttMessage> DiscoveryMessages(const MqttIdentity& identity, const MqttSettings& settings,
                                                         const std::string& serialNumber, const UnitDescription& unit);

// A parallel system's devices: one per unit (named by its serial number, its values from its
// own state topic, unavailable while it does not answer) by way of the system's device, which
// carries the system's totals from the state message. Nothing for a single unit.
[[nodiscard]] std::vector<MqttMessage> ParallelSystemDiscovery(const MqttIdentity& identity,
                                                               const MqttSettings& settings,
                                                               const std::vector<std::string>& serialNumbers);
// Empty retained messages on the discovery topics of the units with `serialNumbers`, and of the
// system's device when `system` is set.
[[nodiscard]] std::vector<MqttMessage> ParallelSystemWithdrawals(const MqttIdentity& identity,
                                                                 const MqttSettings& settings,
                                                                 const std::vector<std::string>& serialNumbers,
                                                                 bool system);

// The energy counters a unit keeps itself, as sensors (kWh, total_increasing) of the same
// device, for the keys in `kept` (EnergyCounterKeys). DiscoveryWithdrawals takes them away.
[[nodiscard]] std::vector<MqttMessage> EnergyCounterDiscovery(const MqttIdentity& identity, const MqttSettings& settings,
                                                              const std::string& serialNumber,
                                                              const UnitDescription& unit,
                                                              const std::vector<std::string>& kept);
// The state message's keys of the counters `counters` holds, in a fixed order.
[[nodiscard]] std::vector<std::string> EnergyCounterKeys(const InverterEnergy& counters);

// With the settings' AllowCommands, the charger and battery settings a broker client may change
// (kRemoteChargerSettings), each as an entity of the inverter's device with its command topic
// and its state the value in force: the charger priority a select of its ids, a charging
// current a select of the steps the unit lists, a voltage a number in the range for the unit's
// battery (the re-discharge voltage from 0, "when the battery is full"), in steps of 0.1 V.
// An entity whose choices are not known yet (no rated information, no steps listed), and every
// one without AllowCommands, gets an empty retained config instead: none is left behind.
[[nodiscard]] std::vector<MqttMessage> SettingEntities(const MqttIdentity& identity, const MqttSettings& settings,
                                                       const std::string& serialNumber, const UnitDescription& unit,
                                                       const std::optional<RatedInfo>& rated,
                                                       const std::optional<CurrentSteps>& steps);

// Empty retained messages on every discovery topic of `identity` (both forms of the priority
// entity among them): the broker forgets the configs and Home Assistant removes the entities.
[[nodiscard]] std::vector<MqttMessage> DiscoveryWithdrawals(const MqttIdentity& identity, const MqttSettings& settings);

} // namespace quorvane
