// What goes to the broker, without one: names and topics, which state changes are worth a
// message, the commands understood, and discovery configs that can all be taken back.
#include "mqtt/HomeAssistantDiscovery.h"
#include "mqtt/StateMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

#include <set>

namespace quorvane {
namespace {

TEST(MqttIdentity, NamesTheDeviceByWhatIsKnownOfIt)
{
    const struct {
        const char* name;
        std::string serial;
        std::string learned;
        std::string prefix;
        std::string clientId;
        std::string path;
        MqttIdentity expected;
    } cases[] = {
        {"the serial number told", "92932004102453", "111", "", "", "/opt/q/quorvane.INI",
         {"92932004102453", "quorvane/92932004102453", "quorvane-92932004102453"}},
        {"the number learned in an earlier run", "", "92932004102453", "", "", "/opt/q/quorvane.INI",
         {"92932004102453", "quorvane/92932004102453", "quorvane-92932004102453"}},
        {"the prefix and client id given", "123", "", "house/inverter//", "me", "/q.INI", {"123", "house/inverter", "me"}},
        // Topic wildcards and separators never get into a topic.
        {"a learned id with topic characters", "", "a/b+#", "", "", "/q.INI", {"a_b__", "quorvane/a_b__", "quorvane-a_b__"}},
    };
    for (const auto& c : cases) {
        MqttSettings settings;
        settings.DeviceId = c.learned;
        settings.TopicPrefix = c.prefix;
        settings.ClientId = c.clientId;
        EXPECT_EQ(IdentityFor(settings, c.serial, c.path), c.expected) << c.name;
    }
    // Until a number is known, the settings file names the device, marked by its folder: two
    // programs whose files have the same name never share topics or a client id.
    const MqttIdentity garage = IdentityFor({}, "", "/opt/garage/unit one.INI");
    const MqttIdentity shed = IdentityFor({}, "", "/opt/shed/unit one.INI");
    EXPECT_TRUE(garage.DeviceId.starts_with("unit_one-")) << garage.DeviceId;
    EXPECT_NE(garage.DeviceId, shed.DeviceId);
    EXPECT_NE(garage.ClientId, shed.ClientId);
    EXPECT_EQ(garage, IdentityFor({}, "", "/opt/garage/unit one.INI"));
    EXPECT_EQ(garage.TopicPrefix, "quorvane/" + garage.DeviceId);

    const MqttIdentity identity = IdentityFor({}, "7", "/q.INI");
    EXPECT_EQ(identity.StateTopic(), "quorvane/7/state");
    EXPECT_EQ(identity.EventTopic(), "quorvane/7/event");
    EXPECT_EQ(identity.AvailabilityTopic(), "quorvane/7/availability");
    EXPECT_EQ(identity.PriorityCommandTopic(), "quorvane/7/output_priority/set");
}

TEST(StateMessages, AReadingOrAChangeOfStateIsWorthAMessageCountersAloneAreNot)
{
    CoreState published;
    published.ValidReadings = 3;
    published.ValuesValid = true;
    published.Phase = LinkPhase::Connected;
    const struct {
        const char* name;
        void (*change)(CoreState&);
        bool worth;
    } cases[] = {
        {"nothing new", [](CoreState&) {}, false},
        {"a failed poll", [](CoreState& s) { ++s.Polls.NoReply; ++s.Polls.Requests; }, false},
        {"a new reading", [](CoreState& s) { ++s.ValidReadings; }, true},
        // Home Assistant takes the readings' availability from the state message.
        {"the inverter stopped answering", [](CoreState& s) { s.ValuesValid = false; ++s.Polls.NoReply; }, true},
        {"the link lost", [](CoreState& s) { s.Phase = LinkPhase::Disconnected; }, true},
        {"another mode", [](CoreState& s) { s.Mode = InverterMode::Battery; }, true},
        {"another priority", [](CoreState& s) { s.Priority = OutputPriority::SBU; }, true},
    };
    for (const auto& c : cases) {
        CoreState now = published;
        c.change(now);
        EXPECT_EQ(StateWorthPublishing(published, now), c.worth) << c.name;
    }
    EXPECT_TRUE(StateWorthPublishing(std::nullopt, published));
}

TEST(StateMessages, PriorityCommands)
{
    const struct {
        const char* payload;
        std::optional<OutputPriority> priority;
    } cases[] = {
        {"utility_first", OutputPriority::UtilityFirst}, {"solar_first", OutputPriority::SolarFirst},
        {" SBU\r\n", OutputPriority::SBU},               {"sbu2", std::nullopt},
        {"", std::nullopt},                              {"2", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PriorityFromCommand(c.payload), c.priority) << c.payload;
}

// A setting's command names a charger priority by its id, a current or a voltage as a number;
// whether the unit takes the value is the core's check, not the parser's.
TEST(StateMessages, SettingCommands)
{
    const struct {
        ChargerSetting setting;
        const char* payload;
        std::optional<double> value;
    } cases[] = {
        {ChargerSetting::ChargerPriority, "only_solar", 3.0},
        {ChargerSetting::ChargerPriority, " Solar_First\n", 1.0},
        {ChargerSetting::ChargerPriority, "2", std::nullopt},
        {ChargerSetting::ChargerPriority, "sbu", std::nullopt},
        {ChargerSetting::MaxChargingCurrent, "30", 30.0},
        {ChargerSetting::MaxUtilityChargingCurrent, " 2 ", 2.0},
        {ChargerSetting::MaxChargingCurrent, "30 A", std::nullopt},
        {ChargerSetting::BulkVoltage, "56.4", 56.4},
        {ChargerSetting::RedischargeVoltage, "0", 0.0},
        {ChargerSetting::FloatVoltage, "", std::nullopt},
        {ChargerSetting::FloatVoltage, "nan", std::nullopt},
        {ChargerSetting::FloatVoltage, "inf", std::nullopt},
        {ChargerSetting::CutOffVoltage, "1e400", std::nullopt},
        {ChargerSetting::RechargeVoltage, "solar_first", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingValueFromCommand(c.setting, c.payload), c.value) << c.payload;
    EXPECT_EQ(IdentityFor({}, "7", "/q.INI").CommandTopic("bulk_voltage_v"), "quorvane/7/bulk_voltage_v/set");
}

TEST(StateMessages, RetainAndQualityOfService)
{
    const MqttIdentity identity = IdentityFor({}, "7", "/q.INI");
    MqttSettings settings;
    settings.Retain = false;
    const MqttMessage state = StateMessage(identity, settings, CoreState{});
    EXPECT_FALSE(state.Retain);
    EXPECT_EQ(state.Qos, 0);
    const MqttMessage offline = AvailabilityMessage(identity, false);
    EXPECT_EQ(offline, (MqttMessage{"quorvane/7/availability", "offline", 1, true}));
    const MqttMessage event = EventMessage(identity, {CoreEventKind::DayChanged, QDateTime(QDate(2026, 12, 11), QTime(0, 0), Qt::UTC)});
    EXPECT_EQ(event.Payload, R"({"event":"day_changed","time":"2026-12-11T00:00:00Z"})");
    EXPECT_FALSE(event.Retain);
    const MqttMessage fault = EventMessage(
        identity, {CoreEventKind::FaultOn, QDateTime(QDate(2026, 12, 11), QTime(0, 0), Qt::UTC), "over_temperature"});
    EXPECT_EQ(fault.Payload, R"({"condition":"over_temperature","event":"fault_on","time":"2026-12-11T00:00:00Z"})");
    CoreEvent ruleSwitch{CoreEventKind::RuleSwitched, QDateTime(QDate(2026, 12, 11), QTime(0, 0), Qt::UTC)};
    ruleSwitch.Rule = "Battery full";
    ruleSwitch.Switch = "output_priority:sbu";
    EXPECT_EQ(EventMessage(identity, ruleSwitch).Payload,
              R"({"event":"rule_switched","rule":"Battery full","switch":"output_priority:sbu","time":"2026-12-11T00:00:00Z"})");
}

TEST(HomeAssistantDiscovery, EveryConfigCanBeTakenBackAndThePriorityHasOneForm)
{
    const MqttIdentity identity = IdentityFor({}, "7", "/q.INI");
    for (const bool commands : {false, true}) {
        MqttSettings settings;
        settings.AllowCommands = commands;
        std::set<std::string> configs;
        std::set<std::string> cleared;
        for (const MqttMessage& message : DiscoveryMessages(identity, settings, "7", {})) {
            EXPECT_TRUE(message.Retain) << message.Topic;
            (message.Payload.empty() ? cleared : configs).insert(message.Topic);
        }
        const std::string select = "homeassistant/select/7/output_priority/config";
        const std::string sensor = "homeassistant/sensor/7/output_priority/config";
        EXPECT_EQ(configs.contains(select), commands);
        EXPECT_EQ(configs.contains(sensor), !commands);
        EXPECT_EQ(cleared, (std::set<std::string>{commands ? sensor : select}));

        std::set<std::string> withdrawn;
        for (const MqttMessage& message : DiscoveryWithdrawals(identity, settings)) {
            EXPECT_TRUE(message.Payload.empty());
            withdrawn.insert(message.Topic);
        }
        for (const auto& topic : configs)
            EXPECT_TRUE(withdrawn.contains(topic)) << topic;
    }
}

// The settings a broker client may change are entities only with AllowCommands, and only once
// their choices are known: a select of the four charger priorities, of the currents the unit
// lists, a number in the range for the unit's battery. Every config can be taken back.
TEST(HomeAssistantDiscovery, SettingsAreEntitiesWithTheChoicesTheUnitAllows)
{
    const MqttIdentity identity = IdentityFor({}, "7", "/q.INI");
    RatedInfo battery24;
    battery24.BatteryRatingV = 24.0;
    const CurrentSteps steps{.Charging = {10, 20, 30}, .Utility = {2, 10}};
    const auto configsOf = [&](bool commands, const std::optional<RatedInfo>& rated,
                               const std::optional<CurrentSteps>& listed) {
        MqttSettings settings;
        settings.AllowCommands = commands;
        std::map<std::string, QJsonObject> configs;
        for (const MqttMessage& message : SettingEntities(identity, settings, "7", {}, rated, listed)) {
            EXPECT_TRUE(message.Retain) << message.Topic;
            configs[message.Topic] = QJsonDocument::fromJson(QByteArray::fromStdString(message.Payload)).object();
        }
        return configs;
    };
    const std::string priority = "homeassistant/select/7/charger_priority/config";
    const std::string charging = "homeassistant/select/7/max_charging_current_a/config";
    const std::string utility = "homeassistant/select/7/max_utility_charging_current_a/config";
    const std::string bulk = "homeassistant/number/7/bulk_voltage_v/config";
    const std::string redischarge = "homeassistant/number/7/redischarge_voltage_v/config";

    // Without commands, or before anything is known of the unit: every topic emptied.
    for (const auto& configs : {configsOf(false, battery24, steps), configsOf(true, std::nullopt, steps)}) {
        EXPECT_EQ(configs.size(), 8u);
        for (const auto& [topic, config] : configs)
            EXPECT_TRUE(config.isEmpty()) << topic;
    }

    const auto configs = configsOf(true, battery24, steps);
    ASSERT_EQ(configs.size(), 8u);
    for (const auto& [topic, config] : configs) {
        EXPECT_FALSE(config.isEmpty()) << topic;
    }
    EXPECT_EQ(configs.at(priority)["command_topic"], "quorvane/7/charger_priority/set");
    EXPECT_EQ(configs.at(priority)["options"],
              (QJsonArray{"utility_first", "solar_first", "solar_and_utility", "only_solar"}));
    EXPECT_EQ(configs.at(charging)["options"], (QJsonArray{"10", "20", "30"}));
    EXPECT_EQ(configs.at(utility)["options"], (QJsonArray{"2", "10"}));
    EXPECT_EQ(configs.at(utility)["command_topic"], "quorvane/7/max_utility_charging_current_a/set");
    // A 24 V battery: half the 48 V ranges.
    EXPECT_DOUBLE_EQ(configs.at(bulk)["min"].toDouble(), 24.0);
    EXPECT_DOUBLE_EQ(configs.at(bulk)["max"].toDouble(), 29.2);
    EXPECT_DOUBLE_EQ(configs.at(bulk)["step"].toDouble(), 0.1);
    EXPECT_EQ(configs.at(bulk)["unit_of_measurement"], "V");
    // "When the battery is full" (0) can be chosen, up to the range's top.
    EXPECT_DOUBLE_EQ(configs.at(redischarge)["min"].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(configs.at(redischarge)["max"].toDouble(), 29.0);
    EXPECT_TRUE(configs.at(bulk)["value_template"].toString().contains("charger_settings.bulk_voltage_v"));

    // A unit that lists no utility charging currents has no select for them.
    const auto noUtility = configsOf(true, battery24, CurrentSteps{.Charging = {10}, .Utility = {}});
    EXPECT_TRUE(noUtility.at(utility).isEmpty());
    EXPECT_FALSE(noUtility.at(charging).isEmpty());

    std::set<std::string> withdrawn;
    for (const MqttMessage& message : DiscoveryWithdrawals(identity, MqttSettings{}))
        withdrawn.insert(message.Topic);
    for (const auto& [topic, config] : configs)
        EXPECT_TRUE(withdrawn.contains(topic)) << topic;
}

// The device block names the model and firmware the unit told, and nothing it did not.
TEST(HomeAssistantDiscovery, TheDeviceIsTheInverterWithTheModelAndFirmwareItTold)
{
    const MqttIdentity identity = IdentityFor({}, "7", "/q.INI");
    const struct {
        const char* name;
        UnitDescription unit;
        QJsonObject told; // the device block's fields besides identifiers and name
    } cases[] = {
        {"a unit that answers all three", {"SIM-5048", "044", "00072.70"},
         {{"serial_number", "7"}, {"model", "SIM-5048"}, {"model_id", "044"}, {"sw_version", "00072.70"}}},
        {"a unit that refuses them all", {}, {{"serial_number", "7"}}},
        {"a unit with a firmware version only", {"", "", "00046.05"}, {{"serial_number", "7"}, {"sw_version", "00046.05"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const MqttMessage& message : DiscoveryMessages(identity, {}, "7", c.unit)) {
            if (message.Payload.empty())
                continue;
            const QJsonObject config = QJsonDocument::fromJson(QByteArray::fromStdString(message.Payload)).object();
            QJsonObject device = config["device"].toObject();
            EXPECT_EQ(device.take("identifiers"), QJsonArray{"quorvane_7"});
            EXPECT_EQ(device.take("name"), "Inverter 7");
            EXPECT_EQ(device, c.told) << message.Topic;
            // The program that publishes is named apart from the inverter's firmware.
            EXPECT_EQ(config["origin"].toObject()["name"], "Quorvane");
            EXPECT_EQ(config["origin"].toObject()["sw_version"], QUORVANE_VERSION_TEXT);
        }
    }
}

// What the inverter reports goes unavailable in Home Assistant while there is no current
// reading, the program's own counters and the link's state only with the program.
TEST(HomeAssistantDiscovery, ReadingsAreAvailableOnlyWhileCurrent)
{
    const MqttIdentity identity = IdentityFor({}, "7", "/q.INI");
    std::map<std::string, QJsonObject> configs; // by key
    for (const MqttMessage& message : DiscoveryMessages(identity, {}, "7", {})) {
        if (!message.Payload.empty())
            configs[message.Topic.substr(0, message.Topic.rfind('/')).substr(message.Topic.find("/7/") + 3)] =
                QJsonDocument::fromJson(QByteArray::fromStdString(message.Payload)).object();
    }
    const struct {
        const char* key;
        bool reading;
    } cases[] = {
        {"battery_voltage_v", true},       {"solar_power_w", true},           {"mode", true},
        {"warnings", true},                {"output_priority", true},         {"solar_energy_today_kwh", false},
        {"solar_energy_total_kwh", false}, {"line_energy_total_kwh", false}, {"link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(configs.contains(c.key));
        const QJsonObject& config = configs[c.key];
        if (!c.reading) {
            EXPECT_EQ(config["availability_topic"], "quorvane/7/availability");
            EXPECT_FALSE(config.contains("availability"));
            continue;
        }
        // Both must say online: the program runs (its will says when not) and the reading is current.
        EXPECT_FALSE(config.contains("availability_topic")); // Home Assistant takes one form or the other
        EXPECT_EQ(config["availability_mode"], "all");
        const QJsonArray availability = config["availability"].toArray();
        ASSERT_EQ(availability.size(), 2);
        EXPECT_EQ(availability[0].toObject(), (QJsonObject{{"topic", "quorvane/7/availability"}}));
        EXPECT_EQ(availability[1].toObject()["topic"], "quorvane/7/state");
        const QString currentTemplate = availability[1].toObject()["value_template"].toString();
        for (const char* part : {"value_json.values_valid", "value_json.link", "'connected'", "'test_mode'", "'online'"})
            EXPECT_TRUE(currentTemplate.contains(part)) << part << " in " << currentTemplate.toStdString();
    }
}

} // namespace
} // namespace quorvane
