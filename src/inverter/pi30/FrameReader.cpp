/*
 * Finds a reply frame among the raw bytes of a read. FindReplyFrame visits each CR in order and
 * lets frameEndingAt judge the bytes since the previous CR; the first frame that passes is
 * returned. A frame passes when its payload is printable ASCII and ReplyCrcOk confirms its two CRC
 * bytes. FrameReplyRule packs the completeness and begun checks into one static ReplyRule.
 */
#include "inverter/pi30/FrameReader.h"

#include "inverter/pi30/Frame.h"

#include <algorithm>

namespace quorvane {

namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::size_t kCrcLength = 2;

bool printable(std::uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

// The frame that ends at the CR at `cr`, starting at the last "(" between `from` and it.
std::optional<ReplyFrame> frameEndingAt(std::span<const std::uint8_t> received, std::size_t from, std::size_t cr)
{
    std::size_t start = cr;
    // The scan stops just after the nearest "(" before the CR, or at `from` when none is found.
    while (start > from && received[start - 1] != kReplyStart)
        --start;
    if (start == from)
        return std::nullopt; // no "(" since the previous CR
    // `start` now indexes the "(" itself.
    --start;
    // At least "(" and two CRC bytes must come before the CR. An empty payload is allowed when its
    // CRC matches.
    if (cr - start < 1 + kCrcLength)
        return std::nullopt;
    // For "(ACK" + 2 CRC bytes + CR with "(" at 0 and CR at 6: underCrc = 6 - 2 - 0 = 4, and the
    // payload is the 3 bytes "ACK".
    const std::size_t underCrc = cr - kCrcLength - start; // "(" + payload
    const auto payload = received.subspan(start + 1, underCrc - 1);
    if (!std::all_of(payload.begin(), payload.end(), printable)
        || !ReplyCrcOk(received.subspan(start, underCrc + kCrcLength), static_cast<int>(underCrc)))
        return std::nullopt;
    ReplyFrame frame;
    // The payload views `received`, so the frame is only good while those bytes live.
    frame.payload = std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size());
    frame.start = start;
    frame.end = cr + 1;
    // Only a payload of exactly "NAK" counts as a refusal.
    frame.refused = frame.payload == "NAK";
    if (frame.end < received.size() && received[frame.end] == kLineFeed)
        ++frame.end;
    return frame;
}

} // namespace

std::optional<ReplyFrame> FindReplyFrame(std::span<const std::uint8_t> received)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i] != kCarriageReturn)
            continue;
        if (auto frame = frameEndingAt(received, from, i))
            return frame;
        // Moving `from` past a failed CR keeps an earlier "(" from ever pairing with a later CR.
        from = i + 1; // no frame spans a CR
    }
    return std::nullopt;
}

std::span<const std::uint8_t> FramedBytes(const ReplyFrame& frame, std::span<const std::uint8_t> received)
{
    // Length payload + 1 from `start` covers "(" and the payload. `received` must be the buffer
    // the frame was found in.
    return received.subspan(frame.start, frame.payload.size() + 1);
}

bool ReplyBegun(std::span<const std::uint8_t> received)
{
    return std::find(received.begin(), received.end(), kReplyStart) != received.end();
}

const ReplyRule& FrameReplyRule()
{
    static const ReplyRule rule{
        .complete = [](std::span<const std::uint8_t> received) { return FindReplyFrame(received).has_value(); },
        .begun = ReplyBegun,
    };
    return rule;
}

} // namespace quorvane
