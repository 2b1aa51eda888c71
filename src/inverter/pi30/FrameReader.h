#pragma once

#include "inverter/ReplyFrame.h"
#include "inverter/SerialTransport.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quorvane {

// How every reply of the "(" family is found in the bytes a read brought:
//
//   [stale bytes] "(" payload CRChi CRClo CR [LF]
//
// The CRC covers "(" and the payload. The payload is printable ASCII and the CRC bytes are
// never "(", CR or LF (they are adjusted on the wire), so the frame that ends at a CR starts at
// the last "(" before it. Bytes before that "(" are left over from earlier traffic (the tail
// of a reply cut off, an echo, the LF some units send after every CR) and are skipped; a
// candidate whose CRC fails (a partial frame followed by a stray CR, line noise) is passed
// over for the next CR. A LF right after the CR belongs to the frame and is ignored. A
// payload of "NAK" is a refusal.

// The first whole frame in `received` whose CRC holds and whose payload is printable ASCII;
// none while no such frame has arrived (yet).
[[nodiscard]] std::optional<ReplyFrame> FindReplyFrame(std::span<const std::uint8_t> received);

// "(" and the payload of `frame`: the bytes under its CRC.
[[nodiscard]] std::span<const std::uint8_t> FramedBytes(const ReplyFrame& frame,
                                                       std::span<const std::uint8_t> received);

// True once a "(" has arrived: a reply has begun. Bytes before it are not part of any reply
// to this request.
[[nodiscard]] bool ReplyBegun(std::span<const std::uint8_t> received);

// The rule a read follows for these replies: whole once FindReplyFrame finds a frame, begun
// at the "(".
[[nodiscard]] const ReplyRule& FrameReplyRule();

} // namespace quorvane
