#pragma once

#include "inverter/SerialTransport.h"
#include "inverter/TcpEndpoint.h"

#include <chrono>

namespace quorvane {

// How long a bridge may take to take the connection, and how a connection that has gone
// quiet underneath is found dead: keep-alive probes after 10 s without traffic, 5 s apart,
// 3 unanswered; bytes written and not acknowledged for 20 s.
struct BridgeTimeouts {
    std::chrono::milliseconds Connect{5000};
    std::chrono::seconds KeepAliveIdle{10};
    std::chrono::seconds KeepAliveInterval{5};
    int KeepAliveProbes = 3;
    std::chrono::milliseconds Unacknowledged{20000};
};

// Connects to the bridge at `endpoint`: each address its host resolves to in turn, all within
// the connect time-out. The connected socket (non-blocking, keep-alive and the unacknowledged
// time-out set, small writes sent at once), or -1 when no address took the connection.
// Blocks its caller (the connect worker) for as long as that takes.
[[nodiscard]] int ConnectToBridge(const TcpEndpoint& endpoint, const BridgeTimeouts& timeouts = {});

// The inverter's line through a serial-to-network bridge (raw TCP, the bytes as on the wire):
// the reads and writes keep the serial line's time-outs, measured the same way. The end of
// the connection (the bridge closed it or reset it, a keep-alive or a write that went
// unacknowledged) is the line's loss, as a vanished serial device is. The bridge keeps its
// own line speed: the speed cannot be set from here.
// Owned by whoever owns the TComm holding it (the core thread).
class TcpBridgePort final : public SerialTransport {
public:
    explicit TcpBridgePort(int socket);
    ~TcpBridgePort() override;
    TcpBridgePort(const TcpBridgePort&) = delete;
    TcpBridgePort& operator=(const TcpBridgePort&) = delete;

    LinkResult write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds total) override;
    LinkResult read(std::span<std::uint8_t> buffer, const ReadLimits& limits) override;
    // Drops what the bridge has delivered and not yet been read.
    void purge() override;
    // No line errors come through a bridge; a connection found ended reads as lost.
    LineStatus takeLineStatus() override;

private:
    // Whether the connection has ended underneath: an error it holds, or the bridge's close.
    bool endedUnderneath();

    int m_socket;
    bool m_lost = false;
};

} // namespace quorvane
