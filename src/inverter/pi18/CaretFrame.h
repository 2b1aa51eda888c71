#pragma once

#include "inverter/pi30/Frame.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The "^" family's frames.
//
// Request:  "^" kind "LLL" payload CRC-high CRC-low CR    kind "P" (query) or "S" (setting)
// Reply:    "^D" "LLL" fields CRC-high CRC-low CR          fields separated by commas
//           "^1" CRC CR (setting taken), "^0" CRC CR (refused)
//
// LLL counts the bytes after the five-byte head: payload, the two CRC bytes and the CR. The
// CRC is the "(" family's (InverterCrc, with its byte adjustment) over every byte from the "^"
// to the last payload byte. Units are lenient about LLL in requests and sometimes wrong about
// it in replies, so a reply is read by its CR and its CRC, never by its length digits.

inline constexpr std::uint8_t kCaretStart = '^';

// "^P005PI" and its CRC and CR, for a query's payload ("PI", "GS", "EY2024").
[[nodiscard]] Bytes FrameCaretQuery(std::string_view payload);
// The same query without the CRC bytes, its length still counting them, as some units want it.
[[nodiscard]] Bytes FrameCaretQueryWithoutCrc(std::string_view payload);
// "^S009PCP0,2" and its CRC and CR, for a setting's payload ("PCP0,2").
[[nodiscard]] Bytes FrameCaretSetting(std::string_view payload);

// What a reply of this family says, read from the bytes up to its CR.
enum class CaretReplyKind {
    Data,          // "^D...": the fields hold the data
    Accepted,      // "^1": the setting was taken
    Refused,       // "^0": the query or setting is not known or not taken
    OtherRefusal,  // "(NAK": the "(" family's refusal, also sent by some units of this family
    Unreadable,    // anything else: no CR, a CRC that does not match, another head
};

// Whether a reply carries its CRC. A unit that answers only requests without a CRC may send
// replies without one too; those are read by their CR alone.
enum class CaretCrc { Carried, Absent };

struct CaretReply {
    CaretReplyKind Kind = CaretReplyKind::Unreadable;
    // The comma-separated fields of a data reply, empty fields kept ("1,,2" is three fields).
    std::vector<std::string> Fields;
};

// Reads one reply: `received` runs from the reply's first byte to its CR (bytes after the CR
// are ignored). A data reply's CRC must match where it is carried.
[[nodiscard]] CaretReply ReadCaretReply(std::span<const std::uint8_t> received, CaretCrc crc = CaretCrc::Carried);

// A data reply's fields as ReadCaretReply gives them, from the text between the head and the
// CRC ("1,,2" is three fields).
[[nodiscard]] std::vector<std::string> SplitCaretFields(std::string_view data);

// A reply of either family has ended: its CR has arrived after its first byte ("^" or "(").
[[nodiscard]] bool CaretReplyComplete(std::span<const std::uint8_t> received);

} // namespace quorvane
