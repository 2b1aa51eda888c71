/*
 * Turns short reply payloads into a model name, a model number, a firmware version or an energy
 * counter. Each payload is checked character by character and gives none when it is empty, too
 * long or holds a character outside its allowed set. textOf is the shared gate for the text
 * replies; the counter is built digit by digit.
 */
#include "inverter/pi30/Replies.h"

#include <algorithm>

namespace quorvane {

namespace {

// Model names seen are short; a longer reply is something else.
constexpr std::size_t kLongestText = 32;
constexpr std::string_view kFirmwareMark = "VERFW:";

template <typename Allowed>
std::optional<std::string> textOf(std::string_view text, Allowed allowed)
{
    // A reply of 33 allowed characters is refused just like one holding a disallowed character.
    if (text.empty() || text.size() > kLongestText || !std::all_of(text.begin(), text.end(), allowed))
        return std::nullopt;
    return std::string(text);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::string> DecodeModelName(std::string_view payload)
{
    // Printable ASCII without the space, 0x21 to 0x7E, so a name containing a space gives none.
    return textOf(payload, [](char c) { return c > ' ' && c < 0x7F; });
}

std::optional<std::int64_t> DecodeEnergyCounter(std::string_view payload)
{
    constexpr std::size_t kMostDigits = 12;
    // At most 12 digits keeps the value below 10^12, well within int64, so the loop cannot
    // overflow; "000123" gives 123.
    if (payload.empty() || payload.size() > kMostDigits || !std::all_of(payload.begin(), payload.end(), isDigit))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char digit : payload)
        value = value * 10 + (digit - '0');
    return value;
}

std::optional<std::string> DecodeModelNumber(std::string_view payload)
{
    return textOf(payload, isDigit);
}

std::optional<std::string> DecodeFirmwareVersion(std::string_view payload)
{
    if (!payload.starts_with(kFirmwareMark))
        return std::nullopt;
    const std::string_view version = payload.substr(kFirmwareMark.size());
    // Refuses a version made only of dots, such as "VERFW:..", which textOf alone would accept.
    if (!std::any_of(version.begin(), version.end(), isDigit))
        return std::nullopt;
    return textOf(version, [](char c) { return isDigit(c) || c == '.'; });
}

} // namespace quorvane
