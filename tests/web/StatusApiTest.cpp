// The state for scripts and monitoring: /api/v1/status as JSON and /metrics for Prometheus,
// read by real parsers (Qt's JSON reader, promtool) over real HTTP.
#include "ScopedTimeZone.h"
#include "WebCoreFixture.h"

#include "records/LogTree.h"
#include "web/HistoryApi.h"
#include "web/MetricsText.h"
#include "face/StateIds.h"
#include "inverter/pi30/Replies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <regex>

using namespace quorvane;

namespace {

// The value of the one sample of `name` (with its labels, if any) in `metrics`.
std::optional<double> sample(const std::string& metrics, const std::string& name)
{
    // Splits the metrics text into lines and parses the number after the first line that begins
    // with `name` and a space. It returns nullopt when no line matches, which the tests use to
    // show that a series is not exported at all.
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);) {
        // The space after the name makes the match exact, labels included. For example,
        // "quorvane_inverter_mode" does not match "quorvane_inverter_mode{mode=\"battery\"} 1",
        // because '{' follows the name. "# HELP" and "# TYPE" lines never match, because they
        // begin with '#'.
        if (line.starts_with(name + " "))
            return std::stod(line.substr(name.size() + 1));
    }
    return std::nullopt;
}

// Runs the whole core and web server, so the status, metrics and history tests go through real
// HTTP requests to `url(...)`.
class StatusApi : public testsupport::WebCoreFixture {
protected:
    // A reading as the queries leave it, published as the core publishes after a cycle.
    void takeReading()
    {
        // The values are set as the strings the queries leave, zero padding included. The tests
        // then expect "087" to come out as 87 and "0415" as 415 in both the JSON and the metrics.
        MeasurementRecord& record = core->ForTests().Record();
        record.AcVoltage = "229.5";
        record.BatteryVoltage = "52.1";
        record.BatteryCapacity = "087";
        record.OutputActivePower = "0415";
        record.Flow.Mode = InverterMode::Battery;
        record.Flow.Charge = ChargeState::Solar;
        record.Flow.DecidedSource = LoadSource::BatteryAndSolar;
        // Stamped with the fixture's fake clock. That time is what reading_time and
        // quorvane_last_reading_timestamp_seconds are compared with.
        record.AcceptReading(clock.now());
        record.Polls.Requests = 3;
        record.Polls.Accepted = 1;
        record.Polls.BadFrame = 2;
        // The charger_settings object in the status JSON comes from this decoded rating.
        record.Rated = DecodeRatedInfo("230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 46.0 42.0 56.4 54.0 5 02 060 0 2 3 1 "
                                       "01 0 0 54.0 0 1");
        record.Warnings = *DecodeWarningStatus("0100000001000000000000000000000000000"); // inverter fault, over temperature
        // Set on the computed values after AcceptReading, just before publishing, so the published
        // state carries them as 1.25 and 10.5 kWh.
        core->ForTests().Computed().Aux1 = 1.25; // solar energy today, kWh
        core->ForTests().Computed().Aux5 = 10.5; // solar energy total, kWh
        // Refreshed before publishing, so that the page text the first test reads carries the same
        // reading as the status JSON.
        core->RefreshDisplay();
        core->PublishSnapshot();
    }
};

