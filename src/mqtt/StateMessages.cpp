/*
 * Builds the broker messages for states, parallel units, events and availability, and turns
 * command payloads into values for the core. State and unit messages go at QoS 0, retained as the
 * settings say. Events go at QoS 1 and are never retained, and availability goes at QoS 1 and is
 * always retained. StateWorthPublishing decides whether a new state is worth sending over the last
 * one published.
 */
#include "mqtt/StateMessages.h"

#include "face/StateIds.h"
#include "face/StateJson.h"

#include <QString>

#include <cmath>

namespace quorvane {

MqttMessage StateMessage(const MqttIdentity& identity, const MqttSettings& settings, const CoreState& state)
{
    return {.Topic = identity.StateTopic(), .Payload = StateJson(state), .Qos = 0, .Retain = settings.Retain};
}

// Reuses the JSON the core already made rather than building it again.
MqttMessage StateMessage(const MqttIdentity& identity, const MqttSettings& settings, const StateAndJson& state)
{
    return {.Topic = identity.StateTopic(), .Payload = state.Json(), .Qos = 0, .Retain = settings.Retain};
}

std::vector<MqttMessage> UnitStateMessages(const MqttIdentity& identity, const MqttSettings& settings,
                                           const CoreState& state)
{
    std::vector<MqttMessage> messages;
    // One message per unit of a parallel system; none for a single unit.
    for (const ParallelUnitState& unit : state.ParallelUnits)
        messages.push_back({.Topic = identity.UnitStateTopic(unit.Reading.SerialNumber),
                            .Payload = ParallelUnitJson(state, unit),
                            .Qos = 0,
                            .Retain = settings.Retain});
    return messages;
}

MqttMessage EventMessage(const MqttIdentity& identity, const CoreEvent& event)
{
    return {.Topic = identity.EventTopic(),
            .Payload = EventJson(event),
            .Qos = 1,
            .Retain = false};
}

MqttMessage AvailabilityMessage(const MqttIdentity& identity, bool online)
{
    // Retained, so a client that subscribes later sees the current value; the link's will is this
    // message with false.
    return {.Topic = identity.AvailabilityTopic(), .Payload = online ? "online" : "offline", .Qos = 1, .Retain = true};
}

bool StateWorthPublishing(const CoreState* published, const CoreState& now)
{
    // Nothing published yet on this connection: always worth it.
    if (published == nullptr)
        return true;
    // Only these fields count; a state that differs only in other values goes out when
    // ValidReadings has changed too.
    return now.ValidReadings != published->ValidReadings || now.ValuesValid != published->ValuesValid
           || now.Phase != published->Phase
           || now.Mode != published->Mode || now.Priority != published->Priority
           || now.Unit.SerialNumber != published->Unit.SerialNumber || now.Warnings != published->Warnings
           || now.ParallelUnits != published->ParallelUnits;
}

std::optional<OutputPriority> PriorityFromCommand(std::string_view payload)
{
    // Trimmed and lowercased first: " Solar_First\n" becomes "solar_first".
    const QString asked = QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size())).trimmed().toLower();
    for (const OutputPriority priority : {OutputPriority::UtilityFirst, OutputPriority::SolarFirst, OutputPriority::SBU}) {
        if (asked == QLatin1String(IdOf(priority)))
            return priority;
    }
    return std::nullopt;
}

std::optional<double> SettingValueFromCommand(ChargerSetting setting, std::string_view payload)
{
    const QString asked = QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size())).trimmed();
    // A choice's value is the numeric value of the charger priority whose id matches the
    // lowercased payload.
    if (KindOf(setting) == SettingKind::Choice) {
        for (const ChargerPriority priority : kChargerPriorities) {
            if (asked.toLower() == QLatin1String(IdOf(priority)))
                return static_cast<double>(priority);
        }
        return std::nullopt;
    }
    bool isNumber = false;
    const double value = asked.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string ExpectedCommandPayload(ChargerSetting setting)
{
    switch (KindOf(setting)) {
    case SettingKind::Choice: {
        std::string ids;
        for (const ChargerPriority priority : kChargerPriorities)
            ids += (ids.empty() ? "" : ", ") + std::string(IdOf(priority));
        return "a charger priority (" + ids + ")";
    }
    case SettingKind::Current:
        return "a current in amperes";
    case SettingKind::Voltage:
        // Voltage leaves the switch and gets the text after it, as does any value the switch does
        // not name.
        break;
    }
    return "a voltage in volts";
}

} // namespace quorvane
