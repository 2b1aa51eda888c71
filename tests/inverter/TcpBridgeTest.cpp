// The line through a serial-to-network bridge: the bridge's address as a port's entry names
// it, and the TCP connection to it, against a listening socket of the test's own on loopback
// (a port the system hands out). The connection's end, however it comes, is the line's loss;
// a bridge that is merely quiet is a line that does not answer.
#include "LinkResultPrinting.h"
#include "WaitUntil.h"
#include "inverter/DeviceOpener.h"
#include "inverter/TcpBridgePort.h"
#include "inverter/TcpEndpoint.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

// A listening socket on 127.0.0.1, on the port the system gives.
class Listener {
public:
    explicit Listener(int backlog = 4)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, backlog);
        socklen_t size = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_socket); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] TcpEndpoint Endpoint() const { return {"127.0.0.1", m_port}; }
    // The next connection taken (blocking).
    [[nodiscard]] int Accept() const { return ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

void send(int socket, const std::string& bytes)
{
    ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

std::string received(std::span<const std::uint8_t> buffer, const LinkResult& result)
{
    return std::string(buffer.begin(), buffer.begin() + static_cast<long>(result.bytes));
}

// The program's end and the bridge's end of one connection.
struct Connection {
    std::unique_ptr<TcpBridgePort> port;
    int bridge = -1;

    Connection() = default;
    Connection(Connection&& other) noexcept : port(std::move(other.port)), bridge(std::exchange(other.bridge, -1)) {}
    Connection& operator=(Connection&&) = delete;
    ~Connection()
    {
        if (bridge >= 0)
            ::close(bridge);
    }
};

Connection connectTo(const Listener& listener)
{
    Connection connection;
    const int socket = ConnectToBridge(listener.Endpoint());
    EXPECT_GE(socket, 0);
    if (socket < 0)
        return connection;
    connection.port = std::make_unique<TcpBridgePort>(socket);
    connection.bridge = listener.Accept();
    return connection;
}

} // namespace

TEST(TcpEndpoint, AnAddressIsTakenWholeOrRefusedWithWhatIsWrong)
{
    const struct {
        const char* entry;
        std::optional<TcpEndpoint> endpoint;
        const char* problem;
    } cases[] = {
        {"tcp://192.168.1.20:4001", TcpEndpoint{"192.168.1.20", 4001}, ""},
        {"TCP://bridge.local:2001", TcpEndpoint{"bridge.local", 2001}, ""},
        {"tcp://inverter-bridge:65535", TcpEndpoint{"inverter-bridge", 65535}, ""},
        {"tcp://[::1]:4001", TcpEndpoint{"::1", 4001}, ""},
        {"tcp://[fe80::1%eth0]:4001", TcpEndpoint{"fe80::1%eth0", 4001}, ""},
        {"tcp://192.168.1.20", std::nullopt, "no port"},
        {"tcp://192.168.1.20:", std::nullopt, "no port"},
        {"tcp://:4001", std::nullopt, "no host"},
        {"tcp://192.168.1.20:4001/ttyS0", std::nullopt, "a path after the port"},
        {"tcp://192.168.1.20:0", std::nullopt, "the port is not a number from 1 to 65535"},
        {"tcp://192.168.1.20:65536", std::nullopt, "the port is not a number from 1 to 65535"},
        {"tcp://192.168.1.20:40a1", std::nullopt, "the port is not a number from 1 to 65535"},
        {"tcp://::1:4001", std::nullopt, "an IPv6 address goes in brackets"},
        {"tcp://[::1:4001", std::nullopt, "an IPv6 address without its closing bracket"},
        {"tcp://[bridge]:4001", std::nullopt, "not an IPv6 address in the brackets"},
        {"tcp://[::1]4001", std::nullopt, "no port"},
        {"tcp://user@bridge:4001", std::nullopt, "not a host name or address"},
        {"tcp://bridge..local:4001", std::nullopt, "not a host name or address"},
        {"/dev/ttyUSB0", std::nullopt, "not a tcp:// address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const TcpEndpointReading reading = ReadTcpEndpoint(c.entry);
        EXPECT_EQ(reading.Endpoint, c.endpoint);
        EXPECT_EQ(reading.Problem, c.problem);
        EXPECT_EQ(IsTcpEntry(c.entry), std::string_view(c.entry).find("://") != std::string_view::npos);
    }
    EXPECT_EQ((TcpEndpoint{"::1", 4001}).Text(), "[::1]:4001");
    EXPECT_EQ((TcpEndpoint{"bridge", 4001}).Text(), "bridge:4001");
}

TEST(TcpBridge, CarriesTheBytesWithTheSerialLinesTimeOuts)
{
    Listener listener;
    Connection line = connectTo(listener);
    ASSERT_TRUE(line.port);
    SerialTransport& port = *line.port;

    const std::string request = "QPI\xbe\xac\r";
    ASSERT_EQ(port.write({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}, 1s),
              LinkResult::Of(request.size()));
    std::vector<char> arrived(request.size());
    ASSERT_EQ(::recv(line.bridge, arrived.data(), arrived.size(), MSG_WAITALL), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(std::string(arrived.begin(), arrived.end()), request);

    // A reply read until the protocol says it is whole.
    send(line.bridge, "(PI30");
    send(line.bridge, "\x9a\x0b\r");
    std::uint8_t buffer[64] = {};
    const ReadLimits whole{.firstByte = 30s, .interByte = 30s, .total = 30s,
                           .complete = [](std::span<const std::uint8_t> bytes) { return !bytes.empty() && bytes.back() == '\r'; }};
    const LinkResult reply = port.read(buffer, whole);
    EXPECT_EQ(received(buffer, reply), "(PI30\x9a\x0b\r");

    // A quiet bridge is a unit that does not answer: the read ends at its time-out, with
    // nothing, and the line stays.
    const ReadLimits brief{.firstByte = 50ms, .interByte = 50ms, .total = std::nullopt};
    EXPECT_EQ(port.read(buffer, brief), LinkResult::Of(0));
    EXPECT_FALSE(port.takeLineStatus().connectionLost);

    // Whatever the bridge delivered before a new request is dropped.
    send(line.bridge, "(NAK\x73\x73\r");
    ASSERT_TRUE(fakes::WaitUntil([&] { // taken by the program's end: nothing left unacknowledged
        int unacknowledged = -1;
        return ::ioctl(line.bridge, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
    }));
    port.purge();
    EXPECT_EQ(port.read(buffer, brief).bytes, 0u) << "bytes left after the purge";
}

TEST(TcpBridge, TheConnectionsEndIsTheLinesLossHoweverItComes)
{
    const struct {
        const char* name;
        std::string sentBefore; // by the bridge, before its end
        bool reset;             // closed with a reset instead of an orderly close
    } ends[] = {
        {"closed", "", false},
        {"closed after a reply", "(PI30\x9a\x0b\r", false},
        {"reset", "", true},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        Listener listener;
        Connection line = connectTo(listener);
        ASSERT_TRUE(line.port);
        if (!end.sentBefore.empty())
            send(line.bridge, end.sentBefore);
        if (end.reset) {
            const linger abort{.l_onoff = 1, .l_linger = 0};
            ::setsockopt(line.bridge, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(std::exchange(line.bridge, -1));

        std::uint8_t buffer[64] = {};
        const ReadLimits patient{.firstByte = 30s, .interByte = 30s, .total = 30s};
        if (!end.sentBefore.empty()) {
            // What came before the end is read first.
            const LinkResult first = line.port->read(buffer, {.firstByte = 30s, .interByte = 30s, .total = 30s,
                                                              .complete = [&](std::span<const std::uint8_t> bytes) {
                                                                  return bytes.size() >= end.sentBefore.size();
                                                              }});
            EXPECT_EQ(received(buffer, first), end.sentBefore);
        }
        EXPECT_EQ(line.port->read(buffer, patient), LinkResult::Failure(LinkStatus::Lost));
        // Written into a connection that has ended: the loss, and no signal ends the program.
        const std::uint8_t request[] = {'Q', 'I', 'D', '\r'};
        EXPECT_EQ(line.port->write(request, 1s), LinkResult::Failure(LinkStatus::Lost));
        EXPECT_TRUE(line.port->takeLineStatus().connectionLost);
    }
}

TEST(TcpBridge, AnEndSeenBetweenExchangesIsTheLossAtOnce)
{
    Listener listener;
    Connection line = connectTo(listener);
    ASSERT_TRUE(line.port);
    EXPECT_FALSE(line.port->takeLineStatus().connectionLost);
    ::close(std::exchange(line.bridge, -1));
    EXPECT_TRUE(fakes::WaitUntil([&] { return line.port->takeLineStatus().connectionLost; }));
}

// The connect time-out holds when the bridge's host takes no connection at all (a full
// listening queue: the kernel drops the handshake, as a host that is away does).
TEST(TcpBridge, AConnectGivesUpAtItsTimeOutAndARefusalAtOnce)
{
    Listener full(0);
    std::vector<int> queued;
    // Fill the queue: connections that complete until one no longer does.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int socket = ConnectToBridge(full.Endpoint(), {.Connect = 200ms});
        if (socket < 0)
            break;
        queued.push_back(socket);
    }
    ASSERT_LT(queued.size(), 16u) << "the listening queue never filled";
    const BridgeTimeouts timeouts{.Connect = 500ms};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_LT(ConnectToBridge(full.Endpoint(), timeouts), 0);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, timeouts.Connect);
    EXPECT_LT(took, 20s) << "the connect waited past its time-out";
    for (const int socket : queued)
        ::close(socket);

    std::uint16_t closedPort = 0;
    {
        Listener gone;
        closedPort = gone.Port();
    }
    EXPECT_LT(ConnectToBridge({"127.0.0.1", closedPort}), 0);
}

TEST(TcpBridge, APortsEntryOpensTheBridgeAndOnlyAWholeAddressIsTried)
{
    Listener listener;
    DeviceOpener opener([](const std::string&) -> int {
        ADD_FAILURE() << "a network address was taken for a device file";
        return -1;
    });
    OpenedPort opened = opener.open("tcp://127.0.0.1:" + std::to_string(listener.Port()));
    ASSERT_NE(opened.transport, nullptr);
    EXPECT_FALSE(opened.transport->setSpeed(9600)); // the bridge keeps its own speed
    const int bridge = listener.Accept();
    EXPECT_GE(bridge, 0);
    ::close(bridge);
    EXPECT_EQ(opener.open("tcp://127.0.0.1").transport, nullptr);
    EXPECT_EQ(opener.open("tcp://127.0.0.1:" + std::to_string(listener.Port()) + "/x").transport, nullptr);
}

// A bridge that vanishes without a word (its power cut, its network gone) is found dead: by
// keep-alive probes while nothing is sent (10 s idle, 5 s apart, 3 unanswered), by the
// unacknowledged time-out (20 s) while requests go out. And a request goes out whole, at once.
TEST(TcpBridge, AConnectionIsWatchedForABridgeThatVanishes)
{
    Listener listener;
    const BridgeTimeouts timeouts;
    const int socket = ConnectToBridge(listener.Endpoint(), timeouts);
    ASSERT_GE(socket, 0);
    const TcpBridgePort port(socket); // closes it
    const auto option = [&](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(::getsockopt(socket, level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 20000);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(timeouts.Connect, std::chrono::milliseconds(5000));
}
