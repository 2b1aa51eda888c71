/*
 * Turns the core's published state and its events into compact JSON text for the web answers, the
 * event stream and the MQTT publisher. StateJson builds one flat object from a CoreState, with
 * small helpers producing the nested warnings, charger settings, poll counters and parallel-system
 * parts. A value the core holds as an empty optional or an invalid time is written as JSON null,
 * so its key is always there. A few keys are added only when they apply (the unit's own energy
 * counters, a non-"(" protocol, an unsupported unit, parallel units), so that a plain single "("
 * unit keeps the same shape. Times carry their offset from UTC through IsoTimeWithOffset.
 */
#include "face/StateJson.h"

#include "face/StateIds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvane {

namespace {

// The key stays present with null when the state was never found, rather than disappearing from
// the object.
template <typename Enum>
QJsonValue idOrNull(const std::optional<Enum>& value)
{
    return value ? QJsonValue(IdOf(*value)) : QJsonValue(QJsonValue::Null);
}

// One object per condition, in the order the vector holds them; an empty vector gives an empty
// array, not null.
QJsonArray warnings(const std::vector<WarningCondition>& conditions)
{
    QJsonArray list;
    for (const WarningCondition& condition : conditions) {
        QJsonObject entry;
        entry["id"] = QString::fromStdString(condition.Id);
        entry["text"] = QString::fromStdString(condition.Text);
        entry["severity"] = WarningSeverityId(condition.Severity);
        entry["bit"] = condition.Bit;
        list.append(entry);
    }
    return list;
}

// Null as a whole until the rated information was read; inside it, the voltages that are always
// reported are plain numbers and only the optional fields can be null.
QJsonValue chargerSettings(const std::optional<RatedInfo>& rated)
{
    if (!rated)
        return QJsonValue::Null;
    // Indexed by the battery-type code for codes 0 to 2.
    static constexpr const char* kBatteryTypeIds[] = {"agm", "flooded", "user"};
    // Used for the fields a unit may not report (the re-discharge voltage and both maximum
    // currents).
    const auto number = [](const auto& value) { return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null); };
    QJsonObject json;
    json["battery_rating_v"] = rated->BatteryRatingV;
    json[KeyOf(ChargerSetting::RechargeVoltage)] = rated->RechargeV;
    json[KeyOf(ChargerSetting::RedischargeVoltage)] = number(rated->RedischargeV);
    json[KeyOf(ChargerSetting::CutOffVoltage)] = rated->CutOffV;
    json[KeyOf(ChargerSetting::BulkVoltage)] = rated->BulkV;
    json[KeyOf(ChargerSetting::FloatVoltage)] = rated->FloatV;
    json[KeyOf(ChargerSetting::MaxChargingCurrent)] = number(rated->MaxChargingA);
    json[KeyOf(ChargerSetting::MaxUtilityChargingCurrent)] = number(rated->MaxUtilityChargingA);
    json[KeyOf(ChargerSetting::ChargerPriority)] = idOrNull(rated->ChargerSource);
    // -1 stands for no battery type, giving null; code 1 gives "flooded", and code 5 gives
    // "type_5".
    const int type = rated->Battery ? static_cast<int>(*rated->Battery) : -1;
    // A unit's own battery kinds (codes from 3 up) go out as their number.
    json[KeyOf(ChargerSetting::BatteryType)] = type < 0 ? QJsonValue(QJsonValue::Null)
                           : type < 3 ? QJsonValue(kBatteryTypeIds[type])
                                      : QJsonValue(QString("type_%1").arg(type));
    return json;
}

