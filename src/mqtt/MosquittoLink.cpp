#include "mqtt/MosquittoLink.h"

#include "mqtt/MosquittoLibrary.h"

#include <QSocketNotifier>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quorvane {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr const char* kSystemCertificates = "/etc/ssl/certs";

// The library, once a link could load it: every call below is reached only with a client
// made, and a client is made only once the library is loaded.
const MosquittoFunctions& lib()
{
    return *Mosquitto();
}

std::string describe(int result)
{
    if (result == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return lib().Strerror(result);
}

const char* orNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// A notifier is never deleted from inside its own signal: it is switched off and goes later.
void retire(std::unique_ptr<QSocketNotifier>& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

} // namespace

MosquittoLink::MosquittoLink(MqttEndpoint endpoint, Listener listener)
    : m_endpoint(std::move(endpoint)), m_listener(std::move(listener))
{
    if (Mosquitto() == nullptr) {
        m_setupError = MosquittoLoadProblem();
    } else if (m_client = lib().New(m_endpoint.ClientId.c_str(), true, this); m_client == nullptr) {
        m_setupError = "the MQTT client could not be made: " + std::string(std::strerror(errno));
    } else {
        lib().ConnectCallbackSet(m_client, &MosquittoLink::onConnect);
        lib().MessageCallbackSet(m_client, &MosquittoLink::onMessage);
        lib().PublishCallbackSet(m_client, &MosquittoLink::onPublish);
        // No cap on QoS 1 messages awaiting their acknowledgement: a capped one waits in the
        // library until an earlier one is acknowledged, and would miss a goodbye's disconnect.
        lib().IntOption(m_client, MOSQ_OPT_SEND_MAXIMUM, UINT16_MAX);
        // A state and an event sent together must not wait for the broker's delayed ACK.
        lib().IntOption(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        int result = MOSQ_ERR_SUCCESS;
        if (!m_endpoint.Username.empty())
            result = lib().UsernamePwSet(m_client, m_endpoint.Username.c_str(), orNull(m_endpoint.Password));
        if (result == MOSQ_ERR_SUCCESS && m_endpoint.Tls) {
            result = lib().TlsSet(m_client, orNull(m_endpoint.CaFile),
                                       m_endpoint.CaFile.empty() ? kSystemCertificates : nullptr, nullptr, nullptr,
                                       nullptr);
            if (result != MOSQ_ERR_SUCCESS)
                m_setupError = "the CA file \"" + m_endpoint.CaFile + "\" cannot be used";
        }
        if (result == MOSQ_ERR_SUCCESS && !m_endpoint.Will.Topic.empty()) {
            result = lib().WillSet(m_client, m_endpoint.Will.Topic.c_str(),
                                        static_cast<int>(m_endpoint.Will.Payload.size()),
                                        m_endpoint.Will.Payload.data(), m_endpoint.Will.Qos, m_endpoint.Will.Retain);
        }
        if (result != MOSQ_ERR_SUCCESS && m_setupError.empty())
            m_setupError = describe(result);
    }
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MosquittoLink::connectNow);
    connect(&m_housekeeping, &QTimer::timeout, this, &MosquittoLink::housekeeping);
    m_housekeeping.setInterval(kHousekeepingInterval);
    // The first attempt comes from the event loop, so that no report reaches the owner while
    // it is still making the link.
    m_retry.start(0);
}

MosquittoLink::~MosquittoLink()
{
    stopWatching();
    if (m_client != nullptr)
        lib().Destroy(m_client);
}

bool MosquittoLink::Publish(const MqttMessage& message)
{
    if (m_client == nullptr || m_closed)
        return false;
    const int result = lib().Publish(m_client, nullptr, message.Topic.c_str(),
                                         static_cast<int>(message.Payload.size()), message.Payload.data(),
                                         message.Qos, message.Retain);
    watchForRoomToWrite(); // what the kernel did not take yet
    if (result == MOSQ_ERR_SUCCESS)
        return true;
    // A QoS 1 message is queued in the library before it is written: when the socket is closed
    // or breaking it says so, yet keeps the message and sends it after reconnecting. Taking
    // that as a refusal would have the caller hand the same message over once more.
    const bool keptForTheNextConnection =
        result == MOSQ_ERR_NO_CONN || result == MOSQ_ERR_CONN_LOST || result == MOSQ_ERR_ERRNO;
    return message.Qos > 0 && keptForTheNextConnection;
}

void MosquittoLink::Close(const std::vector<MqttMessage>& last, std::chrono::milliseconds limit)
{
    if (m_closed)
        return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (m_client != nullptr && socketOpen()) {
        // The goodbye is sent and acknowledged before the disconnect: the library would
        // otherwise let a disconnect overtake messages it still holds back.
        for (const MqttMessage& message : last) {
            int id = 0;
            if (lib().Publish(m_client, &id, message.Topic.c_str(), static_cast<int>(message.Payload.size()),
                                  message.Payload.data(), message.Qos, message.Retain)
                    == MOSQ_ERR_SUCCESS
                && message.Qos > 0)
                m_unacknowledged.insert(id);
        }
        while (!m_unacknowledged.empty() && socketOpen() && serveUntil(deadline)) {
        }
        m_closed = true; // before the disconnect, so that its end is not taken for a broken link
        if (socketOpen()) {
            lib().Disconnect(m_client);
            while (socketOpen() && lib().WantWrite(m_client) && serveUntil(deadline)) {
            }
        }
    }
    m_closed = true;
    m_retry.stop(); // nothing is tried again, not even after a break while saying goodbye
    stopWatching();
}

void MosquittoLink::connectNow()
{
    if (m_closed)
        return;
    if (!m_setupError.empty()) {
        m_listener.Failed(m_setupError, false);
        return;
    }
    // Started without waiting for the broker: the socket says when it answered.
    const int result = lib().ConnectAsync(m_client, m_endpoint.Host.c_str(), m_endpoint.Port, kKeepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS) {
        m_listener.Failed(describe(result), true);
        retryLater();
        return;
    }
    watchSocket();
}

void MosquittoLink::serve(bool readable, bool writable)
{
    if (!socketOpen())
        return;
    int result = MOSQ_ERR_SUCCESS;
    if (m_endpoint.Tls) {
        // Only the library's own step drives a TLS handshake forward and drains what the TLS
        // layer holds decrypted; it waits for nothing with a zero time-out.
        result = lib().Loop(m_client, 0, 1);
    } else {
        if (readable)
            result = lib().LoopRead(m_client, 1);
        if (result == MOSQ_ERR_SUCCESS && socketOpen() && (writable || lib().WantWrite(m_client)))
            result = lib().LoopWrite(m_client, 1);
    }
    if (result != MOSQ_ERR_SUCCESS || !socketOpen()) {
        socketClosed(result);
        return;
    }
    watchForRoomToWrite();
}

void MosquittoLink::housekeeping()
{
    if (!socketOpen())
        return;
    lib().LoopMisc(m_client); // a ping when one is due; the end of a link that stopped answering
    if (!socketOpen()) {
        socketClosed(MOSQ_ERR_KEEPALIVE);
        return;
    }
    watchForRoomToWrite();
}

void MosquittoLink::socketClosed(int result)
{
    stopWatching();
    if (m_closed)
        return;
    m_listener.Failed(describe(result == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : result), true);
    retryLater();
}

void MosquittoLink::retryLater()
{
    m_retry.start(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, kLongestRetryDelay);
}

void MosquittoLink::watchSocket()
{
    stopWatching(); // a new attempt has a new socket
    const int socket = lib().Socket(m_client);
    if (socket < 0)
        return;
    m_readable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, [this] { serve(true, false); });
    m_writable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    m_writable->setEnabled(false); // only while the library holds something back
    connect(m_writable.get(), &QSocketNotifier::activated, this, [this] { serve(false, true); });
    m_housekeeping.start();
    watchForRoomToWrite();
}