// What promtool finds wrong with `metrics` (with the text), empty when it accepts them.
std::string promtoolComplaints(const std::string& metrics)
{
    // The path comes from the build. When the tool is absent, the returned text makes each
    // `EXPECT_EQ(..., "")` fail with this hint instead of passing silently.
    const std::filesystem::path promtool = QUORVANE_PROMTOOL;
    if (!std::filesystem::exists(promtool))
        return promtool.string() + " is missing: scripts/setup fetches it";
    QProcess check;
    // Runs `promtool check metrics`, which reads the exposition text from standard input.
    check.start(QString::fromStdString(promtool.string()), {"check", "metrics"});
    if (!check.waitForStarted(10000))
        return "promtool did not start";
    // Closing the write channel ends promtool's input, so it can finish. Without the close, the
    // wait below would run its full 60 seconds.
    check.write(QByteArray::fromStdString(metrics));
    check.closeWriteChannel();
    fakes::PumpUntil([&] { return check.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    // On a failure, promtool's complaints come back followed by the metrics themselves, so the
    // failing assertion shows both.
    return check.exitCode() == 0 ? "" : check.readAllStandardError().toStdString() + metrics;
}

// Returns the value of header `name`, or an empty string when the header is absent. The pattern
// anchors the name at the start of the text or right after a CRLF and matches it
// case-insensitively, as HTTP header names are compared. `name` goes into the regex unescaped,
// which holds for letters and hyphens.
std::string headerValue(const std::string& headers, const std::string& name)
{
    std::smatch match;
    const std::regex pattern("(^|\r\n)" + name + ": ([^\r\n]*)", std::regex::icase);
    return std::regex_search(headers, match, pattern) ? match[2].str() : std::string();
}

} // namespace

TEST_F(StatusApi, TheStatusIsTheStateAsJsonWithTheValuesThePageShows)
{
    // The zone is restored when the scope ends. The expected "+02:00" offset depends on it.
    const testsupport::ScopedTimeZone berlin("Europe/Berlin"); // 1 June, 12:00 UTC: 14:00 there
    takeReading();
    const auto reply = fakes::Http(url("/api/v1/status"));
    ASSERT_EQ(reply.Status, 200);
    EXPECT_EQ(headerValue(reply.Headers, "Content-Type"), "application/json");
    EXPECT_EQ(headerValue(reply.Headers, "Cache-Control"), "no-store");
    // An absent header yields "", so this checks that the header is missing rather than empty.
    EXPECT_EQ(headerValue(reply.Headers, "Access-Control-Allow-Origin"), ""); // no CORS unless asked

    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(reply.Body), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << reply.Body;
    const std::string page = *core->ForTests().Pages().MainPageText();
    // Each value must appear both in the main page text and in the JSON, so the API reports what
    // the page shows.
    for (const auto& [key, shown] : {std::pair{"ac_voltage_v", "229.5"}, std::pair{"battery_voltage_v", "52.1"}}) {
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
        EXPECT_EQ(json[key].toDouble(), std::stod(shown)) << key;
    }
    EXPECT_EQ(json["battery_capacity_percent"].toDouble(), 87);
    EXPECT_EQ(json["output_active_power_w"].toDouble(), 415);
    EXPECT_EQ(json["mode"].toString(), "battery");
    EXPECT_EQ(json["charge_state"].toString(), "solar");
    EXPECT_EQ(json["load_source"].toString(), "battery_and_solar");
    EXPECT_TRUE(json["output_priority"].isNull()); // not read yet
    EXPECT_EQ(json["solar_energy_today_kwh"].toDouble(), 1.25);
    EXPECT_EQ(json["solar_energy_total_kwh"].toDouble(), 10.5);
    EXPECT_EQ(json["link"].toString(), "disconnected");
    EXPECT_TRUE(json["values_valid"].toBool());
    // The fake clock's 12:00 UTC is written in the scoped local zone, with its offset.
    EXPECT_EQ(json["reading_time"].toString(), "2026-06-01T14:00:00+02:00");
    EXPECT_EQ(json["polls"].toObject()["bad_frame"].toInt(), 2);
    const QJsonArray warnings = json["warnings"].toArray();
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[1].toObject()["id"].toString(), "over_temperature");
    EXPECT_EQ(warnings[1].toObject()["text"].toString(), "Over temperature");
    EXPECT_EQ(warnings[1].toObject()["severity"].toString(), "fault"); // with the inverter fault bit
    // The warning's bit is its position in the decoded status string, counted from zero.
    EXPECT_EQ(warnings[1].toObject()["bit"].toInt(), 9);
    const QJsonObject charger = json["charger_settings"].toObject();
    EXPECT_EQ(charger["recharge_voltage_v"].toDouble(), 46.0);
    EXPECT_EQ(charger["max_charging_current_a"].toInt(), 60);
    EXPECT_EQ(charger["charger_priority"].toString(), "only_solar");
    EXPECT_EQ(charger["battery_type"].toString(), "type_5"); // a unit's own kind of battery
}

