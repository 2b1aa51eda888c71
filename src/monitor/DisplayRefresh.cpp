/*
 * Turns the latest measurement record and computed energies into the texts the window shows, then
 * hands them to the web pages with the unit's flow state and reading stamp. ShowRestoredEnergies
 * rewrites only the energy texts that a restore brought back. Both write the same DisplayTexts
 * that the log sampler later copies into its rows.
 */
#include "monitor/DisplayRefresh.h"

#include "core/ComputedValues.h"
#include "core/DisplayTexts.h"
#include "core/NumberText.h"
#include "inverter/FlowTexts.h"
#include "inverter/MeasurementRecord.h"
#include "records/LogBook.h"
#include "web/WebPages.h"

namespace quorvane {

void RefreshDisplay(const MeasurementRecord& record, const ComputedValues& computed, DisplayTexts& display,
                    WebPages& pages)
{
    // The battery field joins two readings: the battery voltage text, then the SCC's battery
    // voltage in square brackets.
    display.Basic = {record.AcVoltage.Text(),
                     record.AcFrequency.Text(),
                     record.PvInputVoltage.Text(),
                     record.PvInputCurrent.Text(),
                     record.BatteryVoltage.Text() + "[" + record.SccBatteryVoltage.Text() + "]",
                     record.BatteryCapacity.Text(),
                     record.ChargingCurrent.Text(),
                     record.DischargeCurrent.Text(),
                     record.OutputFrequency.Text(),
                     record.OutputVoltage.Text(),
                     record.OutputApparentPower.Text(),
                     record.OutputActivePower.Text(),
                     record.LoadPercent.Text(),
                     record.HeatSinkTemperature.Text(),
                     record.BusVoltage.Text()};
    // Order matters: slot n holds Aux(n+1), and ShowRestoredEnergies writes these slots by index.
    display.Computed = {FormatFixed3(computed.Aux1), FormatFixed3(computed.Aux2), FormatFixed3(computed.Aux3),
                        FormatFixed3(computed.Aux4), FormatFixed3(computed.Aux5), FormatFixed3(computed.Aux6)};
    display.Panel22 = ModeText(record.Flow.Mode);
    display.Panel23 = ChargeStateText(record.Flow.Charge);
    display.Panel24 = LoadSourceText(record.Flow.DecidedSource);
    display.Panel4 = OutputPriorityText(record.Flow.Priority);
    // Cleared first, so a record without a second PV input leaves it empty; the log sampler takes
    // an empty list to mean no second-PV columns.
    display.SecondPv.clear();
    if (record.SecondPv)
        display.SecondPv = {FormatFixed(record.SecondPv->VoltageV, 1), FormatFixed(record.SecondPv->CurrentA, 1),
                            FormatFixed(record.SecondPv->ChargingPowerW, 0)};
    pages.UpdatePageValues(display, record.Flow, record.LastReadingStamp);
}

void ShowRestoredEnergies(const RestoredEnergies& restored, const ComputedValues& computed, DisplayTexts& display)
{
    // Slot 1 (Aux2) is never restored: it is the present solar power, not an accumulated energy.
    if (restored.Totals) {
        display.Computed[4] = FormatFixed3(computed.Aux5); // Panel20
        display.Computed[5] = FormatFixed3(computed.Aux6); // Panel21
    }
    if (restored.Today) {
        display.Computed[0] = FormatFixed3(computed.Aux1); // Panel16
        display.Computed[2] = FormatFixed3(computed.Aux3); // Panel18
        display.Computed[3] = FormatFixed3(computed.Aux4); // Panel19
    }
}

} // namespace quorvane
