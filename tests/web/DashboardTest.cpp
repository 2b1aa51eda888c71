// The dashboard in a real browser: headless Chromium at a desktop and a phone width, live from
// the simulator on a pseudo-terminal, with the day's and month's logs behind its charts.
#include "monitor/CoreRig.h"

#include "HttpClient.h"
#include "PtyInverter.h"
#include "inverter/DeviceOpener.h"
#include "records/LogTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <utility>

using namespace quorvane;

namespace {

class Dashboard : public testsupport::CoreRig {
protected:
    std::string inverterDevice() const override { return pty.DevicePath(); }
    SerialOpener& portOpener() override { return files; }
    std::string settings() const override { return "MeasTime=0\r\nUpdateLog=0\r\n"; }
    // Near the real time, so the page's "last reading ... ago" reads as it would.
    QDateTime start() const override
    {
        const QDateTime now = QDateTime::currentDateTime();
        return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    }

    void writeLogs() const
    {
        const auto write = [](const std::string& path, const std::string& text) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << text;
        };
        const std::string base = folder.path().toStdString();
        const QDate day = clock.now().date();
        std::string basic;
        std::string computed;
        for (int minute = 6 * 60; minute < clock.now().time().hour() * 60 + clock.now().time().minute(); minute += 10) {
            char time[32];
            std::snprintf(time, sizeof time, "%02d:%02d:00", minute / 60, minute % 60);
            basic += std::string(time) + ",230.0,50.0,103.8,14,52.10[52.0],90,12,0,49.9,230.0,400,350,8,40,460\r\n";
            computed += std::string(time) + ",1.000," + std::to_string(400 + minute % 300) + ".000,0,0,100,50\r\n";
        }
        write(LogTree::UsualDayLogPath(base, DayLog::Basic, day), basic);
        write(LogTree::UsualDayLogPath(base, DayLog::Computed, day), computed);
        std::string energy;
        for (int d = 1; d <= day.day(); ++d)
            energy += formats.shortDate(QDate(day.year(), day.month(), d)) + ",12.500,1.000,0.750,100.000,50.000\r\n";
        write(LogTree::UsualEnergyLogPath(base, day), energy);
    }

    sim::PtyInverter pty{model};
    DeviceOpener files;
    LocaleFormats formats{"C"};
};

} // namespace