TEST_F(StatusApi, BeforeAnyReadingTheStatusSaysSo)
{
    // No reading has been taken yet.
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(fakes::Http(url("/api/v1/status")).Body)).object();
    EXPECT_FALSE(json["values_valid"].toBool());
    // QJsonObject returns Undefined, not Null, for a missing key. So these checks require the keys
    // to be present with a JSON null.
    EXPECT_TRUE(json["reading_time"].isNull());
    EXPECT_TRUE(json["mode"].isNull());
    EXPECT_EQ(json["valid_readings"].toInt(), 0);
    // Even with no warnings the key holds an array, so clients can iterate without a null check.
    EXPECT_TRUE(json["warnings"].isArray());
    EXPECT_TRUE(json["warnings"].toArray().isEmpty());
    EXPECT_TRUE(json["charger_settings"].isNull());
}

TEST_F(StatusApi, TheMetricsPassPromtoolAndCarryTheReadingsAndCounts)
{
    // With the link marked connected, the reading counts as current. That lets quorvane_up be 1
    // and the readings be exported.
    core->ForTests().Link().LinkConnected = true;
    takeReading();
    // One main page and one timer page request, so each web_requests_total kind below counts
    // exactly one.
    fakes::Http(url("/"));
    fakes::Http(url("/Timer"));
    const auto reply = fakes::Http(url("/metrics"));
    ASSERT_EQ(reply.Status, 200);
    EXPECT_EQ(headerValue(reply.Headers, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");

    EXPECT_EQ(promtoolComplaints(reply.Body), "");

    const std::string& metrics = reply.Body;
    EXPECT_EQ(sample(metrics, "quorvane_ac_voltage_volts"), 229.5);
    EXPECT_EQ(sample(metrics, "quorvane_battery_capacity_percent"), 87);
    // Energies are exported in joules, at 3.6e6 J per kWh. For example, 1.25 kWh becomes 4.5e6.
    EXPECT_EQ(sample(metrics, "quorvane_solar_energy_today_joules"), 1.25 * 3.6e6);
    EXPECT_EQ(sample(metrics, "quorvane_solar_energy_joules_total"), 10.5 * 3.6e6);
    EXPECT_EQ(sample(metrics, "quorvane_up"), 1);
    EXPECT_EQ(sample(metrics, "quorvane_last_reading_timestamp_seconds"), clock.now().toSecsSinceEpoch());
    EXPECT_EQ(sample(metrics, "quorvane_inverter_mode{mode=\"battery\"}"), 1);
    EXPECT_EQ(sample(metrics, "quorvane_poll_requests_total"), 3);
    EXPECT_EQ(sample(metrics, "quorvane_inverter_condition_active{condition=\"over_temperature\",severity=\"fault\"}"), 1);
    EXPECT_EQ(sample(metrics, "quorvane_poll_rejected_total{reason=\"bad_frame\"}"), 2);
    EXPECT_EQ(sample(metrics, "quorvane_web_requests_total{kind=\"main_page\"}"), 1);
    EXPECT_EQ(sample(metrics, "quorvane_web_requests_total{kind=\"timer_page\"}"), 1);
    // The metrics count includes the very scrape that returns them, so it is 1, not 0.
    EXPECT_EQ(sample(metrics, "quorvane_web_requests_total{kind=\"metrics\"}"), 1);
}

// Readings are exported only while they are current: with the link down or the inverter not
// answering, the last ones kept would pass for measurements. What stays true stays.
TEST(Metrics, TheInvertersReadingsAreExportedOnlyWhileCurrent)
{
    // The same state is reused across all cases; only Phase and ValuesValid change per case.
    CoreState state;
    state.BatteryVoltageV = 57.5;
    state.SolarPowerW = 805;
    state.SecondPv = SecondPvReading{.CurrentA = 1, .VoltageV = 202, .ChargingPowerW = 205};
    state.Mode = InverterMode::Battery;
    state.Warnings = DecodeWarningStatus("0100000001000000000000000000000000000")->Conditions;
    state.SolarEnergyTotalKWh = 10.5;
    state.Polls.Requests = 7;
    state.LastValidReading = QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0), Qt::UTC);
    // The rows expect current readings only when the phase is Connected or TestMode and the values
    // are valid. Otherwise the readings are absent and quorvane_up is 0.
    const struct {
        const char* what;
        LinkPhase phase;
        bool valuesValid;
        bool current;
    } cases[] = {
        {"connected, reading accepted", LinkPhase::Connected, true, true},
        {"test mode", LinkPhase::TestMode, true, true},
        {"connected, the inverter stopped answering", LinkPhase::Connected, false, false},
        {"the link is down, the last reading kept", LinkPhase::Disconnected, true, false},
        {"connecting again", LinkPhase::Connecting, true, false},
    };
    const char* readings[] = {"quorvane_battery_voltage_volts", "quorvane_solar_power_watts",
                              "quorvane_pv2_input_voltage_volts", "quorvane_inverter_mode{mode=\"battery\"}",
                              "quorvane_inverter_condition_active{condition=\"over_temperature\",severity=\"fault\"}"};
    const auto& value = sample;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state.Phase = c.phase;
        state.ValuesValid = c.valuesValid;
        // MetricsText is built straight from the state and the request counts, with no server
        // involved.
        const std::string metrics = MetricsText(state, WebRequestCounts{});
        EXPECT_EQ(value(metrics, "quorvane_up"), c.current ? 1 : 0);
        for (const char* reading : readings)
            EXPECT_EQ(value(metrics, reading).has_value(), c.current) << reading;
        // The energy total, the poll counters and the last reading's timestamp are expected in
        // every case.
        EXPECT_EQ(value(metrics, "quorvane_solar_energy_joules_total"), 10.5 * 3.6e6);
        EXPECT_EQ(value(metrics, "quorvane_poll_requests_total"), 7);
        EXPECT_EQ(value(metrics, "quorvane_last_reading_timestamp_seconds"), state.LastValidReading.toSecsSinceEpoch());
        // Only the current phase's label is checked for the value 1.
        EXPECT_EQ(value(metrics, std::string("quorvane_link_phase{phase=\"") + IdOf(c.phase) + "\"}"), 1);
        // Checked in every case, since leaving series out must still produce valid exposition
        // text.
        EXPECT_EQ(promtoolComplaints(metrics), "");
    }
}

