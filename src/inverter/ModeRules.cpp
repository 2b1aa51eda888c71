/*
 * Applies the mode rules shared by all protocol families to a MeasurementRecord, reading its
 * numbers through ReportedValue::Value(). The calls go in a fixed order: BeginModeReading before
 * the unit is asked, keeping the mode it returns, then TakeMode only if the unit answered. Without
 * an answer the record keeps mode and source Unknown and ModeValid false.
 */
#include "inverter/ModeRules.h"

#include "inverter/MeasurementRecord.h"

namespace quorvane {

namespace {

ChargeState chargeStateOf(int chargeOn, int solarCharging, int lineCharging)
{
    if (chargeOn == 0 && solarCharging == 0 && lineCharging == 0)
        return ChargeState::StandBy;
    if (chargeOn == 1 && solarCharging == 1 && lineCharging == 0)
        return ChargeState::Solar;
    if (chargeOn == 1 && solarCharging == 0 && lineCharging == 1)
        return ChargeState::Line;
    if (chargeOn == 1 && solarCharging == 1 && lineCharging == 1)
        return ChargeState::LineAndSolar;
    return ChargeState::NotUsed;
}

} // namespace

std::optional<InverterMode> BeginModeReading(MeasurementRecord& record)
{
    EnergyFlow& flow = record.Flow;
    // Captured before the reset below, so TakeMode can detect a switch between line and battery.
    const std::optional<InverterMode> previous = flow.Mode;
    record.ModeValid = false;
    flow.Mode = InverterMode::Unknown;
    flow.Source = LoadSource::Unknown;
    flow.SourceDecided = false;
    flow.Charge = chargeStateOf(record.ChargeOn, record.SolarCharging, record.LineCharging);
    // A Battery source set here is kept, since TakeMode only fills a source still Unknown.
    // Example: bits 0, 0, 0 with 3 A discharging.
    if ((flow.Charge == ChargeState::NotUsed || flow.Charge == ChargeState::StandBy)
        && record.DischargeCurrent.Value() > 0) {
        flow.Charge = ChargeState::Discharging;
        flow.Source = LoadSource::Battery;
    }
    return previous;
}

void TakeMode(MeasurementRecord& record, InverterMode mode, std::optional<InverterMode> previous)
{
    EnergyFlow& flow = record.Flow;
    flow.Mode = mode;
    if (previous == InverterMode::Line && mode == InverterMode::Battery)
        record.SwitchEvent = 1;
    else if (previous == InverterMode::Battery && mode == InverterMode::Line)
        record.SwitchEvent = 2;

    // Each test applies only while the source is still unknown.
    const double pvCurrent = record.PvInputCurrent.Value();
    // Example: battery mode with 2.5 A of PV gives BatteryAndSolar. With no mode match, 10 A of PV
    // against 4 A of charging gives Solar.
    if (flow.Source == LoadSource::Unknown && mode == InverterMode::Battery)
        flow.Source = pvCurrent > 0 ? LoadSource::BatteryAndSolar : LoadSource::Battery;
    if (flow.Source == LoadSource::Unknown && mode == InverterMode::Line)
        flow.Source = LoadSource::Line;
    if (flow.Source == LoadSource::Unknown && pvCurrent - record.ChargingCurrent.Value() > 0)
        flow.Source = LoadSource::Solar;
    if (flow.Source == LoadSource::Unknown)
        flow.Source = LoadSource::LineFallback;

    // DecidedSource changes only here, so it holds the last decided source while readings fail.
    flow.DecidedSource = flow.Source;
    flow.SourceDecided = true;
    flow.PriorityWhenDecided = flow.Priority;
    record.ModeValid = true;
}

} // namespace quorvane
