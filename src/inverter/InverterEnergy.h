#pragma once

#include <optional>

namespace quorvane {

// The energy counters a unit keeps itself, as it last reported them: the PV energy it
// generated in all, this year, this month and today, and (where it says) the energy its output
// delivered in all. In Wh: the values units report make sense only as Wh, whatever a family's
// documents say. None where the unit does not answer that query.
struct InverterEnergy {
    std::optional<double> PvTotalWh;
    std::optional<double> PvYearWh;
    std::optional<double> PvMonthWh;
    std::optional<double> PvTodayWh;
    std::optional<double> LoadTotalWh;

    [[nodiscard]] bool Any() const { return PvTotalWh || PvYearWh || PvMonthWh || PvTodayWh || LoadTotalWh; }
    bool operator==(const InverterEnergy&) const = default;
};

} // namespace quorvane
