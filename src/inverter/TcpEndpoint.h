#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Where a serial-to-network bridge listens, as a port's device entry names it:
// "tcp://HOST:PORT" with a host name, an IPv4 address or an IPv6 address in brackets
// ("tcp://[fe80::1%eth0]:4001"), and nothing after the port. The bytes on that connection are
// the bytes on the inverter's wire (raw TCP).
struct TcpEndpoint {
    std::string Host; // without the brackets of an IPv6 address
    std::uint16_t Port = 0;

    // "HOST:PORT" as written, brackets and all: for messages.
    [[nodiscard]] std::string Text() const;
    bool operator==(const TcpEndpoint&) const = default;
};

// An entry read as a bridge's address: the endpoint, or what is wrong with it.
struct TcpEndpointReading {
    std::optional<TcpEndpoint> Endpoint;
    std::string Problem; // empty when the entry is right: "no port", "a path after the port", ...
};

inline constexpr std::string_view kTcpScheme = "tcp://";

// Whether a device entry means a bridge at all (it begins with "tcp://", in any case); such
// an entry never names a device file.
[[nodiscard]] bool IsTcpEntry(std::string_view entry);

// Reads a "tcp://" entry. The host is checked for its form only; whether it resolves is
// found out when it is connected to.
[[nodiscard]] TcpEndpointReading ReadTcpEndpoint(std::string_view entry);

} // namespace quorvane
