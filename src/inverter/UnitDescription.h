#pragma once

#include <string>

namespace quorvane {

// What a unit tells of itself beyond its serial number, for those that answer: its model name
// ("QMN", e.g. "(XY-5048"), its general model number ("QGMN", e.g. "(044") and the version of
// its main firmware ("QVFW", e.g. "(VERFW:00072.70"). What a unit refuses or garbles stays
// empty; nothing is guessed. A plain value.
struct UnitDescription {
    std::string ModelName;
    std::string ModelNumber;
    std::string FirmwareVersion; // without the "VERFW:" that comes before it

    bool operator==(const UnitDescription&) const = default;
};

} // namespace quorvane
