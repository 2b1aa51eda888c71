#pragma once

#include <optional>
#include <string>

namespace quorvane {

// Which unit a reading, a state or an event is about: the unit's own serial number (letters
// and digits only; empty while it has not told it, as in test mode), its id in a parallel
// system (none for a unit that stands alone), and the link it is reached through (the device
// file of the port; empty while none is open).
struct UnitIdentity {
    std::string SerialNumber;
    std::optional<int> ParallelId;
    std::string Link;

    bool operator==(const UnitIdentity&) const = default;
};

} // namespace quorvane