TEST_F(Dashboard, ShowsTheInverterLiveInChromiumAtDesktopAndPhoneWidths)
{
    writeLogs();
    // The day's events so far are in its event log on disk, which a program start reads.
    const std::string stamp = formats.dateTime(clock.now().addSecs(-3600));
    const std::string eventLog = LogTree::UsualDayLogPath(folder.path().toStdString(), DayLog::Event, clock.now().date());
    std::filesystem::create_directories(std::filesystem::path(eventLog).parent_path());
    std::ofstream(eventLog, std::ios::binary) << "[" << stamp << "] Warning on: Battery low \r\n"
                                              << stamp << "[ipstart]10.0.0.9[ipend] requested webpage [CS]1[CE]\r\n";
    startCore();
    model.SetSecondPv("01.0 202.0 00205"); // a dual-tracker unit
    model.SetEnergyCounters(true);             // that keeps its own counters
    connect();
    second();
    const int port = core->ForTests().WebServer().Port();
    ASSERT_GT(port, 0);

    // Beside the test program (build/default/tests), wherever it is started from.
    const std::string screenshots = QCoreApplication::applicationDirPath().toStdString();
    QProcess node;
    node.setWorkingDirectory(QUORVANE_BROWSER_DIR);
    QByteArray output;
    QObject::connect(&node, &QProcess::readyReadStandardOutput, [&] { output += node.readAllStandardOutput(); });
    node.start("node", {"check_dashboard.js", QString("http://127.0.0.1:%1").arg(port), QString::fromStdString(screenshots)});
    ASSERT_TRUE(node.waitForStarted(10000));

    // The core goes on reading the simulator while the browser looks; the line goes away and
    // comes back when the page asks for it.
    QElapsedTimer sinceCycle;
    sinceCycle.start();
    std::set<std::string> handled;
    fakes::PumpUntil([&] {
        for (const char* request : {"READY 1280", "RESET 1280", "READY 360", "RESET 360"}) {
            if (output.contains(request) && handled.insert(request).second)
                model.SetLinePresent(std::string(request).starts_with("RESET"));
        }
        if (sinceCycle.elapsed() >= 100) {
            second();
            sinceCycle.restart();
        }
        return node.state() == QProcess::NotRunning;
    }, std::chrono::seconds(240));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString() << output.toStdString();

    const QJsonObject result = QJsonDocument::fromJson(output.mid(output.lastIndexOf("\n{") + 1)).object();
    for (const char* width : {"1280", "360"}) {
        const QJsonObject seen = result[width].toObject();
        SCOPED_TRACE(width);
        EXPECT_TRUE(seen["errors"].toArray().isEmpty()) << QJsonDocument(seen).toJson().toStdString();
        EXPECT_TRUE(seen["readings"].toString().contains("230.0 V")) << seen["readings"].toString().toStdString();
        EXPECT_TRUE(seen["readings"].toString().contains("57.50 V")); // the simulator's battery
        EXPECT_TRUE(seen["flow"].toString().contains("119 W"));         // its load
        EXPECT_EQ(seen["link"].toString(), "connected");
        // What the page shows is what the status answer says.
        const QJsonObject status = seen["status"].toObject();
        const auto shows = [&](const char* name, const char* key, int digits, const char* unit) {
            const QString text = QString("%1\n%2 %3").arg(name).arg(status[key].toDouble(), 0, 'f', digits).arg(unit);
            EXPECT_TRUE(seen["readings"].toString().contains(text)) << text.toStdString() << " in\n"
                                                                     << seen["readings"].toString().toStdString();
        };
        shows("AC voltage", "ac_voltage_v", 1, "V");
        shows("Battery voltage", "battery_voltage_v", 2, "V");
        shows("Active power", "output_active_power_w", 0, "W");
        shows("PV2 voltage", "pv2_input_voltage_v", 1, "V");
        shows("PV2 current", "pv2_input_current_a", 1, "A");
        shows("PV2 charging power", "pv2_charging_power_w", 0, "W");
        EXPECT_EQ(status["pv2_input_voltage_v"].toDouble(), 202.0);
        // The unit's own counters beside the program's, as the status gives them.
        for (const auto& [name, key] : {std::pair{"Inverter PV today", "inverter_energy_today_kwh"},
                                        std::pair{"Inverter PV this month", "inverter_energy_month_kwh"},
                                        std::pair{"Inverter PV this year", "inverter_energy_year_kwh"},
                                        std::pair{"Inverter PV total", "inverter_energy_total_kwh"},
                                        std::pair{"Inverter output total", "inverter_output_energy_total_kwh"}}) {
            ASSERT_TRUE(status.contains(key)) << key;
            const QString text = QString("%1\n%2 kWh").arg(name).arg(status[key].toDouble(), 0, 'f', 3);
            EXPECT_TRUE(seen["energy"].toString().contains(text)) << text.toStdString() << " in\n"
                                                                   << seen["energy"].toString().toStdString();
        }
        // The day's events from before the page opened (and before the restart), no client addresses.
        EXPECT_TRUE(seen["events"].toString().contains(QString::fromStdString(stamp + " Warning on: Battery low")))
            << seen["events"].toString().toStdString();
        EXPECT_FALSE(seen["events"].toString().contains("10.0.0.9"));
        for (const auto points : seen["dayPoints"].toArray())
            EXPECT_GT(points.toInt(), 0);
        EXPECT_EQ(seen["monthSolar"].toArray().first().toDouble(), 12.5);
        EXPECT_LE(seen["widest"].toDouble(), std::stod(width) + 1) << "nothing sticks out sideways";
        EXPECT_TRUE(seen["parallelHidden"].toBool()) << "a single unit shows no parallel system";
        // A reading every 100 ms here: the line's change must reach the page well within 5 s,
        // a bound a loaded machine keeps. The time it took is also shown and recorded.
        EXPECT_LT(seen["lineAbsentAfterMs"].toInt(), 5000);
        std::printf("dashboard %s px: line absent shown %d ms after the page asked\n", width,
                    seen["lineAbsentAfterMs"].toInt());
        ::testing::Test::RecordProperty(std::string("line_absent_ms_") + width, seen["lineAbsentAfterMs"].toInt());
    }
}

