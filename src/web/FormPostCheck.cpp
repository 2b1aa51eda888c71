/*
 * Decides whether a form post is let through. CheckFormPost first requires the URL-encoded content
 * type, then compares the Origin (or Referer) with the Host field. namesThisServer strips the
 * scheme, path, query, fragment and user info from the source. It splits both sides with
 * splitAuthority and compares hosts ignoring case, filling in the scheme's default port where none
 * is given. An absent source is accepted; an unparseable one is refused.
 */
#include "web/FormPostCheck.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace quorvane {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Strings of different length never match; case is folded byte by byte through std::tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // A non-blank character exists here, so find_last_not_of cannot return npos; " ab\t" gives
    // "ab".
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

struct Authority {
    std::string_view Host;
    std::string_view Port; // empty: none given
};

// "host", "host:port", "[v6]" or "[v6]:port".
std::optional<Authority> splitAuthority(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    size_t hostEnd = text.size();
    if (text.front() == '[') {
        hostEnd = text.find(']');
        if (hostEnd == std::string_view::npos)
            return std::nullopt;
        // The brackets stay in the host, so "[::1]:8080" gives host "[::1]" and port "8080".
        ++hostEnd;
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        hostEnd = colon;
    }
    if (hostEnd == text.size())
        return Authority{text, {}};
    // Anything after ']' other than ':' makes the authority invalid.
    if (text[hostEnd] != ':')
        return std::nullopt;
    return Authority{text.substr(0, hostEnd), text.substr(hostEnd + 1)};
}

// Whether the origin or referer `source` names the server the request was sent to as `host`.
bool namesThisServer(std::string_view source, std::string_view host)
{
    std::string_view defaultPort;
    for (const auto& [scheme, port] : {std::pair{"http://", "80"}, std::pair{"https://", "443"}}) {
        const std::string_view prefix(scheme);
        if (defaultPort.empty() && source.size() > prefix.size() && equalsIgnoringCase(source.substr(0, prefix.size()), prefix)) {
            source.remove_prefix(prefix.size());
            defaultPort = port;
        }
    }
    if (defaultPort.empty())
        return false; // "null" (a sandboxed or local page) or another scheme
    source = source.substr(0, source.find_first_of("/?#"));
    // Drops user info, so "u@host:81" leaves "host:81".
    if (const auto at = source.rfind('@'); at != std::string_view::npos)
        source.remove_prefix(at + 1);
    const auto from = splitAuthority(source);
    const auto to = splitAuthority(trimmed(host));
    if (!from || !to || !equalsIgnoringCase(from->Host, to->Host))
        return false;
    const std::string_view fromPort = from->Port.empty() ? defaultPort : from->Port;
    const std::string_view toPort = to->Port.empty() ? defaultPort : to->Port;
    return fromPort == toPort;
}

} // namespace

FormPostVerdict CheckFormPost(const HttpRequest& request)
{
    const std::string_view type(request.ContentType);
    // Parameters after ';', such as "; charset=utf-8", are ignored.
    if (!equalsIgnoringCase(trimmed(type.substr(0, type.find(';'))), "application/x-www-form-urlencoded"))
        return FormPostVerdict::NotUrlEncoded;
    // Any non-empty Origin wins; the Referer is used only when Origin is empty.
    const std::string_view source = trimmed(!request.Origin.empty() ? request.Origin : request.Referer);
    if (source.empty() || namesThisServer(source, request.Host))
        return FormPostVerdict::Accepted;
    return FormPostVerdict::FromAnotherSite;
}

const char* toString(FormPostVerdict verdict)
{
    switch (verdict) {
    case FormPostVerdict::Accepted:
        return "accepted";
    case FormPostVerdict::NotUrlEncoded:
        return "Form posts are taken only as application/x-www-form-urlencoded.";
    case FormPostVerdict::FromAnotherSite:
        return "Form posts are taken only from this server's own pages.";
    }
    // Reached only for a value outside the enum.
    return "unknown";
}

} // namespace quorvane
