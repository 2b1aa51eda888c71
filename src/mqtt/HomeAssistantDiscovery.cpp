/*
 * Builds the retained MQTT messages that announce this program's entities to Home Assistant by
 * discovery, and the empty retained messages that withdraw them. Each config is a JSON object:
 * entityConfig sets the shared ids, state topic, availability, device block and origin,
 * sensorConfig adds the value template, unit and classes, and retainedConfig wraps it at QoS 1,
 * retained. The inverter's own device gets fixed sensors, the counters it reports and its charger
 * settings; a parallel system gets a system device and one device per unit linked through
 * via_device. Each publishing function has a withdrawing one built from the same tables and topic
 * functions, so a key added to a table is withdrawn as well.
 */
#include "mqtt/HomeAssistantDiscovery.h"

#include "face/StateIds.h"
#include "mqtt/StateMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <array>

namespace quorvane {

namespace {

// What an entity's availability follows. The program's own availability (with its will) for
// every entity; what the inverter reports goes unavailable too while there is no current
// reading of it, rather than showing the last one kept as if it were measured now.
enum class Availability { Program, ProgramAndReading };

// One table row per sensor; a row that gives five values leaves availability at ProgramAndReading,
// so only rows naming kProgramsOwn follow the program alone.
struct SensorEntity {
    // Also the last segment of the config topic, the end of the unique id and the field read by
    // the value template, so it must be unique within its device and component.
    const char* key; // the state message's key
    const char* name;
    const char* unit;         // nullptr: none
    const char* deviceClass;  // nullptr: none
    const char* stateClass;   // nullptr: none
    Availability availability = Availability::ProgramAndReading;
};

// The energy counters are the program's own (integrated from the readings, kept across a link
// that is down), so they stay available with the program, as does the link's state.
constexpr Availability kProgramsOwn = Availability::Program;

// The energy counters are total_increasing: the day's counters fall to zero at midnight, which
// Home Assistant takes as the start of a new cycle, never as a negative amount.
constexpr std::array<SensorEntity, 26> kSensors = {{
    {"ac_voltage_v", "AC voltage", "V", "voltage", "measurement"},
    {"ac_frequency_hz", "AC frequency", "Hz", "frequency", "measurement"},
    {"pv_input_voltage_v", "PV input voltage", "V", "voltage", "measurement"},
    {"pv_input_current_a", "PV input current", "A", "current", "measurement"},
    {"battery_voltage_v", "Battery voltage", "V", "voltage", "measurement"},
    {"scc_battery_voltage_v", "SCC battery voltage", "V", "voltage", "measurement"},
    {"battery_capacity_percent", "Battery capacity", "%", "battery", "measurement"},
    {"charging_current_a", "Battery charging current", "A", "current", "measurement"},
    {"discharge_current_a", "Battery discharge current", "A", "current", "measurement"},
    {"output_voltage_v", "Output voltage", "V", "voltage", "measurement"},
    {"output_frequency_hz", "Output frequency", "Hz", "frequency", "measurement"},
    {"output_apparent_power_va", "Output apparent power", "VA", "apparent_power", "measurement"},
    {"output_active_power_w", "Output active power", "W", "power", "measurement"},
    {"load_percent", "Load", "%", nullptr, "measurement"},
    {"heat_sink_temperature_c", "Heat sink temperature", "°C", "temperature", "measurement"},
    {"bus_voltage_v", "Bus voltage", "V", "voltage", "measurement"},
    {"solar_power_w", "Solar power", "W", "power", "measurement"},
    {"solar_energy_today_kwh", "Solar energy today", "kWh", "energy", "total_increasing", kProgramsOwn},
    {"line_energy_today_kwh", "Line energy today", "kWh", "energy", "total_increasing", kProgramsOwn},
    {"line_apparent_energy_today_kvah", "Line apparent energy today", "kVAh", nullptr, "total_increasing", kProgramsOwn},
    {"solar_energy_total_kwh", "Solar energy total", "kWh", "energy", "total_increasing", kProgramsOwn},
    {"line_energy_total_kwh", "Line energy total", "kWh", "energy", "total_increasing", kProgramsOwn},
    {"mode", "Mode", nullptr, nullptr, nullptr},
    {"charge_state", "Charge state", nullptr, nullptr, nullptr},
    {"load_source", "Load source", nullptr, nullptr, nullptr},
    {"link", "Inverter link", nullptr, nullptr, nullptr, kProgramsOwn},
}};

// The counters a unit keeps itself (only for a unit that reports them), in the order of
// EnergyCounterKeys. The year's, month's and day's start again from zero, as the program's own
// day counters do.
constexpr std::array<SensorEntity, 5> kCounterSensors = {{
    {"inverter_energy_total_kwh", "Inverter PV energy total", "kWh", "energy", "total_increasing"},
    {"inverter_energy_year_kwh", "Inverter PV energy this year", "kWh", "energy", "total_increasing"},
    {"inverter_energy_month_kwh", "Inverter PV energy this month", "kWh", "energy", "total_increasing"},
    {"inverter_energy_today_kwh", "Inverter PV energy today", "kWh", "energy", "total_increasing"},
    {"inverter_output_energy_total_kwh", "Inverter output energy total", "kWh", "energy", "total_increasing"},
}};

// The active warnings and faults as one sensor: their texts, or "none".
constexpr const char* kWarningsKey = "warnings";
constexpr const char* kWarningsName = "Warnings and faults";

// The same key is published as a select when commands are allowed and as a sensor otherwise; the
// two topics differ only in the component.
constexpr const char* kPriorityKey = "output_priority";
constexpr const char* kPriorityName = "Output source priority";

// <DiscoveryPrefix>/<component>/<DeviceId>/<key>/config, so the key mode as a sensor is
// <DiscoveryPrefix>/sensor/<DeviceId>/mode/config. Only the inverter's own device uses it.
std::string configTopic(const MqttSettings& settings, const MqttIdentity& identity, const char* component,
                        const char* key)
{
    return settings.DiscoveryPrefix + "/" + component + "/" + identity.DeviceId + "/" + key + "/config";
}

// One identifier, quorvane_<DeviceId>, ties every entity of the inverter to one device; an empty
// serial number is left out like the other fields.
QJsonObject deviceBlock(const MqttIdentity& identity, const std::string& serialNumber, const UnitDescription& unit)
{
    QJsonObject device;
    device["identifiers"] = QJsonArray{QString::fromStdString("quorvane_" + identity.DeviceId)};
    device["name"] = QString::fromStdString("Inverter " + identity.DeviceId);
    // Only what the unit told: a unit that refuses a query has no such field.
    for (const auto& [key, value] : {std::pair{"serial_number", &serialNumber}, std::pair{"model", &unit.ModelName},
                                     std::pair{"model_id", &unit.ModelNumber},
                                     std::pair{"sw_version", &unit.FirmwareVersion}}) {
        if (!value->empty())
            device[key] = QString::fromStdString(*value);
    }
    return device;
}

// The program that publishes the configs, as Home Assistant lists it.
QJsonObject origin()
{
    // Added to every config through entityConfig.
    return QJsonObject{{"name", "Quorvane"}, {"sw_version", QUORVANE_VERSION_TEXT}};
}

// The state message says whether its readings are current: the inverter connected (or the
// test mode) and its latest main-values reading accepted (ReadingIsCurrent).
constexpr const char* kReadingAvailableTemplate =
    "{{ 'online' if value_json.values_valid and value_json.link in ['connected', 'test_mode'] else 'offline' }}";

// What every entity shares: its ids under its device's, where its value comes from, and its
// availability: the program's alone, or the program's and `availableTemplate` on the state topic.
QJsonObject entityConfig(const MqttIdentity& identity, const QJsonObject& device, const std::string& deviceId,
                         const char* key, const char* name, const std::string& stateTopic,
                         Availability availability, const char* availableTemplate)
{
    // unique_id and object_id are the same text, quorvane_<deviceId>_<key>, which is why a system
    // sensor and a unit sensor may share a key: their device ids differ.
    QJsonObject config;
    config["name"] = name;
    config["unique_id"] = QString::fromStdString("quorvane_" + deviceId + "_" + key);
    config["object_id"] = QString::fromStdString("quorvane_" + deviceId + "_" + key);
    config["state_topic"] = QString::fromStdString(stateTopic);
    // Program: the single availability topic. Otherwise a list of two with availability_mode all,
    // so the entity is available only when the program's topic is online and the template on the
    // state topic also yields online.
    if (availability == Availability::Program) {
        config["availability_topic"] = QString::fromStdString(identity.AvailabilityTopic());
    } else {
        config["availability"] = QJsonArray{
            QJsonObject{{"topic", QString::fromStdString(identity.AvailabilityTopic())}},
            QJsonObject{{"topic", QString::fromStdString(stateTopic)}, {"value_template", availableTemplate}},
        };
        config["availability_mode"] = "all";
    }
    config["device"] = device;
    config["origin"] = origin();
    return config;
}

// An entity of the inverter's own device, from the state message.
QJsonObject entityBase(const MqttIdentity& identity, const QJsonObject& device, const char* key, const char* name,
                       Availability availability = Availability::ProgramAndReading)
{
    // Always the inverter's device id and main state topic, with kReadingAvailableTemplate for the
    // reading part.
    return entityConfig(identity, device, identity.DeviceId, key, name, identity.StateTopic(), availability,
                        kReadingAvailableTemplate);
}

// Compact JSON at QoS 1 and retained, so the broker hands the config again to any later
// subscriber.
MqttMessage retainedConfig(std::string topic, const QJsonObject& config)
{
    return {.Topic = std::move(topic),
            .Payload = QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString(),
            .Qos = 1,
            .Retain = true};
}

// What each unit of a parallel system shows, from its own state topic.
constexpr std::array<SensorEntity, 17> kUnitSensors = {{
    {"output_active_power_w", "Output active power", "W", "power", "measurement"},
    {"output_apparent_power_va", "Output apparent power", "VA", "apparent_power", "measurement"},
    {"load_percent", "Load", "%", nullptr, "measurement"},
    {"grid_voltage_v", "Grid voltage", "V", "voltage", "measurement"},
    {"output_voltage_v", "Output voltage", "V", "voltage", "measurement"},
    {"battery_voltage_v", "Battery voltage", "V", "voltage", "measurement"},
    {"battery_capacity_percent", "Battery capacity", "%", "battery", "measurement"},
    {"charging_current_a", "Battery charging current", "A", "current", "measurement"},
    {"discharge_current_a", "Battery discharge current", "A", "current", "measurement"},
    {"pv_input_voltage_v", "PV input voltage", "V", "voltage", "measurement"},
    {"pv_input_power_w", "PV input power", "W", "power", "measurement"},
    {"mode", "Mode", nullptr, nullptr, nullptr},
    {"fault_code", "Fault code", nullptr, nullptr, nullptr},
    // The program's own counters, like the inverter's: kept while the unit is away.
    {"pv_energy_today_kwh", "PV energy today", "kWh", "energy", "total_increasing", kProgramsOwn},
    {"pv_energy_total_kwh", "PV energy total", "kWh", "energy", "total_increasing", kProgramsOwn},
    {"output_energy_today_kwh", "Output energy today", "kWh", "energy", "total_increasing", kProgramsOwn},
    {"output_energy_total_kwh", "Output energy total", "kWh", "energy", "total_increasing", kProgramsOwn},
}};

// The system's totals, from the state message's "system".
constexpr std::array<SensorEntity, 6> kSystemSensors = {{
    {"output_active_power_w", "Output active power", "W", "power", "measurement"},
    {"output_apparent_power_va", "Output apparent power", "VA", "apparent_power", "measurement"},
    {"load_percent", "Load", "%", nullptr, "measurement"},
    {"charging_current_a", "Battery charging current", "A", "current", "measurement"},
    {"pv_input_power_w", "PV input power", "W", "power", "measurement"},
    {"units", "Units", nullptr, nullptr, "measurement", kProgramsOwn},
}};

// The quorvane_ prefix is added later, in the identifier and in the unique ids.
std::string systemDeviceId(const MqttIdentity& identity)
{
    return identity.DeviceId + "_system";
}

// The serial number becomes part of the device id and of the topic path: one device per serial.
std::string unitDeviceId(const MqttIdentity& identity, const std::string& serialNumber)
{
    return identity.DeviceId + "_unit_" + serialNumber;
}

// Like configTopic, but for a given device id and always the sensor component, as the system and
// unit devices have only sensors.
std::string deviceConfigTopic(const MqttSettings& settings, const std::string& deviceId, const char* key)
{
    return settings.DiscoveryPrefix + "/sensor/" + deviceId + "/" + key + "/config";
}

// A sensor: an entity with its value, unit and classes.
QJsonObject sensorConfig(const MqttIdentity& identity, const QJsonObject& device, const std::string& deviceId,
                           const SensorEntity& sensor, const std::string& stateTopic, const QString& valueTemplate,
                           const char* availableTemplate)
{
    // Unit and both classes are left out when the row holds nullptr, so text sensors such as mode
    // carry none.
    QJsonObject config = entityConfig(identity, device, deviceId, sensor.key, sensor.name, stateTopic,
                                      sensor.availability, availableTemplate);
    config["value_template"] = valueTemplate;
    if (sensor.unit != nullptr)
        config["unit_of_measurement"] = sensor.unit;
    if (sensor.deviceClass != nullptr)
        config["device_class"] = sensor.deviceClass;
    if (sensor.stateClass != nullptr)
        config["state_class"] = sensor.stateClass;
    return config;
}

} // namespace

std::vector<MqttMessage> ParallelSystemDiscovery(const MqttIdentity& identity, const MqttSettings& settings,
                                                 const std::vector<std::string>& serialNumbers)
{
    std::vector<MqttMessage> messages;
    // No units, no messages: the system device is announced only with at least one unit.
    if (serialNumbers.empty())
        return messages;
    const std::string systemId = systemDeviceId(identity);
    const QString systemIdentifier = QString::fromStdString("quorvane_" + systemId);
    QJsonObject system;
    system["identifiers"] = QJsonArray{systemIdentifier};
    system["name"] = QString::fromStdString("Parallel system " + identity.DeviceId);
    for (const SensorEntity& sensor : kSystemSensors) {
        // Each system sensor reads value_json.system.<key>; QString::arg fills both %1, and the
        // template gives unknown when the state has no system object or the value is null.
        const QString value =
            QString("{{ value_json.system.%1 if value_json.system is defined and value_json.system.%1 is not none "
                    "else 'unknown' }}")
                .arg(sensor.key);
        messages.push_back(retainedConfig(deviceConfigTopic(settings, systemId, sensor.key),
                                          sensorConfig(identity, system, systemId, sensor, identity.StateTopic(),
                                                         value, kReadingAvailableTemplate)));
    }
    // Six system configs plus seventeen per unit: two units give 6 + 2 × 17 = 40 messages.
    for (const std::string& serial : serialNumbers) {
        const std::string unitId = unitDeviceId(identity, serial);
        QJsonObject device;
        device["identifiers"] = QJsonArray{QString::fromStdString("quorvane_" + unitId)};
        device["name"] = QString::fromStdString("Parallel unit " + serial);
        device["serial_number"] = QString::fromStdString(serial);
        // via_device names the system's identifier, so each unit device hangs under the system
        // device.
        device["via_device"] = systemIdentifier;
        for (const SensorEntity& sensor : kUnitSensors) {
            // Unit values are read plainly from the unit's own state topic, without the unknown
            // fallback the other templates carry.
            const QString value = QString("{{ value_json.%1 }}").arg(sensor.key);
            // A unit's availability is the program's and the fresh flag on its own state topic,
            // except the program's counters, which follow the program alone.
            messages.push_back(retainedConfig(
                deviceConfigTopic(settings, unitId, sensor.key),
                sensorConfig(identity, device, unitId, sensor, identity.UnitStateTopic(serial), value,
                               "{{ 'online' if value_json.fresh else 'offline' }}")));
        }
    }
    return messages;
}

// The same topics as ParallelSystemDiscovery for the serials given; the system device's six
// configs go only when `system` is true, so units can leave while the system device stays.
std::vector<MqttMessage> ParallelSystemWithdrawals(const MqttIdentity& identity, const MqttSettings& settings,
                                                   const std::vector<std::string>& serialNumbers, bool system)
{
    std::vector<MqttMessage> messages;
    for (const std::string& serial : serialNumbers) {
        for (const SensorEntity& sensor : kUnitSensors)
            messages.push_back(
                RetainedRemoval(deviceConfigTopic(settings, unitDeviceId(identity, serial), sensor.key)));
    }
    if (system) {
        for (const SensorEntity& sensor : kSystemSensors)
            messages.push_back(RetainedRemoval(deviceConfigTopic(settings, systemDeviceId(identity), sensor.key)));
    }
    return messages;
}

std::vector<MqttMessage> DiscoveryMessages(const MqttIdentity& identity, const MqttSettings& settings,
                                           const std::string& serialNumber, const UnitDescription& unit)
{
    const QJsonObject device = deviceBlock(identity, serialNumber, unit);
    std::vector<MqttMessage> messages;
    // 26 sensors, then the warnings and the two priority messages: 29 messages in all.
    for (const SensorEntity& sensor : kSensors) {
        // The states are null until first known; Home Assistant then shows "unknown".
        const QString value = QString("{{ value_json.%1 if value_json.%1 is not none else 'unknown' }}").arg(sensor.key);
        messages.push_back(retainedConfig(configTopic(settings, identity, "sensor", sensor.key),
                                          sensorConfig(identity, device, identity.DeviceId, sensor,
                                                       identity.StateTopic(), value, kReadingAvailableTemplate)));
    }

    // Warnings have no sensor row: the state joins each warning's text, and
    // json_attributes_template gives the whole list as the attribute active from the same state
    // topic.
    QJsonObject warnings = entityBase(identity, device, kWarningsKey, kWarningsName);
    warnings["value_template"] =
        "{{ value_json.warnings | map(attribute='text') | join(', ') if value_json.warnings else 'none' }}";
    warnings["json_attributes_topic"] = QString::fromStdString(identity.StateTopic());
    warnings["json_attributes_template"] = "{{ {'active': value_json.warnings} | tojson }}";
    warnings["icon"] = "mdi:alert";
    messages.push_back(retainedConfig(configTopic(settings, identity, "sensor", kWarningsKey), warnings));

    QJsonObject priority = entityBase(identity, device, kPriorityKey, kPriorityName);
    priority["value_template"] = "{{ value_json.output_priority if value_json.output_priority is not none else 'unknown' }}";
    // A retained config outlives the run that sent it, so whichever form is published, the other
    // form's topic is cleared.
    if (settings.AllowCommands) {
        priority["command_topic"] = QString::fromStdString(identity.PriorityCommandTopic());
        // The select offers the three OutputPriority ids, and a choice goes to
        // PriorityCommandTopic.
        priority["options"] = QJsonArray{IdOf(OutputPriority::UtilityFirst), IdOf(OutputPriority::SolarFirst),
                                         IdOf(OutputPriority::SBU)};
        messages.push_back(retainedConfig(configTopic(settings, identity, "select", kPriorityKey), priority));
        // The read-only form of an earlier run goes, so the entity is not there twice.
        messages.push_back(RetainedRemoval(configTopic(settings, identity, "sensor", kPriorityKey)));
    } else {
        messages.push_back(retainedConfig(configTopic(settings, identity, "sensor", kPriorityKey), priority));
        messages.push_back(RetainedRemoval(configTopic(settings, identity, "select", kPriorityKey)));
    }
    return messages;
}

// The values array follows kCounterSensors' order, which ties each optional to its key; a counter
// without a value gives no key. With only PvTotalWh and PvTodayWh set, the keys are
// inverter_energy_total_kwh and inverter_energy_today_kwh.
std::vector<std::string> EnergyCounterKeys(const InverterEnergy& counters)
{
    std::vector<std::string> keys;
    const std::array<const std::optional<double>*, kCounterSensors.size()> values = {
        &counters.PvTotalWh, &counters.PvYearWh, &counters.PvMonthWh, &counters.PvTodayWh, &counters.LoadTotalWh};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (*values[i])
            keys.emplace_back(kCounterSensors[i].key);
    }
    return keys;
}

