/*
 * Reads single settings from a unit's reading and combines a parallel system's units into totals.
 * Output, load and charging come from the first unit in the list whose values are this cycle's,
 * and PV power is summed over every such unit.
 */
#include "inverter/ParallelUnit.h"

#include <algorithm>

namespace quorvane {

std::optional<double> UnitSettingValue(ChargerSetting setting, const ParallelUnitReading& reading)
{
    // The charger priority code (0..3) comes back as a double, like the two currents.
    switch (setting) {
    case ChargerSetting::ChargerPriority: return reading.ChargerPriority;
    case ChargerSetting::MaxChargingCurrent: return reading.MaxChargingCurrentA;
    case ChargerSetting::MaxUtilityChargingCurrent: return reading.MaxLineChargingCurrentA;
    default: return std::nullopt;
    }
}

std::optional<ParallelSystemTotals> SystemTotalsOf(const std::vector<ParallelUnitState>& units)
{
    // Vector order decides which unit speaks for the system when several are fresh.
    const auto reporting = std::find_if(units.begin(), units.end(),
                                        [](const ParallelUnitState& unit) { return unit.Answering && unit.Fresh(); });
    if (reporting == units.end())
        return std::nullopt;
    const ParallelUnitReading& system = reporting->Reading;
    ParallelSystemTotals totals{.OutputApparentPowerVa = system.SystemOutputApparentPowerVa,
                                .OutputActivePowerW = system.SystemOutputActivePowerW,
                                .LoadPercent = system.SystemLoadPercent,
                                .ChargingCurrentA = system.SystemChargingCurrentA};
    for (const ParallelUnitState& unit : units) {
        if (unit.Answering && unit.Fresh())
            totals.PvInputPowerW += unit.Reading.PvInputPowerW() + unit.Reading.Pv2InputPowerW().value_or(0.0);
    }
    return totals;
}

} // namespace quorvane
