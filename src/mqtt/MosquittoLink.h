#pragma once

#include "mqtt/MqttMessage.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace quorvane {

// Where and how to reach the broker.
struct MqttEndpoint {
    std::string Host;
    int Port = 1883;
    std::string Username; // empty: no login
    std::string Password;
    bool Tls = false;
    std::string CaFile; // with Tls; empty: the system's certificate authorities
    std::string ClientId;
    MqttMessage Will;   // what the broker publishes when the link dies without a goodbye
    std::vector<std::string> Subscriptions;
};

// The connection to one broker, on libmosquitto, run by the event loop of the thread it lives
// on: no thread of its own. A message handed over is written to the socket in the same call,
// so a state message costs one wake-up of the owner's thread and nothing else; the socket is
// watched only for what the broker sends (acknowledgements, commands, pings) and, while the
// kernel's buffer is full, for room to write. When the broker is away or the link breaks it
// tries again after 1 s, then 2, 4, ... up to 60 s between attempts; a connection that comes up
// starts over at 1 s.
// Thread ownership: made, used and destroyed on one thread that runs a Qt event loop (the
// publisher's); the listener's functions are called on it, from inside the client library, so
// they must not destroy the link (queue what they do).
class MosquittoLink final : public QObject {
public:
    struct Listener {
        std::function<void()> Connected;                 // the broker accepted the connection
        // An attempt failed or the link broke, and why; `retrying` is false when the settings
        // themselves make every attempt fail (a CA file that cannot be read), so none follows.
        std::function<void(const std::string& reason, bool retrying)> Failed;
        std::function<void(const std::string& topic, const std::string& payload)> MessageArrived;
    };

    static constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{60000};
    // How often the keep-alive is looked after: pings are due after 30 s of quiet.
    static constexpr std::chrono::milliseconds kHousekeepingInterval{5000};

    MosquittoLink(MqttEndpoint endpoint, Listener listener);
    // Ends the link at once (the broker sends the will); Close first for a goodbye.
    ~MosquittoLink() override;
    MosquittoLink(const MosquittoLink&) = delete;
    MosquittoLink& operator=(const MosquittoLink&) = delete;

    // Hands the message to the client library, which writes it at once if the socket takes it;
    // false when it refused it (a QoS 0 message without a connection, a topic it does not take).
    // A QoS 1 message taken while the link is breaking or broken is kept by the library and
    // sent on the next connection.
    bool Publish(const MqttMessage& message);
    // Sends `last` messages and, once the broker acknowledged them or `limit` ran out, a clean
    // disconnect (no will). Waits on the socket itself, so it returns within `limit` and a
    // little; the link does nothing more afterwards.
    void Close(const std::vector<MqttMessage>& last, std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

private:
    static void onConnect(mosquitto* client, void* self, int result);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void onPublish(mosquitto* client, void* self, int id);

    void connectNow();
    // Reads and writes what the socket allows, and looks after the keep-alive.
    void serve(bool readable, bool writable);
    void housekeeping();
    // The library closed the socket: `result` says why.
    void socketClosed(int result);
    // The next attempt after the current delay, which doubles up to kLongestRetryDelay.
    void retryLater();
    // Watches the socket of the attempt just started.
    void watchSocket();
    void stopWatching();
    void watchForRoomToWrite();
    // Waits until the socket is ready or `deadline` passed, then serves it; false at the deadline.
    bool serveUntil(std::chrono::steady_clock::time_point deadline);
    [[nodiscard]] bool socketOpen() const;

    const MqttEndpoint m_endpoint;
    const Listener m_listener;
    mosquitto* m_client = nullptr;
    std::string m_setupError; // set: every attempt would fail the same way
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_retry;
    QTimer m_housekeeping;
    std::chrono::milliseconds m_retryDelay = kFirstRetryDelay;
    bool m_closed = false;
    std::set<int> m_unacknowledged; // the goodbye's QoS 1 messages
};

} // namespace quorvane