// A parallel system of three units: the system's flow and a card per unit below it, a unit in
// fault and one that does not answer standing out.
TEST_F(Dashboard, AParallelSystemShowsItsFlowAndACardPerUnit)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    ASSERT_TRUE(model.SetParallelUnitFault(1, 81));
    connect();
    second();
    ASSERT_TRUE(model.SetParallelUnitPresent(2, false));
    second();
    const int port = core->ForTests().WebServer().Port();
    ASSERT_GT(port, 0);

    QProcess node;
    node.setWorkingDirectory(QUORVANE_BROWSER_DIR);
    node.start("node", {"check_parallel.js", QString("http://127.0.0.1:%1").arg(port), "3"});
    ASSERT_TRUE(node.waitForStarted(10000));
    QElapsedTimer sinceCycle;
    sinceCycle.start();
    fakes::PumpUntil([&] {
        if (sinceCycle.elapsed() >= 100) {
            second();
            sinceCycle.restart();
        }
        return node.state() == QProcess::NotRunning;
    }, std::chrono::seconds(240));
    const QByteArray output = node.readAllStandardOutput();
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString() << output.toStdString();

    const QJsonObject result = QJsonDocument::fromJson(output.mid(output.lastIndexOf("\n{") + 1)).object();
    for (const char* width : {"1280", "360"}) {
        SCOPED_TRACE(width);
        const QJsonObject seen = result[width].toObject();
        EXPECT_TRUE(seen["errors"].toArray().isEmpty()) << QJsonDocument(seen).toJson().toStdString();
        EXPECT_FALSE(seen["hidden"].toBool());
        const QJsonObject system = seen["status"].toObject()["system"].toObject();
        EXPECT_TRUE(seen["system"].toString().contains(
            QString("%1 W").arg(system["output_active_power_w"].toDouble(), 0, 'f', 0)))
            << seen["system"].toString().toStdString();
        const QJsonArray cards = seen["cards"].toArray();
        ASSERT_EQ(cards.size(), 3);
        const QJsonArray units = seen["status"].toObject()["units"].toArray();
        for (qsizetype index = 0; index < cards.size(); ++index) {
            const QString text = cards[index].toObject()["text"].toString();
            EXPECT_TRUE(text.contains(units[index].toObject()["serial_number"].toString())) << text.toStdString();
        }
        const QJsonObject healthy = cards[0].toObject();
        const QJsonObject inFault = cards[1].toObject();
        const QJsonObject silent = cards[2].toObject();
        EXPECT_EQ(healthy["classes"].toString(), "unit");
        EXPECT_EQ(inFault["classes"].toString(), "unit fault");
        EXPECT_TRUE(inFault["text"].toString().contains("Fault code\n81")) << inFault["text"].toString().toStdString();
        EXPECT_NE(inFault["border"].toString(), healthy["border"].toString()); // it stands out
        EXPECT_TRUE(silent["classes"].toString().contains("silent"));
        EXPECT_TRUE(silent["text"].toString().contains("Not answering")) << silent["text"].toString().toStdString();
        EXPECT_LE(seen["widest"].toDouble(), std::stod(width) + 1) << "nothing sticks out sideways";
        // Units that keep no counters of their own: the program's energies alone.
        EXPECT_FALSE(seen["energy"].toString().contains("Inverter")) << seen["energy"].toString().toStdString();
    }
}