void MosquittoLink::stopWatching()
{
    m_housekeeping.stop();
    retire(m_readable);
    retire(m_writable);
}

void MosquittoLink::watchForRoomToWrite()
{
    if (m_writable)
        m_writable->setEnabled(socketOpen() && lib().WantWrite(m_client));
}

bool MosquittoLink::serveUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd watched{.fd = lib().Socket(m_client),
                   .events = static_cast<short>(POLLIN | (lib().WantWrite(m_client) ? POLLOUT : 0)),
                   .revents = 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
    if (ready < 0 && errno != EINTR)
        return false;
    if (ready > 0)
        serve((watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0, (watched.revents & POLLOUT) != 0);
    return true;
}

bool MosquittoLink::socketOpen() const
{
    return m_client != nullptr && lib().Socket(m_client) >= 0;
}

void MosquittoLink::onConnect(mosquitto* client, void* self, int result)
{
    auto* link = static_cast<MosquittoLink*>(self);
    if (result != 0) {
        link->m_listener.Failed(lib().ConnackString(result), true);
        return;
    }
    link->m_retryDelay = kFirstRetryDelay;
    for (const std::string& topic : link->m_endpoint.Subscriptions)
        lib().Subscribe(client, nullptr, topic.c_str(), 1);
    link->m_listener.Connected();
}

void MosquittoLink::onPublish(mosquitto*, void* self, int id)
{
    static_cast<MosquittoLink*>(self)->m_unacknowledged.erase(id);
}

void MosquittoLink::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* link = static_cast<MosquittoLink*>(self);
    const auto* bytes = static_cast<const char*>(message->payload);
    link->m_listener.MessageArrived(message->topic != nullptr ? message->topic : "",
                                    std::string(bytes != nullptr ? bytes : "", static_cast<size_t>(message->payloadlen)));
}

} // namespace quorvane
