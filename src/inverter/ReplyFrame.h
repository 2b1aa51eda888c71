#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {

// A whole reply as a protocol family's reader found it among the bytes a read brought (stale
// bytes before it, a line end after it): where it lies and the payload it carries.
struct ReplyFrame {
    std::string_view payload; // the reply's content, inside the received bytes
    std::size_t start = 0;    // index of the frame's first byte
    std::size_t end = 0;      // index after its last byte
    // The unit does not know the command or will not carry it out, as its family says so.
    bool refused = false;

    [[nodiscard]] bool Refused() const { return refused; }
};

} // namespace quorvane