// Publishes only the counter sensors whose keys are in `kept`; the others are not withdrawn here,
// only by DiscoveryWithdrawals.
std::vector<MqttMessage> EnergyCounterDiscovery(const MqttIdentity& identity, const MqttSettings& settings,
                                                const std::string& serialNumber, const UnitDescription& unit,
                                                const std::vector<std::string>& kept)
{
    const QJsonObject device = deviceBlock(identity, serialNumber, unit);
    std::vector<MqttMessage> messages;
    for (const SensorEntity& sensor : kCounterSensors) {
        if (std::find(kept.begin(), kept.end(), sensor.key) != kept.end()) {
            // The test is is defined, so a key absent from the state message shows unknown.
            const QString value =
                QString("{{ value_json.%1 if value_json.%1 is defined else 'unknown' }}").arg(sensor.key);
            messages.push_back(retainedConfig(configTopic(settings, identity, "sensor", sensor.key),
                                              sensorConfig(identity, device, identity.DeviceId, sensor,
                                                           identity.StateTopic(), value, kReadingAvailableTemplate)));
        }
    }
    return messages;
}

namespace {

// A setting's entity kind: a select for a choice or a current, a number for a voltage.
const char* componentOf(ChargerSetting setting)
{
    // The component is part of the topic, so SettingEntities and DiscoveryWithdrawals both take it
    // from here.
    return KindOf(setting) == SettingKind::Voltage ? "number" : "select";
}

// The setting's config as far as its choices are known; none when they are not.
std::optional<QJsonObject> settingConfig(const MqttIdentity& identity, const QJsonObject& device,
                                         ChargerSetting setting, const RatedInfo& rated,
                                         const std::optional<CurrentSteps>& steps)
{
    // Every kind shares the command topic CommandTopic(key) and a value template that yields None
    // while charger_settings or its value is missing; only the options or limits differ.
    const char* key = KeyOf(setting);
    const std::string name(SettingName(setting));
    QJsonObject config = entityBase(identity, device, key, name.c_str());
    config["command_topic"] = QString::fromStdString(identity.CommandTopic(key));
    const QString inForce = QString("value_json.charger_settings.%1").arg(key);
    const QString known = QString("value_json.charger_settings and %1 is not none").arg(inForce);
    config["icon"] = "mdi:battery-charging";
    switch (KindOf(setting)) {
    case SettingKind::Choice: {
        QJsonArray options;
        // The options come in the order of kChargerPriorities.
        for (const ChargerPriority priority : kChargerPriorities)
            options.append(IdOf(priority));
        config["options"] = options;
        config["value_template"] = QString("{{ %1 if %2 else None }}").arg(inForce, known);
        return config;
    }
    // Currents need the unit's listed steps: MaxChargingCurrent takes the charging list, any other
    // current setting the utility list; no steps or an empty list gives no entity.
    case SettingKind::Current: {
        if (!steps)
            return std::nullopt;
        const std::vector<int>& listed =
            setting == ChargerSetting::MaxChargingCurrent ? steps->Charging : steps->Utility;
        if (listed.empty())
            return std::nullopt;
        QJsonArray options;
        for (const int amperes : listed)
            options.append(QString::number(amperes));
        config["options"] = options;
        // The state's number (30) as the option's text ("30").
        config["value_template"] = QString("{{ %1 | int if %2 else None }}").arg(inForce, known);
        return config;
    }
    // Voltage goes on to the code after the switch; the other kinds have returned.
    case SettingKind::Voltage:
        break;
    }
    // The range comes from the rated battery voltage; none gives no entity.
    const std::optional<VoltageRange> range = AllowedVoltages(setting, rated.BatteryRatingV);
    if (!range)
        return std::nullopt;
    // RedischargeVoltage starts at 0.0 whatever the range's low end, every other voltage at LowV;
    // steps of 0.1 V in a text box.
    config["min"] = setting == ChargerSetting::RedischargeVoltage ? 0.0 : range->LowV;
    config["max"] = range->HighV;
    config["step"] = 0.1;
    config["mode"] = "box";
    config["unit_of_measurement"] = "V";
    config["device_class"] = "voltage";
    config["value_template"] = QString("{{ %1 if %2 else None }}").arg(inForce, known);
    return config;
}

} // namespace

