/*
 * Turns the core's states and events into messages on one MosquittoLink at a time, and broker
 * commands into calls on the core. The settings and the unit's serial number make the identity;
 * when either calls for it, the old link is closed (taking back its retained topics if the
 * identity moves) and a new one is started under a fresh generation number. The link's reports
 * come back queued with that number, so reports of a closed link are dropped. While unconnected,
 * the latest accepted state is held and events wait in a bounded queue. linkUp then sends
 * availability, discovery, the state and the queued events, in that order.
 */
#include "mqtt/MqttPublisher.h"

#include "face/CoreCommands.h"
#include "face/StateIds.h"
#include "mqtt/HomeAssistantDiscovery.h"
#include "mqtt/StateMessages.h"

#include <algorithm>
#include <cctype>

namespace quorvane {

namespace {

// Bytes of a payload the memo shows at most; anything longer ends in "...".
constexpr size_t kShownPayloadLimit = 40;

// A payload as the memo may show it: printable ASCII, cut short.
std::string shownPayload(const std::string& payload)
{
    // Byte by byte: a multibyte UTF-8 character shows as several '?'. A 50-byte payload shows as
    // its first 40 bytes plus "...", 43 characters in all.
    std::string shown;
    for (const char c : payload.substr(0, kShownPayloadLimit))
        shown += std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?';
    return payload.size() > kShownPayloadLimit ? shown + "..." : shown;
}

} // namespace

MqttPublisher::MqttPublisher(CoreCommands& core, std::string settingsPath)
    : m_core(core), m_settingsPath(std::move(settingsPath))
{
}

MqttPublisher::~MqttPublisher()
{
    // The link goes first, while the members its listener's lambdas refer to still exist.
    m_link.reset(); // no report of it may arrive any more
}

void MqttPublisher::ApplySettings(const MqttSettings& settings)
{
    // Made with the serial number already known, so that serial number keeps ruling over a device
    // id that the settings remember.
    const MqttIdentity identity = IdentityFor(settings, m_serialNumber, m_settingsPath);
    // Settings that differ only in the remembered device id, with the same identity, keep the
    // running link.
    if (m_link && !reconnectNeeded(settings, identity)) {
        m_settings = settings; // only the remembered device id, which the serial number overrides
        return;
    }
    const bool movesAway = identity != m_identity;
    // Must come before m_settings and m_identity are replaced: the goodbye is built from the old
    // identity's topics and the old Discovery flag. It does nothing without a link.
    endLink(movesAway);
    m_settings = settings;
    m_identity = identity;
    // Disabled settings leave no link, and TakeEvent then drops events.
    if (m_settings.Enabled)
        startLink();
}

bool MqttPublisher::reconnectNeeded(const MqttSettings& next, const MqttIdentity& nextIdentity) const
{
    MqttSettings now = m_settings;
    MqttSettings later = next;
    // The remembered device id is left out of the comparison; it still forces a reconnection when
    // it changes the identity, through nextIdentity.
    now.DeviceId.clear();
    later.DeviceId.clear();
    return now != later || nextIdentity != m_identity;
}

void MqttPublisher::TakeState(const CoreState& state)
{
    // MakeSharedState makes the JSON here, on the publisher's thread.
    TakePublishedState(MakeSharedState(state));
}

void MqttPublisher::TakePublishedState(const SharedState& published)
{
    const CoreState& state = published->State;
    // A state without a serial number keeps the one already known.
    if (!state.Unit.SerialNumber.empty() && state.Unit.SerialNumber != m_serialNumber) {
        m_serialNumber = state.Unit.SerialNumber;
        m_counterKeys.clear(); // another unit: its counters are its own
        const MqttIdentity identity = IdentityFor(m_settings, m_serialNumber, m_settingsPath);
        // A new identity with a link running withdraws the old one's retained topics and
        // reconnects. Without a link, or when the identity stays the same (the settings name
        // prefix and client id), only discovery is sent again, and only if connected.
        if (identity != m_identity && m_link) {
            endLink(true);
            m_identity = identity;
            startLink();
        } else {
            m_identity = identity;
            publishDiscovery(); // the device block now names the serial number
        }
    }
    if (state.Description != m_unit) {
        m_unit = state.Description;
        publishDiscovery(); // and the model and firmware the unit told
    }
    // The unit's own energy counters become sensors once it reported them; they stay while the
    // device does (a unit not read yet after a reconnection has none for a while).
    bool newCounters = false;
    // Keys are only ever added; the list is cleared only when another serial number arrives.
    for (std::string& key : EnergyCounterKeys(state.InverterCounters)) {
        if (std::find(m_counterKeys.begin(), m_counterKeys.end(), key) == m_counterKeys.end()) {
            m_counterKeys.push_back(std::move(key));
            newCounters = true;
        }
    }
    // Only the counter entities are sent here; publishDiscovery sends them with everything else.
    if (newCounters && m_connected && m_settings.Discovery) {
        for (const MqttMessage& message :
             EnergyCounterDiscovery(m_identity, m_settings, m_serialNumber, m_unit, m_counterKeys))
            publish(message);
    }
    // Runs before the state is published, so the units' devices and withdrawals go out ahead of
    // their state messages.
    takeParallelUnits(state.ParallelUnits);
    // The settings' entities follow what the unit allows: its battery's range, its steps.
    if (const SettingsShape shape{state.Rated, state.ChargingSteps}; !shape.SameChoices(m_settingsShape)) {
        m_settingsShape = shape;
        publishSettingEntities();
    }
    // Nothing before the first accepted reading: zeros that no inverter measured would enter
    // the history of every sensor, and the energy counters would seem to restart.
    if (state.ValidReadings > 0 || m_latest)
        m_latest = published;
    // m_published is reset for each connection, so the first state after connecting always passes
    // this check.
    if (m_connected && m_latest && StateWorthPublishing(m_published ? &m_published->State : nullptr, m_latest->State))
        publishState();
}

void MqttPublisher::TakeEvent(const CoreEvent& event)
{
    if (!m_settings.Enabled)
        return;
    m_events.push_back(event);
    // Past kEventQueueLimit the oldest event goes: the 1001st event pushes out the first and
    // m_droppedEvents becomes 1.
    if (m_events.size() > kEventQueueLimit) {
        m_events.pop_front();
        ++m_droppedEvents;
    }
    if (m_connected)
        flushEvents();
}

void MqttPublisher::flushEvents()
{
    // Stops at the first refusal: the refused event stays at the front, so the order is kept for
    // the next try.
    while (!m_events.empty() && publish(EventMessage(m_identity, m_events.front())))
        m_events.pop_front();
}

void MqttPublisher::Shutdown()
{
    // endLink(false) only sends "offline" when connected. With Enabled cleared, TakeEvent stops
    // queueing events.
    endLink(false);
    m_settings.Enabled = false;
}

void MqttPublisher::startLink()
{
    // Each link's listener captures its own generation; endLink has already moved the number past
    // any earlier link.
    const int generation = ++m_generation;
    MqttEndpoint endpoint{.Host = m_settings.Host,
                          .Port = m_settings.Port,
                          .Username = m_settings.Username,
                          .Password = m_settings.Password,
                          .Tls = m_settings.Tls,
                          .CaFile = m_settings.CaFile,
                          .ClientId = m_identity.ClientId,
                          .Will = AvailabilityMessage(m_identity, false),
                          .Subscriptions = {}};
    // Subscriptions only when commands are allowed; messageArrived checks AllowCommands again for
    // what still arrives.
    if (m_settings.AllowCommands) {
        endpoint.Subscriptions.push_back(m_identity.PriorityCommandTopic());
        for (const ChargerSetting setting : kRemoteChargerSettings)
            endpoint.Subscriptions.push_back(m_identity.CommandTopic(KeyOf(setting)));
    }
    // The listener is called from inside the client library, which the link must outlive:
    // each report is queued, so that what it leads to (a new link, say) happens after.
    MosquittoLink::Listener listener{
        .Connected =
            [this, generation] {
                // Queued, though on the same thread, so linkUp runs after the library's callback
                // has returned and may start or end links.
                QMetaObject::invokeMethod(this, [this, generation] { linkUp(generation); }, Qt::QueuedConnection);
            },
        .Failed =
            [this, generation](const std::string& reason, bool retrying) {
                QMetaObject::invokeMethod(
                    this, [this, generation, reason, retrying] { linkFailed(generation, reason, retrying); },
                    Qt::QueuedConnection);
            },
        .MessageArrived =
            [this, generation](const std::string& topic, const std::string& payload) {
                QMetaObject::invokeMethod(
                    this, [this, generation, topic, payload] { messageArrived(generation, topic, payload); },
                    Qt::QueuedConnection);
            },
    };
    // A new link reports its first failure to the memo again.
    m_outageNoted = false;
    m_link = std::make_unique<MosquittoLink>(std::move(endpoint), std::move(listener));
}

void MqttPublisher::endLink(bool withdraw)
{
    if (!m_link)
        return;
    std::vector<MqttMessage> goodbye;
    // Withdrawing when connected: discovery withdrawals, removal of the retained unit states,
    // state and availability. Unconnected, the goodbye stays empty and Close only disconnects.
    if (m_connected && withdraw) {
        if (m_settings.Discovery) {
            goodbye = DiscoveryWithdrawals(m_identity, m_settings);
            for (MqttMessage& message :
                 ParallelSystemWithdrawals(m_identity, m_settings, m_unitSerials, !m_unitSerials.empty()))
                goodbye.push_back(std::move(message));
        }
        for (const std::string& serial : m_unitSerials)
            goodbye.push_back(RetainedRemoval(m_identity.UnitStateTopic(serial)));
        goodbye.push_back(RetainedRemoval(m_identity.StateTopic()));
        goodbye.push_back(RetainedRemoval(m_identity.AvailabilityTopic()));
    } else if (m_connected) {
        // Keeping the identity: a clean disconnect suppresses the will, so "offline" is sent here
        // instead.
        goodbye.push_back(AvailabilityMessage(m_identity, false));
    }
    // Close blocks for up to its default of 2 s while the broker acknowledges the goodbye.
    m_link->Close(goodbye);
    m_link.reset();
    // Reports the closed link had already queued now carry a stale generation and are dropped.
    ++m_generation;
    m_connected = false;
    // The next connection then publishes the state afresh.
    m_published.reset();
}

void MqttPublisher::linkUp(int generation)
{
    if (generation != m_generation)
        return;
    m_connected = true;
    m_outageNoted = false;
    note("MQTT: connected to " + brokerName() + ", topics under " + m_identity.TopicPrefix + "/.");
    publish(AvailabilityMessage(m_identity, true));
    publishDiscovery();
    // If the state below is refused, m_published stays empty, so the next TakePublishedState tries
    // again.
    m_published.reset();
    if (m_latest)
        publishState();
    // Queued events go after the current state.
    flushEvents();
    if (m_droppedEvents > 0) {
        note("MQTT: " + std::to_string(m_droppedEvents) + " events were dropped while the broker was away.");
        m_droppedEvents = 0;
    }
}

void MqttPublisher::linkFailed(int generation, const std::string& reason, bool retrying)
{
    if (generation != m_generation)
        return;
    // A lost connection is always noted. An unreachable broker is noted once per outage: with the
    // broker down and retries at 1, 2, 4 s, only the first failure gives a memo line.
    const std::string next = retrying ? "; trying again." : "; not trying again until the settings change.";
    if (m_connected) {
        m_connected = false;
        note("MQTT: the connection to " + brokerName() + " was lost (" + reason + ")" + next);
    } else if (!m_outageNoted) {
        note("MQTT: the broker " + brokerName() + " cannot be reached (" + reason + ")" + next);
    }
    m_outageNoted = true;
}

void MqttPublisher::messageArrived(int generation, const std::string& topic, const std::string& payload)
{
    if (generation != m_generation || !m_settings.AllowCommands)
        return;
    // Every other topic goes to settingCommandArrived, which ignores topics that are not its own.
    if (topic != m_identity.PriorityCommandTopic()) {
        settingCommandArrived(topic, payload);
        return;
    }
    const auto priority = PriorityFromCommand(payload);
    if (!priority) {
        note("MQTT: a command on " + topic + " was ignored: \"" + shownPayload(payload)
             + "\" is no output source priority (utility_first, solar_first, sbu).");
        return;
    }
    note("MQTT: output source priority " + std::string(IdOf(*priority)) + " asked through " + brokerName() + " on "
         + topic + ".");
    // For the unit whose device the topic belongs to: not for another that took its place since.
    m_core.SetOutputPriority(*priority, UnitIdentity{.SerialNumber = m_serialNumber});
}

void MqttPublisher::settingCommandArrived(const std::string& topic, const std::string& payload)
{
    // Compares the whole topic against each remote charger setting's command topic.
    const auto asked = std::find_if(kRemoteChargerSettings.begin(), kRemoteChargerSettings.end(),
                                    [&](ChargerSetting setting) { return topic == m_identity.CommandTopic(KeyOf(setting)); });
    if (asked == kRemoteChargerSettings.end())
        return;
    const std::optional<double> value = SettingValueFromCommand(*asked, payload);
    if (!value) {
        note("MQTT: a command on " + topic + " was ignored: \"" + shownPayload(payload) + "\" is not "
             + ExpectedCommandPayload(*asked) + ".");
        return;
    }
    // The command is the confirmation: the core checks it as it checks the window's, and says
    // the outcome in the memo, naming where it came from.
    m_core.ChangeChargerSettingRemotely(*asked, *value, UnitIdentity{.SerialNumber = m_serialNumber},
                                        "the broker " + brokerName() + " on " + topic);
}

void MqttPublisher::publishSettingEntities()
{
    if (!m_connected || !m_settings.Discovery)
        return;
    for (const MqttMessage& message :
         SettingEntities(m_identity, m_settings, m_serialNumber, m_unit, m_settingsShape.Rated, m_settingsShape.Steps))
        publish(message);
}

void MqttPublisher::publishDiscovery()
{
    if (!m_connected || !m_settings.Discovery)
        return;
    // Parallel system devices and counter entities follow the main device, and the setting
    // entities come last.
    for (const MqttMessage& message : DiscoveryMessages(m_identity, m_settings, m_serialNumber, m_unit))
        publish(message);
    for (const MqttMessage& message : ParallelSystemDiscovery(m_identity, m_settings, m_unitSerials))
        publish(message);
    for (const MqttMessage& message : EnergyCounterDiscovery(m_identity, m_settings, m_serialNumber, m_unit, m_counterKeys))
        publish(message);
    publishSettingEntities();
}

void MqttPublisher::takeParallelUnits(const std::vector<ParallelUnitState>& units)
{
    std::vector<std::string> serials;
    // Kept in the units' order, so a mere reordering counts as a change and republishes the
    // system's discovery.
    for (const ParallelUnitState& unit : units)
        serials.push_back(unit.Reading.SerialNumber);
    if (serials == m_unitSerials)
        return;
    // A unit no longer in the system (another system or a single unit at the other end now)
    // takes its device away; the system's goes with the last unit.
    std::vector<std::string> gone;
    for (const std::string& serial : m_unitSerials) {
        if (std::find(serials.begin(), serials.end(), serial) == serials.end())
            gone.push_back(serial);
    }
    if (m_connected && m_settings.Discovery) {
        // serials.empty() means the last unit has left, so the system's own device is withdrawn as
        // well.
        for (const MqttMessage& message : ParallelSystemWithdrawals(m_identity, m_settings, gone, serials.empty()))
            publish(message);
    }
    if (m_connected) {
        // Retained unit states are cleared even when discovery is off, since they are published
        // regardless of it.
        for (const std::string& serial : gone)
            publish(RetainedRemoval(m_identity.UnitStateTopic(serial)));
    }
    m_unitSerials = std::move(serials);
    if (m_connected && m_settings.Discovery) {
        // Discovery goes out for every current unit, not only the new ones.
        for (const MqttMessage& message : ParallelSystemDiscovery(m_identity, m_settings, m_unitSerials))
            publish(message);
    }
}

void MqttPublisher::publishState()
{
    // When the state is refused, m_published and the unit states are left alone, so the whole set
    // is retried later.
    if (!publish(StateMessage(m_identity, m_settings, *m_latest)))
        return;
    m_published = m_latest;
    for (const MqttMessage& message : UnitStateMessages(m_identity, m_settings, m_latest->State))
        publish(message);
}

bool MqttPublisher::publish(const MqttMessage& message)
{
    // No link means refused, just as a link refusing the message does.
    return m_link && m_link->Publish(message);
}

void MqttPublisher::note(const std::string& line)
{
    m_core.NoteEvent(line);
}

std::string MqttPublisher::brokerName() const
{
    // Host "mqtt" and Port 8883 give "mqtt:8883".
    return m_settings.Host + ":" + std::to_string(m_settings.Port);
}

} // namespace quorvane
