/*
 * Parses a bridge's device entry into a host and a port, and writes an endpoint back as text.
 * ReadTcpEndpoint checks the scheme without regard to case and refuses any path or query. It then
 * splits the rest at a closing bracket, checking that host as an IPv6 address with inet_pton, or
 * else at the last colon, checking that host for its form only. The port is read last with
 * from_chars. Each refusal goes through problem, which carries no endpoint and a short reason for
 * people.
 */
#include "inverter/TcpEndpoint.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorvane {

namespace {

bool isHostNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// A host name or an IPv4 address: labels of letters, digits, '-' and '_', separated by dots.
bool isHostName(std::string_view host)
{
    constexpr std::size_t kLongestHostName = 253;
    // Only the name's first character is held back from '.' and '-'; 253 characters is the longest
    // a full DNS name may be.
    if (host.empty() || host.size() > kLongestHostName || host.front() == '.' || host.front() == '-')
        return false;
    if (!std::all_of(host.begin(), host.end(), isHostNameCharacter))
        return false;
    // "a..b" passes the character check but has an empty label, so it is refused here.
    return host.find("..") == std::string_view::npos;
}

// The address inside the brackets, a zone ("%eth0") allowed after it.
bool isIpv6Address(std::string_view address)
{
    // Everything from '%' on is the zone, which inet_pton does not take: "fe80::1%eth0" is checked
    // as "fe80::1".
    const std::string_view bare = address.substr(0, address.find('%'));
    // inet_pton needs a NUL-terminated string, which a string_view does not promise.
    const std::string text(bare);
    in6_addr parsed{};
    // "[%eth0]" leaves nothing before the zone and is refused by the emptiness check.
    return !text.empty() && ::inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
}

TcpEndpointReading problem(std::string text)
{
    return {std::nullopt, std::move(text)};
}

} // namespace

std::string TcpEndpoint::Text() const
{
    // ReadTcpEndpoint refuses a colon in an unbracketed host, so any colon marks an IPv6 address:
    // host "fe80::1" with port 4001 gives "[fe80::1]:4001".
    const bool bracketed = Host.find(':') != std::string::npos;
    return (bracketed ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

bool IsTcpEntry(std::string_view entry)
{
    if (entry.size() < kTcpScheme.size())
        return false;
    for (std::size_t i = 0; i < kTcpScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(entry[i])) != kTcpScheme[i])
            return false;
    }
    return true;
}

TcpEndpointReading ReadTcpEndpoint(std::string_view entry)
{
    if (!IsTcpEntry(entry))
        return problem("not a tcp:// address");
    std::string_view rest = entry.substr(kTcpScheme.size());
    // A '/' or '?' anywhere after the scheme is refused, inside the host as well.
    if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos)
        return problem("a path after the port");

    std::string_view host;
    std::string_view port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return problem("an IPv6 address without its closing bracket");
        host = rest.substr(1, close - 1);
        if (!isIpv6Address(host))
            return problem("not an IPv6 address in the brackets");
        rest.remove_prefix(close + 1);
        if (!rest.starts_with(':'))
            return problem("no port");
        port = rest.substr(1);
    } else {
        // The last colon is used, so an unbracketed "fe80::1:4001" leaves colons in the host and
        // gets the brackets message below.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return problem("no port");
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return problem("an IPv6 address goes in brackets");
        if (host.empty())
            return problem("no host");
        if (!isHostName(host))
            return problem("not a host name or address");
    }
    if (port.empty())
        return problem("no port");
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars must use every character: "40a1" stops early, and "+4001" or " 4001" fail at
    // once. 0 and anything above 65535 are refused before the narrowing cast.
    if (error != std::errc{} || end != port.data() + port.size() || number < 1 || number > 65535)
        return problem("the port is not a number from 1 to 65535");
    return {TcpEndpoint{std::string(host), static_cast<std::uint16_t>(number)}, {}};
}

} // namespace quorvane
