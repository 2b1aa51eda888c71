/*
 * Turns decoded "^" replies into the program's shared types: live values into a MeasurementRecord
 * as text, ratings into RatedInfo, and a parallel unit's two replies into a ParallelUnitReading.
 * Values the unit does not send are either derived, as the PV current is from power and voltage,
 * or fixed, as the bus voltage and battery condition are. This family's direction and tracker
 * codes are read through the constants below. Each function reads only its inputs and keeps no
 * state.
 */
#include "inverter/pi18/CaretReading.h"

#include "core/NumberText.h"
#include "inverter/MeasurementRecord.h"

#include <cmath>

namespace quorvane {

namespace {

// Tracker state 2 means charging (0 abnormal, 1 normal and not charging); battery direction 1
// means charging, and converter direction 1 means AC to DC.
constexpr int kTrackerCharging = 2;
constexpr int kBatteryCharging = 1;
constexpr int kConverterAcToDc = 1;

std::string whole(double value)
{
    return FormatFixed(value, 0);
}

} // namespace

void TakeCaretStatus(const CaretStatus& status, MeasurementRecord& record)
{
    record.AcVoltage = FormatFixed(status.GridVoltageV, 1);
    record.AcFrequency = FormatFixed(status.GridFrequencyHz, 1);
    record.PvInputVoltage = FormatFixed(status.Pv1VoltageV, 1);
    // The unit sends no PV current, so it is derived: 1458 W at 300.0 V gives 4.86, rounded to 5.
    // A voltage of zero gives 0 instead of dividing by zero.
    record.PvInputCurrent = whole(status.Pv1VoltageV > 0.0 ? std::round(status.Pv1PowerW / status.Pv1VoltageV) : 0.0);
    record.BatteryVoltage = FormatFixed(status.BatteryVoltageV, 2);
    record.BatteryCapacity = whole(status.BatteryCapacityPercent);
    record.ChargingCurrent = whole(status.ChargingCurrentA);
    record.DischargeCurrent = whole(status.DischargeCurrentA);
    record.OutputFrequency = FormatFixed(status.OutputFrequencyHz, 1);
    record.OutputVoltage = FormatFixed(status.OutputVoltageV, 1);
    record.OutputApparentPower = whole(status.OutputApparentPowerVa);
    record.OutputActivePower = whole(status.OutputActivePowerW);
    record.LoadPercent = whole(status.LoadPercent);
    record.HeatSinkTemperature = whole(status.HeatSinkTemperatureC);
    // No bus voltage arrives from this family, so a default ReportedValue is stored.
    record.BusVoltage = ReportedValue();
    record.PvPowerW = status.Pv1PowerW + status.Pv2PowerW;
    record.SccBatteryVoltage = FormatFixed(status.Charger1BatteryVoltageV, 2);
    record.ChargeOn = status.BatteryDirection == kBatteryCharging ? 1 : 0;
    // Line charging needs both a charging battery and a converter working AC to DC, so a converter
    // at AC to DC with an idle battery reads 0.
    record.LineCharging = record.ChargeOn != 0 && status.ConverterDirection == kConverterAcToDc ? 1 : 0;
    record.SolarCharging =
        status.Mppt1State == kTrackerCharging || status.Mppt2State == kTrackerCharging ? 1 : 0;
}

RatedInfo RatedInfoOfCaret(const CaretRatings& rated)
{
    RatedInfo info;
    info.BatteryRatingV = rated.BatteryVoltageV;
    info.RechargeV = rated.RechargeVoltageV;
    info.CutOffV = rated.CutOffVoltageV;
    info.BulkV = rated.BulkVoltageV;
    info.FloatV = rated.FloatVoltageV;
    info.Battery = static_cast<BatteryType>(rated.BatteryType);
    info.MaxUtilityChargingA = rated.MaxUtilityChargingCurrentA;
    info.MaxChargingA = rated.MaxChargingCurrentA;
    // Codes outside this family's lists leave each priority as RatedInfo sets it by default.
    switch (rated.OutputPriority) {
    case 0: info.OutputSource = OutputPriority::SolarFirst; break;
    case 1: info.OutputSource = OutputPriority::SBU; break;
    default: break;
    }
    switch (rated.ChargerPriority) {
    case 0: info.ChargerSource = ChargerPriority::SolarFirst; break;
    case 1: info.ChargerSource = ChargerPriority::SolarAndUtility; break;
    case 2: info.ChargerSource = ChargerPriority::OnlySolar; break;
    default: break;
    }
    info.RedischargeV = rated.RedischargeVoltageV;
    return info;
}

ParallelUnitReading ParallelUnitOfCaret(const CaretParallelInfo& info, const CaretParallelStatus& status)
{
    // This is the same derivation as the live PV current, so zero volts gives zero amperes.
    const auto amperes = [](double watts, double volts) { return volts > 0.0 ? std::round(watts / volts) : 0.0; };
    ParallelUnitReading unit;
    // The unit counts as in parallel only when both replies say a unit has this id.
    unit.InParallel = status.Exists && info.Exists;
    // No unit has this id: zeros, as the other family sends.
    unit.SerialNumber = info.Exists && !info.SerialNumber.empty() ? info.SerialNumber : std::string(14, '0');
    unit.Mode = status.Mode;
    unit.FaultCode = status.FaultCode;
    unit.LineVoltageV = status.GridVoltageV;
    unit.LineFrequencyHz = status.GridFrequencyHz;
    unit.OutputVoltageV = status.OutputVoltageV;
    unit.OutputFrequencyHz = status.OutputFrequencyHz;
    unit.OutputApparentPowerVa = status.OutputApparentPowerVa;
    unit.OutputActivePowerW = status.OutputActivePowerW;
    unit.LoadPercent = status.LoadPercent;
    unit.BatteryVoltageV = status.BatteryVoltageV;
    unit.ChargingCurrentA = status.ChargingCurrentA;
    unit.BatteryCapacityPercent = status.BatteryCapacityPercent;
    unit.PvInputVoltageV = status.Pv1VoltageV;
    unit.PvInputCurrentA = amperes(status.Pv1PowerW, status.Pv1VoltageV);
    unit.DischargeCurrentA = status.DischargeCurrentA;
    unit.SystemChargingCurrentA = status.SystemChargingCurrentA;
    unit.SystemOutputApparentPowerVa = status.SystemOutputApparentPowerVa;
    unit.SystemOutputActivePowerW = status.SystemOutputActivePowerW;
    unit.SystemLoadPercent = status.SystemLoadPercent;
    const bool charging = status.BatteryDirection == kBatteryCharging;
    // The controller counts as OK when either tracker's state is not 0 (abnormal), and the line
    // counts as lost below 100 V. Battery condition and settings-changed are not sent by this
    // family and stay fixed.
    unit.Status = ParallelUnitStatus{
        .ChargeControllerOk = status.Mppt1State != 0 || status.Mppt2State != 0,
        .ChargingFromLine = charging && status.ConverterDirection == kConverterAcToDc,
        .ChargingFromSolar = status.Mppt1State == kTrackerCharging || status.Mppt2State == kTrackerCharging,
        .Battery = BatteryCondition::Normal,
        .LineLost = status.GridVoltageV < 100.0,
        .LoadOn = status.LoadConnected,
        .SettingsChanged = false,
    };
    unit.OutputMode = info.OutputModel;
    // The program's charger codes run one higher than this family's: 0 (solar first) becomes 1,
    // and 2 (solar only) becomes 3.
    unit.ChargerPriority = info.ChargerPriority + 1;
    unit.MaxChargingCurrentA = info.MaxChargingCurrentA;
    // The unit gives no separate limit, so the limit repeats the current setting.
    unit.MaxChargingCurrentLimitA = info.MaxChargingCurrentA;
    unit.MaxLineChargingCurrentA = info.MaxUtilityChargingCurrentA;
    // The second input is filled only when it shows a voltage or a power; otherwise those fields
    // keep the reading's defaults.
    if (status.Pv2VoltageV > 0.0 || status.Pv2PowerW > 0.0) {
        unit.Pv2VoltageV = status.Pv2VoltageV;
        unit.Pv2CurrentA = amperes(status.Pv2PowerW, status.Pv2VoltageV);
    }
    return unit;
}

} // namespace quorvane
