#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane {

// What became of one operation on the link to a unit, whatever carries it (a serial line, a
// USB-HID device): the one result of the transports, the port, the drivers' exchanges and the
// core that reads them.
enum class LinkStatus {
    Done,          // carried out; a read may still have ended at its time-outs with fewer bytes
    Failed,        // this operation failed; the next may work
    Lost,          // the device hung up or went away: this link never works again
    LineErrors,    // the line reported errors since the last read; nothing was read
    StatusUnknown, // the port could not be asked for its state; nothing was read
    NotOpen,       // no port is open (or none could be opened)
};

struct LinkResult {
    LinkStatus status = LinkStatus::Done;
    std::size_t bytes = 0;         // with Done: the bytes moved; a failure carries none
    std::uint32_t lineErrors = 0;  // with LineErrors: which (LineErrorFlags)

    [[nodiscard]] static LinkResult Of(std::size_t bytes) { return {LinkStatus::Done, bytes}; }
    [[nodiscard]] static LinkResult Failure(LinkStatus status) { return {status, 0}; }
    [[nodiscard]] bool Done() const { return status == LinkStatus::Done; }
    // Done, and at least one byte moved.
    [[nodiscard]] bool Moved() const { return Done() && bytes > 0; }
    bool operator==(const LinkResult&) const = default;
};

// The number the event memo has always shown for a read of known length: the bytes read, or
// below 0 for a read that was not made (-1 failed or lost, -3 line errors, -4 the port's state
// unknown or no port open).
[[nodiscard]] inline int ShownReadCount(const LinkResult& read)
{
    switch (read.status) {
    case LinkStatus::Done:
        return static_cast<int>(read.bytes);
    case LinkStatus::Failed:
    case LinkStatus::Lost:
        return -1;
    case LinkStatus::LineErrors:
        return -3;
    case LinkStatus::StatusUnknown:
    case LinkStatus::NotOpen:
        return -4;
    }
    return -1;
}

} // namespace quorvane