// One message per remote setting: its config when commands are allowed, the rated information is
// known and settingConfig can build one, otherwise the removal of its topic. Called again once the
// rated information or steps arrive, a removal becomes a config.
std::vector<MqttMessage> SettingEntities(const MqttIdentity& identity, const MqttSettings& settings,
                                         const std::string& serialNumber, const UnitDescription& unit,
                                         const std::optional<RatedInfo>& rated,
                                         const std::optional<CurrentSteps>& steps)
{
    const QJsonObject device = deviceBlock(identity, serialNumber, unit);
    std::vector<MqttMessage> messages;
    for (const ChargerSetting setting : kRemoteChargerSettings) {
        const std::string topic = configTopic(settings, identity, componentOf(setting), KeyOf(setting));
        // Without commands allowed or rated information, settingConfig is not called at all.
        const auto config = settings.AllowCommands && rated ? settingConfig(identity, device, setting, *rated, steps)
                                                            : std::nullopt;
        messages.push_back(config ? retainedConfig(topic, *config) : RetainedRemoval(topic));
    }
    return messages;
}

// Clears every topic that DiscoveryMessages, EnergyCounterDiscovery and SettingEntities can
// publish for the inverter's device, both priority forms included; the parallel system's topics
// are left to ParallelSystemWithdrawals.
std::vector<MqttMessage> DiscoveryWithdrawals(const MqttIdentity& identity, const MqttSettings& settings)
{
    std::vector<MqttMessage> messages;
    for (const ChargerSetting setting : kRemoteChargerSettings)
        messages.push_back(RetainedRemoval(configTopic(settings, identity, componentOf(setting), KeyOf(setting))));
    for (const SensorEntity& sensor : kSensors)
        messages.push_back(RetainedRemoval(configTopic(settings, identity, "sensor", sensor.key)));
    // All five counters, whether or not they were kept.
    for (const SensorEntity& sensor : kCounterSensors)
        messages.push_back(RetainedRemoval(configTopic(settings, identity, "sensor", sensor.key)));
    messages.push_back(RetainedRemoval(configTopic(settings, identity, "sensor", kWarningsKey)));
    messages.push_back(RetainedRemoval(configTopic(settings, identity, "sensor", kPriorityKey)));
    messages.push_back(RetainedRemoval(configTopic(settings, identity, "select", kPriorityKey)));
    return messages;
}

} // namespace quorvane
