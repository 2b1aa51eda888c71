/*
 * Builds the Prometheus text exposition from the core state and the web request counts.
 * MetricsText writes every family through an Exposition, which appends each family's HELP and TYPE
 * lines and then its samples to one string, and `number` formats each value in its shortest
 * round-trip form. Readings the inverter reports, and its states and conditions, appear only while
 * ReadingIsCurrent holds. The program's own energies, poll counts and request counts are written
 * in every case. parallelSystem adds series per unit, labelled by serial number and parallel id,
 * and the system's totals, but only when units of a parallel system are known.
 */
#include "web/MetricsText.h"

#include "face/StateIds.h"

#include <charconv>
#include <tuple>

namespace quorvane {

namespace {

// 1 kWh is 1000 W for 3600 s, so 3.6e6 J; for example, 2.5 kWh becomes 9e6 J.
constexpr double kJoulesPerKilowattHour = 3.6e6;

// Label values for quorvane_web_requests_total: MetricsText pairs entry `kind` with
// webRequests[kind], so the order here must follow the kinds' numbering.
constexpr std::array<const char*, kWebRequestKinds> kWebRequestKindIds = {
    "main_page", "timer_page", "form", "status", "metrics", "other", "history", "events", "dashboard"};

// The shortest text that reads back as the same number.
template <typename Number>
std::string number(Number value)
{
    // 32 characters hold the shortest form of any double (at most 24 characters) or of any 64-bit
    // integer (at most 20).
    std::array<char, 32> text{};
    // to_chars writes no terminator, so the text ends at the returned ptr.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

// Each family's HELP and TYPE must be written once, before that family's samples, because the
// format keeps a family's samples together under its TYPE line.
class Exposition {
public:
    // Starts a family: its HELP and TYPE lines.
    void family(const char* name, const char* type, const char* help)
    {
        // For example, family("x", "gauge", "h") appends "# HELP x h" and "# TYPE x gauge", each
        // on its own line.
        m_text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void sample(const char* name, const std::string& value, const std::string& labels = {})
    {
        m_text += name;
        // Callers pass labels without braces. An empty set writes a bare name, as in "quorvane_up
        // 1".
        if (!labels.empty())
            m_text += "{" + labels + "}";
        m_text += " " + value + "\n";
    }
    void gauge(const char* name, const char* help, double value)
    {
        family(name, "gauge", help);
        sample(name, number(value));
    }
    template <typename Number>
    void counter(const char* name, const char* help, Number value)
    {
        family(name, "counter", help);
        sample(name, number(value));
    }
    // A gauge that is 1 for the one state that holds, with the state as a label; no sample
    // while the state is not known.
    template <typename Enum>
    void stateSet(const char* name, const char* label, const char* help, const std::optional<Enum>& value)
    {
        family(name, "gauge", help);
        // With no value, the family still gets its HELP and TYPE lines but no sample.
        if (value)
            sample(name, "1", std::string(label) + "=\"" + IdOf(*value) + "\"");
    }

    // Callable only on an expiring Exposition, as in std::move(out).text(), so the text is moved
    // out rather than copied.
    [[nodiscard]] std::string text() && { return std::move(m_text); }

private:
    std::string m_text;
};

// The label set that names a unit of a parallel system.
std::string unitLabels(const ParallelUnitState& unit)
{
    // Both labels together tell units apart; for example, parallel id 2 gives parallel_id="2".
    return "serial=\"" + unit.Reading.SerialNumber + "\",parallel_id=\"" + std::to_string(unit.ParallelId) + "\"";
}

// One row of the per-unit table: the family's name and help, and a function that picks the unit's
// reading, empty where the unit does not report it.
struct UnitGauge {
    const char* name;
    const char* help;
    // A plain function pointer: the captureless lambdas in kUnitGauges convert to it, which lets
    // the table be constexpr.
    std::optional<double> (*value)(const ParallelUnitReading&);
};

// Each unit's readings, as the unit reports them through the parallel query.
constexpr UnitGauge kUnitGauges[] = {
    {"quorvane_unit_grid_voltage_volts", "A unit's line (AC input) voltage.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.LineVoltageV; }},
    {"quorvane_unit_grid_frequency_hertz", "A unit's line (AC input) frequency.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.LineFrequencyHz; }},
    {"quorvane_unit_output_voltage_volts", "A unit's AC output voltage.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.OutputVoltageV; }},
    {"quorvane_unit_output_frequency_hertz", "A unit's AC output frequency.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.OutputFrequencyHz; }},
    {"quorvane_unit_output_apparent_power_volt_amperes", "A unit's AC output apparent power.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.OutputApparentPowerVa; }},
    {"quorvane_unit_output_active_power_watts", "A unit's AC output active power.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.OutputActivePowerW; }},
    {"quorvane_unit_output_load_percent", "A unit's output load.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.LoadPercent; }},
    {"quorvane_unit_battery_voltage_volts", "Battery voltage at a unit.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.BatteryVoltageV; }},
    {"quorvane_unit_battery_charging_current_amperes", "A unit's battery charging current.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.ChargingCurrentA; }},
    {"quorvane_unit_battery_discharge_current_amperes", "A unit's battery discharge current.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.DischargeCurrentA; }},
    {"quorvane_unit_battery_capacity_percent", "Battery capacity as a unit reports it.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.BatteryCapacityPercent; }},
    {"quorvane_unit_pv_input_voltage_volts", "A unit's PV input voltage.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.PvInputVoltageV; }},
    {"quorvane_unit_pv_input_current_amperes", "A unit's PV input current (whole amperes).",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.PvInputCurrentA; }},
    {"quorvane_unit_pv_input_power_watts", "A unit's PV input power, voltage times current.",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.PvInputPowerW(); }},
    {"quorvane_unit_pv2_input_voltage_volts", "A unit's second PV input voltage, where it has one.",
     [](const ParallelUnitReading& r) { return r.Pv2VoltageV; }},
    {"quorvane_unit_pv2_input_current_amperes", "A unit's second PV input current, where it has one.",
     [](const ParallelUnitReading& r) { return r.Pv2CurrentA; }},
    {"quorvane_unit_pv2_input_power_watts", "A unit's second PV input power, where it has one.",
     [](const ParallelUnitReading& r) { return r.Pv2InputPowerW(); }},
    {"quorvane_unit_fault_code", "The fault code a unit reports (0: none).",
     [](const ParallelUnitReading& r) -> std::optional<double> { return r.FaultCode; }},
};

// The units of a parallel system, each series with the unit's serial number, and the
// system's totals without; nothing at all for a single unit. A unit's readings only while
// they are this cycle's, as for the unit on the cable.
void parallelSystem(Exposition& out, const CoreState& state, bool current)
{
    if (state.ParallelUnits.empty())
        return;
    // A unit's series are shown only when the main reading is current, the unit answered and its
    // reading is this cycle's. A unit that stops answering therefore loses its readings while its
    // up sample drops to 0.
    const auto fresh = [current](const ParallelUnitState& unit) { return current && unit.Answering && unit.Fresh(); };
    // quorvane_unit_up gets a sample, 0 or 1, for every unit, so a silent unit is still listed.
    out.family("quorvane_unit_up", "gauge", "1 while a unit of the parallel system answers and its reading is this cycle's.");
    for (const ParallelUnitState& unit : state.ParallelUnits)
        out.sample("quorvane_unit_up", fresh(unit) ? "1" : "0", unitLabels(unit));
    // The loops run family by family with all units inside each, so each family's samples stay
    // together after its header.
    for (const UnitGauge& gauge : kUnitGauges) {
        out.family(gauge.name, "gauge", gauge.help);
        for (const ParallelUnitState& unit : state.ParallelUnits) {
            // A family whose units all lack a value, or are stale, keeps its HELP and TYPE lines
            // with no samples.
            if (const std::optional<double> value = gauge.value(unit.Reading); value && fresh(unit))
                out.sample(gauge.name, number(*value), unitLabels(unit));
        }
    }
    // The program's own counters, exported whether the unit answers now or not.
    for (const auto& [name, help, value] :
         {std::tuple{"quorvane_unit_pv_energy_joules_total", "A unit's PV energy as the program counts it.",
                     &UnitEnergy::PvTotalKWh},
          std::tuple{"quorvane_unit_output_energy_joules_total", "A unit's output energy as the program counts it.",
                     &UnitEnergy::OutputTotalKWh}}) {
        // The member pointer picks the kWh total, which is turned into joules; for example, 1.2
        // kWh is written as 4.32e6.
        out.family(name, "counter", help);
        for (const ParallelUnitState& unit : state.ParallelUnits)
            out.sample(name, number(unit.Energy.*value * kJoulesPerKilowattHour), unitLabels(unit));
    }
    // The mode is a label with the value 1; a unit that is not fresh has no mode sample.
    out.family("quorvane_unit_mode", "gauge", "A unit's working mode (1 for the current one).");
    for (const ParallelUnitState& unit : state.ParallelUnits) {
        if (fresh(unit))
            out.sample("quorvane_unit_mode", "1", unitLabels(unit) + ",mode=\"" + IdOf(unit.Reading.Mode) + "\"");
    }

    // Counts every known unit, answering or not.
    out.gauge("quorvane_system_units", "Units found in the parallel system.",
              static_cast<double>(state.ParallelUnits.size()));
    // The five system gauges appear only while the reading is current and SystemTotalsOf gives
    // totals; otherwise they are left out entirely.
    if (const auto totals = current ? SystemTotalsOf(state.ParallelUnits) : std::nullopt) {
        out.gauge("quorvane_system_output_apparent_power_volt_amperes", "The parallel system's AC output apparent power.",
                  totals->OutputApparentPowerVa);
        out.gauge("quorvane_system_output_active_power_watts", "The parallel system's AC output active power.",
                  totals->OutputActivePowerW);
        out.gauge("quorvane_system_output_load_percent", "The parallel system's output load.", totals->LoadPercent);
        out.gauge("quorvane_system_battery_charging_current_amperes", "The parallel system's battery charging current.",
                  totals->ChargingCurrentA);
        out.gauge("quorvane_system_pv_input_power_watts", "The parallel system's PV input power, the units' summed.",
                  totals->PvInputPowerW);
    }
}

} // namespace

// Writes the families in a fixed order into one Exposition and returns its text.
std::string MetricsText(const CoreState& state, const WebRequestCounts& webRequests)
{
    Exposition out;
    out.gauge("quorvane_up", "1 while the inverter is connected and its latest main-values reading was accepted.",
              ReadingIsCurrent(state) ? 1 : 0);
    // An invalid QDateTime, before any accepted reading, is written as 0.
    out.gauge("quorvane_last_reading_timestamp_seconds",
              "When the latest main-values reading was accepted, in seconds since the epoch; 0 before the first.",
              state.LastValidReading.isValid() ? static_cast<double>(state.LastValidReading.toSecsSinceEpoch()) : 0);

    // The inverter's readings only while they are current: a gauge holding the last value of a
    // link that is down would be taken for a measurement, as an exporter's target that is down
    // gives no samples. quorvane_up and the program's own counts and energies stay.
    const bool current = ReadingIsCurrent(state);
    if (current) {
        out.gauge("quorvane_ac_voltage_volts", "Line (AC input) voltage.", state.AcVoltageV);
        out.gauge("quorvane_ac_frequency_hertz", "Line (AC input) frequency.", state.AcFrequencyHz);
        out.gauge("quorvane_pv_input_voltage_volts", "PV input voltage.", state.PvInputVoltageV);
        out.gauge("quorvane_pv_input_current_amperes", "PV input current into the battery.", state.PvInputCurrentA);
        out.gauge("quorvane_battery_voltage_volts", "Battery voltage.", state.BatteryVoltageV);
        out.gauge("quorvane_scc_battery_voltage_volts", "Battery voltage at the solar charger.", state.SccBatteryVoltageV);
        out.gauge("quorvane_battery_capacity_percent", "Battery capacity.", state.BatteryCapacityPercent);
        out.gauge("quorvane_battery_charging_current_amperes", "Battery charging current.", state.ChargingCurrentA);
        out.gauge("quorvane_battery_discharge_current_amperes", "Battery discharge current.", state.DischargeCurrentA);
        out.gauge("quorvane_output_voltage_volts", "AC output voltage.", state.OutputVoltageV);
        out.gauge("quorvane_output_frequency_hertz", "AC output frequency.", state.OutputFrequencyHz);
        out.gauge("quorvane_output_apparent_power_volt_amperes", "AC output apparent power.", state.ApparentPowerVA);
        out.gauge("quorvane_output_active_power_watts", "AC output active power (the load).", state.ActivePowerW);
        out.gauge("quorvane_output_load_percent", "Output load.", state.LoadPercent);
        out.gauge("quorvane_heat_sink_temperature_celsius", "Inverter heat sink temperature.", state.HeatSinkTemperatureC);
        out.gauge("quorvane_bus_voltage_volts", "DC bus voltage.", state.BusVoltageV);

        // Only present on units with a second tracker; otherwise these three families are absent.
        if (state.SecondPv) { // dual-tracker units only
            out.gauge("quorvane_pv2_input_voltage_volts", "Second PV input voltage.", state.SecondPv->VoltageV);
            out.gauge("quorvane_pv2_input_current_amperes", "Second PV input current.", state.SecondPv->CurrentA);
            out.gauge("quorvane_pv2_charging_power_watts", "Second PV input charging power.",
                      state.SecondPv->ChargingPowerW);
        }
        out.gauge("quorvane_solar_power_watts", "Solar power into the battery, computed.", state.SolarPowerW);

        // The counters the unit keeps itself, where it keeps them (Wh: 3600 J each); the totals
        // as counters, the year's, month's and day's as gauges (they start again from zero).
        const InverterEnergy& counters = state.InverterCounters;
        // Each row holds a reference to its optional counter in state, without copying it. The
        // loop skips counters the unit does not keep, and multiplies the rest by 3600; for
        // example, PvTodayWh of 1500 is written as 5.4e6.
        const struct {
            const char* name;
            const char* help;
            const std::optional<double>& wattHours;
            bool total;
        } kept[] = {
            {"quorvane_inverter_pv_energy_joules_total", "PV energy in all, as the inverter counts it.",
             counters.PvTotalWh, true},
            {"quorvane_inverter_pv_energy_year_joules", "PV energy this year, as the inverter counts it.",
             counters.PvYearWh, false},
            {"quorvane_inverter_pv_energy_month_joules", "PV energy this month, as the inverter counts it.",
             counters.PvMonthWh, false},
            {"quorvane_inverter_pv_energy_today_joules", "PV energy today, as the inverter counts it.",
             counters.PvTodayWh, false},
            {"quorvane_inverter_output_energy_joules_total",
             "Energy the output delivered in all, as the inverter counts it.", counters.LoadTotalWh, true},
        };
        for (const auto& counter : kept) {
            if (!counter.wattHours)
                continue;
            if (counter.total)
                out.counter(counter.name, counter.help, *counter.wattHours * 3600.0);
            else
                out.gauge(counter.name, counter.help, *counter.wattHours * 3600.0);
        }
    }
    // Energies in the base unit, joules (1 kWh = 3.6 MJ); the apparent energy in volt-ampere seconds.
    out.gauge("quorvane_solar_energy_today_joules", "Solar energy since midnight.",
              state.SolarEnergyTodayKWh * kJoulesPerKilowattHour);
    // Written even while the link is down, because these are the program's own counts.
    out.gauge("quorvane_line_energy_today_joules", "Line energy since midnight.",
              state.LineEnergyTodayKWh * kJoulesPerKilowattHour);
    // The same factor turns kVAh into volt-ampere seconds; for example, 2 kVAh is written as
    // 7.2e6.
    out.gauge("quorvane_line_apparent_energy_today_volt_ampere_seconds", "Line apparent energy since midnight.",
              state.LineApparentEnergyTodayKVAh * kJoulesPerKilowattHour);
    // Counters, because these totals only grow from the start date; the daily values above are
    // gauges.
    out.counter("quorvane_solar_energy_joules_total", "Solar energy since the totals' start date.",
                state.SolarEnergyTotalKWh * kJoulesPerKilowattHour);
    out.counter("quorvane_line_energy_joules_total", "Line energy since the totals' start date.",
                state.LineEnergyTotalKWh * kJoulesPerKilowattHour);

    // What the inverter reports of its states is as old as its readings: no sample unless current.
    const auto whileCurrent = [current](const auto& value) -> std::decay_t<decltype(value)> {
        // The return type is the argument's own optional type, so std::nullopt converts to it. An
        // empty result makes stateSet write the header only.
        return current ? value : std::nullopt;
    };
    out.stateSet("quorvane_inverter_mode", "mode", "The inverter's working mode (1 for the current one).",
                 whileCurrent(state.Mode));
    out.stateSet("quorvane_charge_state", "state", "The battery's charge state (1 for the current one).",
                 whileCurrent(state.Charge));
    out.stateSet("quorvane_load_source", "source", "Where the load's power comes from (1 for the current source).",
                 whileCurrent(state.Source));
    out.stateSet("quorvane_output_priority", "priority", "The output source priority (1 for the current one).",
                 whileCurrent(state.Priority));
    // The link phase is the program's own state and is always known, so it is wrapped
    // unconditionally and always gets a sample.
    out.stateSet("quorvane_link_phase", "phase", "Where the link to the inverter stands (1 for the current phase).",
                 std::optional<LinkPhase>(state.Phase));

    const PollCounters& polls = state.Polls;
    out.counter("quorvane_poll_requests_total", "Main-values requests written to the inverter.", polls.Requests);
    out.counter("quorvane_poll_accepted_total", "Main-values replies taken as the new readings.", polls.Accepted);
    out.counter("quorvane_poll_send_failures_total", "Main-values requests that could not be written.",
                polls.SendFailed);
    // One family with four samples, one per rejection reason.
    out.family("quorvane_poll_rejected_total", "counter", "Main-values replies rejected, by reason.");
    for (const auto& [reason, value] : {std::pair{"no_reply", polls.NoReply}, std::pair{"bad_frame", polls.BadFrame},
                                        std::pair{"refused", polls.Refused}, std::pair{"malformed", polls.Malformed}})
        out.sample("quorvane_poll_rejected_total", std::to_string(value), std::string("reason=\"") + reason + "\"");
    out.family("quorvane_inverter_condition_active", "gauge",
               "Warnings and faults the inverter reports now (1 for each active one).");
    // Each active warning or fault gets a sample labelled with its id and severity, and only while
    // the reading is current.
    if (current) {
        for (const WarningCondition& condition : state.Warnings)
            out.sample("quorvane_inverter_condition_active", "1",
                       "condition=\"" + condition.Id + "\",severity=\"" + WarningSeverityId(condition.Severity) + "\"");
    }
    out.counter("quorvane_reconnects_total", "Connections made again after the link was lost.", polls.Reconnects);
    // Adds nothing when no parallel units are known.
    parallelSystem(out, state, current);

    out.family("quorvane_web_requests_total", "counter", "Requests to the web server, by kind.");
    // Every kind gets a sample, zero included, so each series exists from the first scrape.
    for (std::size_t kind = 0; kind < kWebRequestKinds; ++kind)
        out.sample("quorvane_web_requests_total", std::to_string(webRequests[kind]),
                   std::string("kind=\"") + kWebRequestKindIds[kind] + "\"");
    return std::move(out).text();
}

} // namespace quorvane