// The same null rule for a parallel unit's second PV input, which a single-tracker unit lacks.
QJsonValue numberOrNull(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// An invalid time, that is one never set, becomes null rather than an empty string.
QJsonValue timeOrNull(const QDateTime& time)
{
    return time.isValid() ? QJsonValue(QString::fromStdString(IsoTimeWithOffset(time))) : QJsonValue(QJsonValue::Null);
}

// One unit of a parallel system; fresh only while its values are this cycle's on a link that
// reads now.
QJsonObject parallelUnit(const CoreState& state, const ParallelUnitState& unit)
{
    const ParallelUnitReading& reading = unit.Reading;
    QJsonObject json;
    json["parallel_id"] = unit.ParallelId;
    json["serial_number"] = QString::fromStdString(reading.SerialNumber);
    json["mode"] = IdOf(reading.Mode);
    json["fault_code"] = reading.FaultCode;
    json["output_mode"] = reading.OutputMode;
    json["grid_voltage_v"] = reading.LineVoltageV;
    json["grid_frequency_hz"] = reading.LineFrequencyHz;
    json["output_voltage_v"] = reading.OutputVoltageV;
    json["output_frequency_hz"] = reading.OutputFrequencyHz;
    json["output_apparent_power_va"] = reading.OutputApparentPowerVa;
    json["output_active_power_w"] = reading.OutputActivePowerW;
    json["load_percent"] = reading.LoadPercent;
    json["battery_voltage_v"] = reading.BatteryVoltageV;
    json["charging_current_a"] = reading.ChargingCurrentA;
    json["discharge_current_a"] = reading.DischargeCurrentA;
    json["battery_capacity_percent"] = reading.BatteryCapacityPercent;
    json["pv_input_voltage_v"] = reading.PvInputVoltageV;
    json["pv_input_current_a"] = reading.PvInputCurrentA;
    json["pv_input_power_w"] = reading.PvInputPowerW();
    json["pv2_input_voltage_v"] = numberOrNull(reading.Pv2VoltageV);
    json["pv2_input_current_a"] = numberOrNull(reading.Pv2CurrentA);
    json["pv2_input_power_w"] = numberOrNull(reading.Pv2InputPowerW());
    json["pv_energy_today_kwh"] = unit.Energy.PvTodayKWh;
    json["pv_energy_total_kwh"] = unit.Energy.PvTotalKWh;
    json["output_energy_today_kwh"] = unit.Energy.OutputTodayKWh;
    json["output_energy_total_kwh"] = unit.Energy.OutputTotalKWh;
    json["reading_time"] = timeOrNull(unit.ReadingTime);
    // A unit is fresh only if it answered, its own reading is this cycle's, and the whole state is
    // current, so a stale link marks every unit as not fresh even when its own reading is recent.
    json["fresh"] = unit.Answering && unit.Fresh() && ReadingIsCurrent(state);
    return json;
}

QJsonArray parallelUnits(const CoreState& state)
{
    QJsonArray list;
    for (const ParallelUnitState& unit : state.ParallelUnits)
        list.append(parallelUnit(state, unit));
    return list;
}

QJsonObject parallelSystem(const CoreState& state)
{
    // Totals are given only while the reading is current; otherwise each total is null, but
    // "units" still gives the count.
    const std::optional<ParallelSystemTotals> totals =
        ReadingIsCurrent(state) ? SystemTotalsOf(state.ParallelUnits) : std::nullopt;
    // Picks one field of the totals through a member pointer, so each key needs only one line.
    const auto total = [&](double ParallelSystemTotals::*value) {
        return totals ? QJsonValue((*totals).*value) : QJsonValue(QJsonValue::Null);
    };
    QJsonObject json;
    json["units"] = static_cast<int>(state.ParallelUnits.size());
    json["output_apparent_power_va"] = total(&ParallelSystemTotals::OutputApparentPowerVa);
    json["output_active_power_w"] = total(&ParallelSystemTotals::OutputActivePowerW);
    json["load_percent"] = total(&ParallelSystemTotals::LoadPercent);
    json["charging_current_a"] = total(&ParallelSystemTotals::ChargingCurrentA);
    json["pv_input_power_w"] = total(&ParallelSystemTotals::PvInputPowerW);
    return json;
}

// QJsonValue has no unsigned 64-bit constructor, so the counter goes in as qint64.
QJsonValue count(std::uint64_t value)
{
    return QJsonValue(static_cast<qint64>(value));
}

} // namespace

