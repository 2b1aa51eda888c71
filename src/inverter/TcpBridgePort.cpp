#include "inverter/TcpBridgePort.h"

#include "inverter/DeviceDescriptor.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>

namespace quorvane {

namespace {

// The errors with which a connection ends for good; a read or write that meets one has lost
// the line, as a serial device that went away.
bool endsConnection(int error)
{
    switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ENOTCONN:
    case EPIPE:
        return true;
    default:
        return MeansConnectionLost(error);
    }
}

// A step's failure in the terms the transfer rules know: a connection's end reads as a hang-up.
ssize_t asTransferStep(ssize_t count)
{
    if (count < 0 && endsConnection(errno))
        errno = EPIPE;
    return count;
}

void setOption(int socket, int level, int name, int value)
{
    // A kernel without one of the options still gets a working connection.
    (void)::setsockopt(socket, level, name, &value, sizeof value);
}

void tuneConnection(int socket, const BridgeTimeouts& timeouts)
{
    setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1); // a request goes out whole, at once
    setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(timeouts.KeepAliveIdle.count()));
    setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(timeouts.KeepAliveInterval.count()));
    setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, timeouts.KeepAliveProbes);
    setOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(timeouts.Unacknowledged.count()));
}

// One address: the connected socket, or -1 when it refused or did not answer in time.
int connectWithin(const addrinfo& address, PortClock::time_point deadline)
{
    const int socket = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address.ai_protocol);
    if (socket < 0)
        return -1;
    if (::connect(socket, address.ai_addr, address.ai_addrlen) == 0)
        return socket;
    if (errno == EINPROGRESS) {
        const auto remaining = deadline - PortClock::now();
        if (remaining > PortClock::duration::zero() && WaitReady(socket, POLLOUT, remaining) == Readiness::Ready) {
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                return socket;
        }
    }
    ::close(socket);
    return -1;
}

} // namespace

int ConnectToBridge(const TcpEndpoint& endpoint, const BridgeTimeouts& timeouts)
{
    const auto deadline = PortClock::now() + timeouts.Connect;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(endpoint.Host.c_str(), std::to_string(endpoint.Port).c_str(), &hints, &found) != 0)
        return -1;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (const addrinfo* address = found; address != nullptr && PortClock::now() < deadline; address = address->ai_next) {
        const int socket = connectWithin(*address, deadline);
        if (socket >= 0) {
            tuneConnection(socket, timeouts);
            return socket;
        }
    }
    return -1;
}

TcpBridgePort::TcpBridgePort(int socket) : m_socket(socket) {}

TcpBridgePort::~TcpBridgePort()
{
    ::close(m_socket);
}

LinkResult TcpBridgePort::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds total)
{
    if (m_lost)
        return LinkResult::Failure(LinkStatus::Lost);
    const Transfer transfer = WriteWithin(m_socket, bytes.size(), total, [&](size_t written) {
        // Never SIGPIPE: a bridge that closed is a lost line, not the end of the program.
        return asTransferStep(::send(m_socket, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL));
    });
    return WriteResult(transfer, m_lost);
}

LinkResult TcpBridgePort::read(std::span<std::uint8_t> buffer, const ReadLimits& limits)
{
    if (m_lost)
        return LinkResult::Failure(LinkStatus::Lost);
    // No byte time: a bridge hands the reply on in chunks of its own making, not at the wire's
    // pace, so a read that slept until the rest of a reply should be in would oversleep; it
    // looks again whenever a chunk comes. The time-outs are the serial line's.
    const Transfer transfer = ReadWithin(m_socket, buffer, 0, limits, [&](size_t received) {
        return asTransferStep(::recv(m_socket, buffer.data() + received, buffer.size() - received, 0));
    });
    return ReadResult(transfer, m_lost);
}

void TcpBridgePort::purge()
{
    std::array<std::uint8_t, 512> dropped{};
    while (!m_lost) {
        const ssize_t count = ::recv(m_socket, dropped.data(), dropped.size(), MSG_DONTWAIT);
        if (count > 0)
            continue;
        if (count == 0 || endsConnection(errno))
            m_lost = true;
        break;
    }
}

bool TcpBridgePort::endedUnderneath()
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return MeansConnectionLost(errno);
    if (error != 0 && endsConnection(error))
        return true;
    // The bridge's close, seen without taking any byte that came before it.
    std::uint8_t next = 0;
    return ::recv(m_socket, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

LineStatus TcpBridgePort::takeLineStatus()
{
    if (!m_lost && endedUnderneath())
        m_lost = true;
    if (m_lost)
        return {.connectionLost = true};
    return {};
}

} // namespace quorvane