// A parallel system's units carry their serial numbers as labels, the system's totals none;
// a unit's readings are exported only while they are this cycle's, as the unit on the cable's.
TEST(Metrics, EachUnitOfAParallelSystemHasItsSeriesAndTheSystemItsTotals)
{
    // Only unit 0 has a second PV input: 200 V at 2 A, which the expected 400 W for its pv2 power
    // matches.
    const auto unitWith = [](int id, const char* serial, double activeW, double pvV, double pvA) {
        ParallelUnitState unit;
        unit.ParallelId = id;
        unit.Reading.InParallel = true;
        unit.Reading.SerialNumber = serial;
        unit.Reading.Mode = InverterMode::Battery;
        unit.Reading.OutputActivePowerW = activeW;
        unit.Reading.PvInputVoltageV = pvV;
        unit.Reading.PvInputCurrentA = pvA;
        unit.Reading.SystemOutputActivePowerW = 1200;
        unit.Reading.Pv2VoltageV = id == 0 ? std::optional<double>(200.0) : std::nullopt;
        unit.Reading.Pv2CurrentA = id == 0 ? std::optional<double>(2.0) : std::nullopt;
        return unit;
    };
    CoreState state;
    state.Phase = LinkPhase::Connected;
    state.ValuesValid = true;
    state.ParallelUnits = {unitWith(0, "92932004102443", 700, 300, 5), unitWith(1, "92932004102444", 500, 310, 4)};
    const auto& value = sample;
    // The label order is serial, then parallel_id. `sample` matches the text exactly, so this
    // order has to match the exported line.
    const std::string first = "{serial=\"92932004102443\",parallel_id=\"0\"}";
    const std::string second = "{serial=\"92932004102444\",parallel_id=\"1\"}";

    std::string metrics = MetricsText(state, WebRequestCounts{});
    EXPECT_EQ(promtoolComplaints(metrics), "");
    EXPECT_EQ(value(metrics, "quorvane_unit_up" + first), 1);
    EXPECT_EQ(value(metrics, "quorvane_unit_output_active_power_watts" + first), 700);
    EXPECT_EQ(value(metrics, "quorvane_unit_output_active_power_watts" + second), 500);
    // PV power is input voltage times current: 310 V × 4 A = 1240 W.
    EXPECT_EQ(value(metrics, "quorvane_unit_pv_input_power_watts" + second), 310 * 4);
    EXPECT_EQ(value(metrics, "quorvane_unit_pv2_input_power_watts" + first), 400);
    EXPECT_FALSE(value(metrics, "quorvane_unit_pv2_input_power_watts" + second)); // no second input
    EXPECT_EQ(value(metrics, "quorvane_unit_mode{serial=\"92932004102444\",parallel_id=\"1\",mode=\"battery\"}"), 1);
    EXPECT_EQ(value(metrics, "quorvane_system_units"), 2);
    EXPECT_EQ(value(metrics, "quorvane_system_output_active_power_watts"), 1200);
    // The system's PV power is the sum over units of both inputs: 300 × 5 + 400 + 310 × 4 = 3140
    // W.
    EXPECT_EQ(value(metrics, "quorvane_system_pv_input_power_watts"), 300 * 5 + 400 + 310 * 4);

    state.ParallelUnits[1].Energy.OutputTotalKWh = 2.5;
    // Unit 1 stops answering, with two misses counted and an energy total kept from before.
    state.ParallelUnits[1].Answering = false;
    state.ParallelUnits[1].Misses = 2;
    metrics = MetricsText(state, WebRequestCounts{});
    EXPECT_EQ(promtoolComplaints(metrics), "");
    EXPECT_EQ(value(metrics, "quorvane_unit_up" + second), 0);
    // The program's own counters stay, as the inverter's energies do.
    EXPECT_EQ(value(metrics, "quorvane_unit_output_energy_joules_total" + second), 2.5 * 3.6e6);
    EXPECT_FALSE(value(metrics, "quorvane_unit_output_active_power_watts" + second));
    EXPECT_EQ(value(metrics, "quorvane_unit_output_active_power_watts" + first), 700);
    // Only unit 1's 1240 W leaves the total: 1500 + 400 = 1900 W.
    EXPECT_EQ(value(metrics, "quorvane_system_pv_input_power_watts"), 300 * 5 + 400);

    // With the link down, no unit's readings are current, including unit 0's. The count of units
    // stays exported.
    state.Phase = LinkPhase::Disconnected;
    metrics = MetricsText(state, WebRequestCounts{});
    EXPECT_EQ(promtoolComplaints(metrics), "");
    EXPECT_EQ(value(metrics, "quorvane_unit_up" + first), 0);
    EXPECT_FALSE(value(metrics, "quorvane_unit_output_active_power_watts" + first));
    EXPECT_FALSE(value(metrics, "quorvane_system_output_active_power_watts"));
    EXPECT_EQ(value(metrics, "quorvane_system_units"), 2);

    state.ParallelUnits.clear(); // a single unit: none of these families
    metrics = MetricsText(state, WebRequestCounts{});
    // Searching for the bare prefix also rules out any HELP or TYPE lines of these families.
    EXPECT_EQ(metrics.find("quorvane_unit_"), std::string::npos);
    EXPECT_EQ(metrics.find("quorvane_system_"), std::string::npos);
}