std::string IsoTimeWithOffset(const QDateTime& time)
{
    // Re-expressing the time at its own offset makes ISODate append that offset (e.g. "+02:00")
    // instead of writing a local time with no zone designator.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

// The same object that appears in the status JSON's "units" array, as stand-alone compact text for
// per-unit publishing.
std::string ParallelUnitJson(const CoreState& state, const ParallelUnitState& unit)
{
    return QJsonDocument(parallelUnit(state, unit)).toJson(QJsonDocument::Compact).toStdString();
}

std::string EventJson(const CoreEvent& event)
{
    QJsonObject json;
    json["event"] = EventName(event.Kind);
    // Each optional part of an event is added only when it is set, so the event object's shape
    // follows its kind.
    if (!event.Condition.empty())
        json["condition"] = QString::fromStdString(event.Condition);
    // An event of one unit of a parallel system names it.
    if (event.Unit.ParallelId) {
        json["serial_number"] = QString::fromStdString(event.Unit.SerialNumber);
        json["parallel_id"] = *event.Unit.ParallelId;
    }
    // The rule and its switch travel together, keyed on the rule name being non-empty.
    if (!event.Rule.empty()) {
        json["rule"] = QString::fromStdString(event.Rule);
        json["switch"] = QString::fromStdString(event.Switch);
    }
    json["time"] = QString::fromStdString(IsoTimeWithOffset(event.Time));
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

std::string StateJson(const CoreState& state)
{
    // The poll counters go into a nested "polls" object, each as a 64-bit count.
    QJsonObject polls;
    polls["requests"] = count(state.Polls.Requests);
    polls["accepted"] = count(state.Polls.Accepted);
    polls["send_failed"] = count(state.Polls.SendFailed);
    polls["no_reply"] = count(state.Polls.NoReply);
    polls["bad_frame"] = count(state.Polls.BadFrame);
    polls["refused"] = count(state.Polls.Refused);
    polls["malformed"] = count(state.Polls.Malformed);
    polls["reconnects"] = count(state.Polls.Reconnects);

    QJsonObject json;
    json["ac_voltage_v"] = state.AcVoltageV;
    json["ac_frequency_hz"] = state.AcFrequencyHz;
    json["pv_input_voltage_v"] = state.PvInputVoltageV;
    json["pv_input_current_a"] = state.PvInputCurrentA;
    json["battery_voltage_v"] = state.BatteryVoltageV;
    json["scc_battery_voltage_v"] = state.SccBatteryVoltageV;
    json["battery_capacity_percent"] = state.BatteryCapacityPercent;
    json["charging_current_a"] = state.ChargingCurrentA;
    json["discharge_current_a"] = state.DischargeCurrentA;
    json["output_voltage_v"] = state.OutputVoltageV;
    json["output_frequency_hz"] = state.OutputFrequencyHz;
    json["output_apparent_power_va"] = state.ApparentPowerVA;
    json["output_active_power_w"] = state.ActivePowerW;
    json["load_percent"] = state.LoadPercent;
    json["heat_sink_temperature_c"] = state.HeatSinkTemperatureC;
    json["bus_voltage_v"] = state.BusVoltageV;
    json["values_valid"] = state.ValuesValid;
    json["mode"] = idOrNull(state.Mode);
    json["charge_state"] = idOrNull(state.Charge);
    json["load_source"] = idOrNull(state.Source);
    json["output_priority"] = idOrNull(state.Priority);
    // The second PV input's three values are all present together, or all null for a unit with one
    // input.
    const auto secondPv = [&](double SecondPvReading::*value) {
        return state.SecondPv ? QJsonValue((*state.SecondPv).*value) : QJsonValue(QJsonValue::Null);
    };
    json["pv2_input_voltage_v"] = secondPv(&SecondPvReading::VoltageV);
    json["pv2_input_current_a"] = secondPv(&SecondPvReading::CurrentA);
    json["pv2_charging_power_w"] = secondPv(&SecondPvReading::ChargingPowerW);
    json["solar_power_w"] = state.SolarPowerW;
    json["solar_energy_today_kwh"] = state.SolarEnergyTodayKWh;
    json["line_apparent_energy_today_kvah"] = state.LineApparentEnergyTodayKVAh;
    json["line_energy_today_kwh"] = state.LineEnergyTodayKWh;
    json["solar_energy_total_kwh"] = state.SolarEnergyTotalKWh;
    json["line_energy_total_kwh"] = state.LineEnergyTotalKWh;
    json["link"] = IdOf(state.Phase);
    // An unknown serial number is null, not an empty string.
    json["serial_number"] = state.Unit.SerialNumber.empty()
                                ? QJsonValue(QJsonValue::Null)
                                : QJsonValue(QString::fromStdString(state.Unit.SerialNumber));
    json["reading_time"] = state.LastValidReading.isValid()
                               ? QJsonValue(QString::fromStdString(IsoTimeWithOffset(state.LastValidReading)))
                               : QJsonValue(QJsonValue::Null);
    json["valid_readings"] = state.ValidReadings;
    json["warnings"] = warnings(state.Warnings);
    json["charger_settings"] = chargerSettings(state.Rated);
    json["polls"] = polls;
    // Only for a unit that keeps its own energy counters, each where it keeps it.
    const InverterEnergy& counters = state.InverterCounters;
    // Each entry points at an optional watt-hour counter; the outer dereference tests whether the
    // unit keeps it, and the value is written in kWh, e.g. 12345 Wh gives 12.345.
    for (const auto& [key, wattHours] :
         {std::pair{"inverter_energy_total_kwh", &counters.PvTotalWh}, std::pair{"inverter_energy_year_kwh", &counters.PvYearWh},
          std::pair{"inverter_energy_month_kwh", &counters.PvMonthWh},
          std::pair{"inverter_energy_today_kwh", &counters.PvTodayWh},
          std::pair{"inverter_output_energy_total_kwh", &counters.LoadTotalWh}}) {
        if (*wattHours)
            json[key] = **wattHours / 1000.0;
    }
    // Only a unit of another family than the "(" one, or one that cannot be spoken to, has
    // these: the status of a "(" unit keeps its shape.
    if (state.Protocol && state.Protocol != ProtocolChoice::Paren)
        json["protocol"] = QString::fromStdString(ProtocolName(*state.Protocol));
    if (!state.UnsupportedUnit.empty())
        json["unsupported_unit"] = QString::fromStdString(state.UnsupportedUnit);
    // Only a parallel system has these: a single unit's status keeps its shape.
    if (!state.ParallelUnits.empty()) {
        json["units"] = parallelUnits(state);
        json["system"] = parallelSystem(state);
    }
    // Compact form: the whole state is one line of text without spaces between tokens.
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace quorvane
