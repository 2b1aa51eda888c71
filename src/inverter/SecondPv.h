#pragma once

namespace quorvane {

// The second PV input of a dual-tracker unit: what it gives to the battery. A plain value.
struct SecondPvReading {
    double CurrentA = 0.0;
    double VoltageV = 0.0;
    double ChargingPowerW = 0.0;

    bool operator==(const SecondPvReading&) const = default;
};

} // namespace quorvane