TEST_F(StatusApi, TheHistoryIsTheLogsAsSeriesForADayAndAMonth)
{
    const auto writeLog = [](const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    };
    // The logs are written under the fixture's folder, at the paths LogTree gives for that day and
    // month.
    const std::string base = folder.path().toStdString();
    const QDate day(2026, 6, 1);
    // Two basic-log lines, one second apart. The day series give time as seconds since midnight:
    // 07:00:00 → 25200, and 07:00:01 → 25201.
    writeLog(LogTree::UsualDayLogPath(base, DayLog::Basic, day),
             "07:00:00,0.0,0.0,103.8,14,51.20[51.1],80,12,0,49.9,230.0,161,350,3,69,460\r\n"
             "07:00:01,230.0,50.0,103.8,14,51.30[51.1],81,12,0,49.9,230.0,161,360,3,69,460\r\n");
    // The computed log has only the 07:00:01 line, so solar_power_w has a single point at 25201.
    writeLog(LogTree::UsualDayLogPath(base, DayLog::Computed, day), "07:00:01,0.125,700.000,0,0,1,1\r\n");
    // One energy-log line for 1 June. The month series keys it by day of the month, so it becomes
    // [1, 12.346].
    writeLog(LogTree::UsualEnergyLogPath(base, day), "06/01/26,12.346,3.500,2.750,1234.568,98.000\r\n");

    const auto get = [this](const std::string& query) {
        const auto reply = fakes::Http(url(std::string(HistoryApi::kPath) + query));
        return std::pair{reply.Status, QJsonDocument::fromJson(QByteArray::fromStdString(reply.Body)).object()};
    };
    const auto [dayStatus, dayJson] = get("?day=2026-06-01");
    ASSERT_EQ(dayStatus, 200);
    const QJsonObject series = dayJson["series"].toObject();
    EXPECT_EQ(series["load_w"].toArray(), (QJsonArray{QJsonArray{25200, 350}, QJsonArray{25201, 360}}));
    EXPECT_EQ(series["line_present"].toArray(), (QJsonArray{QJsonArray{25200, 0}, QJsonArray{25201, 1}}));
    // The battery field "51.30[51.1]" yields 51.3 in this series.
    EXPECT_EQ(series["battery_voltage_v"].toArray()[1].toArray()[1].toDouble(), 51.3);
    EXPECT_EQ(series["solar_power_w"].toArray(), (QJsonArray{QJsonArray{25201, 700}}));

    const auto [monthStatus, monthJson] = get("?month=2026-06");
    ASSERT_EQ(monthStatus, 200);
    EXPECT_EQ(monthJson["series"].toObject()["solar_energy_kwh"].toArray(), (QJsonArray{QJsonArray{1, 12.346}}));

    // A day without logs still answers 200, with empty series, not an error.
    const auto [emptyStatus, emptyJson] = get("?day=2025-01-01"); // no logs that day
    EXPECT_EQ(emptyStatus, 200);
    EXPECT_TRUE(emptyJson["series"].toObject()["load_w"].toArray().isEmpty());
    // The rejected queries are: no query at all, month 13, a month that is not a number, and a
    // valid day followed by an encoded NUL.
    for (const char* bad : {"", "?day=2026-13-01", "?month=june", "?day=2026-06-01%00"})
        EXPECT_EQ(get(bad).first, 400) << bad;
    // messages() is the fixture's memo of page requests, which history requests must not add to.
    EXPECT_TRUE(messages().empty()) << "a history request is no page request";
}

TEST_F(StatusApi, ScrapesAreNoPageRequests)
{
    // Six scrapes of the metrics and status endpoints, followed by one page request.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fakes::Http(url("/metrics")).Status, 200);
        EXPECT_EQ(fakes::Http(url("/api/v1/status")).Status, 200);
    }
    fakes::Http(url("/"));
    // Only the page request is in the memo, and only once the queue is taken.
    ASSERT_TRUE(fakes::PumpUntil([this] { return !messages().empty(); }));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].ends_with("requested webpage [CS]1[CE]")) << messages()[0]; // one request, not seven
}
