#pragma once

#include "inverter/ChargerSettings.h"
#include "inverter/InverterStates.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The battery as a unit of a parallel system reports it.
enum class BatteryCondition { Normal, UnderVoltage, Disconnected, Unknown };

// The state bits a unit of a parallel system reports of itself.
struct ParallelUnitStatus {
    bool ChargeControllerOk = false;
    bool ChargingFromLine = false;
    bool ChargingFromSolar = false;
    BatteryCondition Battery = BatteryCondition::Unknown;
    bool LineLost = false;
    bool LoadOn = false;
    bool SettingsChanged = false;

    bool operator==(const ParallelUnitStatus&) const = default;
};

// What one unit of a parallel system says of itself and of the whole system, as read through
// the cable of any unit of it. A plain value. The "System" fields are the whole system's as
// the unit reports them; a unit that stands alone reports its own values there.
struct ParallelUnitReading {
    // Part of a parallel system: a unit that stands alone says no, yet reports its own values.
    bool InParallel = false;
    // All zeros: no unit has this parallel id.
    std::string SerialNumber;
    InverterMode Mode = InverterMode::Unknown;
    int FaultCode = 0; // 0: none
    double LineVoltageV = 0.0;
    double LineFrequencyHz = 0.0;
    double OutputVoltageV = 0.0;
    double OutputFrequencyHz = 0.0;
    double OutputApparentPowerVa = 0.0;
    double OutputActivePowerW = 0.0;
    double LoadPercent = 0.0;
    double BatteryVoltageV = 0.0;
    double ChargingCurrentA = 0.0;
    double BatteryCapacityPercent = 0.0;
    double PvInputVoltageV = 0.0;
    double PvInputCurrentA = 0.0;
    double DischargeCurrentA = 0.0;
    double SystemChargingCurrentA = 0.0;
    double SystemOutputApparentPowerVa = 0.0;
    double SystemOutputActivePowerW = 0.0;
    double SystemLoadPercent = 0.0;
    ParallelUnitStatus Status;
    // How the unit's output joins the others' (0 stands alone, 1 in parallel on one phase,
    // 2..4 a phase of three; higher codes differ between unit lines).
    int OutputMode = 0;
    // 0 utility first, 1 solar first, 2 solar and utility, 3 solar only.
    int ChargerPriority = 0;
    double MaxChargingCurrentA = 0.0;
    double MaxChargingCurrentLimitA = 0.0;
    double MaxLineChargingCurrentA = 0.0;
    // The second PV input, from units that report one.
    std::optional<double> Pv2VoltageV;
    std::optional<double> Pv2CurrentA;

    // A unit has this parallel id: its serial number is not all zeros.
    [[nodiscard]] bool DescribesAUnit() const { return SerialNumber.find_first_not_of('0') != std::string::npos; }
    // The unit reports no power of its own: PV voltage times current (whole amperes only).
    [[nodiscard]] double PvInputPowerW() const { return PvInputVoltageV * PvInputCurrentA; }
    // The second PV input's power likewise; none where the reply has no second input.
    [[nodiscard]] std::optional<double> Pv2InputPowerW() const
    {
        if (!Pv2VoltageV || !Pv2CurrentA)
            return std::nullopt;
        return *Pv2VoltageV * *Pv2CurrentA;
    }

    bool operator==(const ParallelUnitReading&) const = default;
};

// A setting in force on one unit as its reading reports it: the charger priority and the two
// charging currents; none for the others, which the reading does not carry.
[[nodiscard]] std::optional<double> UnitSettingValue(ChargerSetting setting, const ParallelUnitReading& reading);

// What one unit of a parallel system produced and supplied as the program counts it: its PV
// power and its output active power over the time between its readings, for the day `Day`
// and in all since the unit was first counted.
struct UnitEnergy {
    double PvTodayKWh = 0.0;
    double PvTotalKWh = 0.0;
    double OutputTodayKWh = 0.0;
    double OutputTotalKWh = 0.0;
    QDate Day{};

    bool operator==(const UnitEnergy&) const = default;
};

// One unit of a parallel system as the core knows it: its id, what it said last and when,
// and whether it answers now. Values of a unit that does not answer are its last ones.
struct ParallelUnitState {
    int ParallelId = 0;
    ParallelUnitReading Reading{};
    QDateTime ReadingTime{};
    // False once the unit is reported absent, or misses two replies (ParallelWatch) in a row.
    bool Answering = true;
    // Replies missed in a row since the last one read; 0: the values are this cycle's.
    int Misses = 0;
    UnitEnergy Energy{};

    [[nodiscard]] bool Fresh() const { return Misses == 0; }

    bool operator==(const ParallelUnitState&) const = default;
};

// The whole system's output and charging as a unit that answers now reports them, and its PV
// power, which no unit reports: the sum over the units that answer now.
struct ParallelSystemTotals {
    double OutputApparentPowerVa = 0.0;
    double OutputActivePowerW = 0.0;
    double LoadPercent = 0.0;
    double ChargingCurrentA = 0.0;
    double PvInputPowerW = 0.0;

    bool operator==(const ParallelSystemTotals&) const = default;
};

// None while no unit's values are this cycle's.
[[nodiscard]] std::optional<ParallelSystemTotals> SystemTotalsOf(const std::vector<ParallelUnitState>& units);

} // namespace quorvane
