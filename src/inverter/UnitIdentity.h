#pragma once

#include <optional>
#include <string>

namespace quorvane {

// Which unit a reading, a state or an event is about: the unit's own serial number (letters
// and digits only; empty while it has not told it, as in test mode), its id in a parallel
// system (none for a unit that stands alone), and the link it is reached through (the device
// file of the port; empty while none is open).
struct UnitIdentity {
    std::string SerialNumber{};
    std::optional<int> ParallelId{};
    std::string Link{};

    bool operator==(const UnitIdentity&) const = default;
};

// The address of a command that leaves every part open: whichever unit the link reaches (the
// window's and the pages' commands, which act on the unit they show).
inline const UnitIdentity kTheLinksUnit{};

// Why a command addressed to `addressed` must not go to `unit`, the unit the link reaches now
// ("the command was for inverter 92932004102443; the inverter connected now is 92932004102999");
// none when it may. A part the address leaves open, or that the unit has not told, never
// stands in the way: a unit is refused only for what it told of itself.
[[nodiscard]] std::optional<std::string> MisaddressedBecause(const UnitIdentity& addressed, const UnitIdentity& unit);

} // namespace quorvane
