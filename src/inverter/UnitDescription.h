#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Each is none unless the payload is what such a reply holds: a model name of printable
// characters without blanks; a model number of digits; "VERFW:" and a version of digits and
// dots.
[[nodiscard]] std::optional<std::string> DecodeModelName(std::string_view payload);
[[nodiscard]] std::optional<std::string> DecodeModelNumber(std::string_view payload);
[[nodiscard]] std::optional<std::string> DecodeFirmwareVersion(std::string_view payload);

} // namespace quorvane
