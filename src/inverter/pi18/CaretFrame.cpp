/*
 * Builds the "^" family's request frames and reads its replies. Queries and settings share one
 * head: the "^", the kind letter and three length digits. A CRC and CR follow the head, or only
 * the CR for a query sent without a CRC. A reply is cut at its first CR and checked in order: the
 * "(" family's refusal, then the caret, then a matching CRC where one is carried. Only then is it
 * sorted into taken, refused or data, and a data reply's text after its five-byte head is split at
 * commas.
 */
#include "inverter/pi18/CaretFrame.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string>

namespace quorvane {

namespace {

constexpr std::size_t kHeadLength = 5;    // "^P005"
constexpr std::size_t kCrcAndCrLength = 3; // CRC high, CRC low, CR
constexpr std::string_view kOtherRefusal = "(NAK";

Bytes head(char kind, std::string_view payload)
{
    char length[8];
    // LLL counts payload, CRC and CR: "PI" gives 2 + 3 = 5, so "^P005PI", and "PCP0,2" gives 9.
    // The modulo keeps the count to three digits, and the frame sent without a CRC keeps the same
    // count.
    std::snprintf(length, sizeof length, "%03zu", (payload.size() + kCrcAndCrLength) % 1000);
    const std::string frame = std::string("^") + kind + length + std::string(payload);
    return Bytes(frame.begin(), frame.end());
}

Bytes withCrc(Bytes frame)
{
    // The CRC covers every byte from the "^" to the last payload byte and is appended high byte
    // first.
    const std::uint16_t crc = InverterCrc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(kCarriageReturn);
    return frame;
}

bool crcMatches(std::span<const std::uint8_t> covered, std::uint8_t high, std::uint8_t low)
{
    const std::uint16_t crc = InverterCrc(covered);
    return high == (crc >> 8) && low == (crc & 0xFF);
}

// The bytes before the CRC of a frame that ends at `end` (the CR's position), when it carries
// a CRC that matches them; none otherwise.
std::optional<std::span<const std::uint8_t>> checkedBody(std::span<const std::uint8_t> frame, std::size_t end,
                                                          CaretCrc crc)
{
    if (crc == CaretCrc::Absent)
        return frame.first(end);
    // Fewer than two bytes before the CR cannot hold a CRC.
    if (end < 2)
        return std::nullopt;
    const auto covered = frame.first(end - 2);
    if (!crcMatches(covered, frame[end - 2], frame[end - 1]))
        return std::nullopt;
    return covered;
}

bool isDigit(std::uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

} // namespace

Bytes FrameCaretQuery(std::string_view payload)
{
    return withCrc(head('P', payload));
}

Bytes FrameCaretQueryWithoutCrc(std::string_view payload)
{
    Bytes frame = head('P', payload);
    frame.push_back(kCarriageReturn);
    return frame;
}

Bytes FrameCaretSetting(std::string_view payload)
{
    return withCrc(head('S', payload));
}

CaretReply ReadCaretReply(std::span<const std::uint8_t> received, CaretCrc crc)
{
    const auto cr = std::find(received.begin(), received.end(), kCarriageReturn);
    if (cr == received.end())
        return {};
    const auto frame = received.first(static_cast<std::size_t>(cr - received.begin()) + 1);
    const std::size_t end = frame.size() - 1; // the CR
    const std::string_view text(reinterpret_cast<const char*>(frame.data()), end);
    // This is tested before the caret check because this refusal starts with "(", and no CRC is
    // checked for it.
    if (text.starts_with(kOtherRefusal))
        return {.Kind = CaretReplyKind::OtherRefusal, .Fields = {}};
    if (end < 2 || frame[0] != kCaretStart)
        return {};
    const auto body = checkedBody(frame, end, crc);
    if (!body)
        return {};
    // Two bytes left once the CRC is removed can only be "^0" or "^1": "^1", CRC, CR has its CR at
    // position 4 and a body of "^1".
    if (body->size() == 2 && (frame[1] == '0' || frame[1] == '1'))
        return {.Kind = frame[1] == '1' ? CaretReplyKind::Accepted : CaretReplyKind::Refused, .Fields = {}};
    // A data head is "^D" and three digits; those digits are never compared with the length of the
    // text that follows.
    if (frame[1] != 'D' || body->size() < kHeadLength
        || !std::all_of(frame.begin() + 2, frame.begin() + kHeadLength, isDigit))
        return {};
    const auto data = body->subspan(kHeadLength);
    return {.Kind = CaretReplyKind::Data,
            .Fields = SplitCaretFields(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))};
}

std::vector<std::string> SplitCaretFields(std::string_view data)
{
    std::vector<std::string> fields(1);
    for (const char c : data) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

bool CaretReplyComplete(std::span<const std::uint8_t> received)
{
    // Bytes before the first "^" or "(" are skipped, so a stray CR that arrives before a reply
    // begins does not end it.
    const auto start = std::find_if(received.begin(), received.end(),
                                    [](std::uint8_t byte) { return byte == kCaretStart || byte == kReplyStart; });
    return start != received.end() && std::find(start + 1, received.end(), kCarriageReturn) != received.end();
}

} // namespace quorvane
