// The units of a parallel system through the whole core: found at each connection, read each
// cycle after the unit's own exchanges, looked for again only every ten minutes, marked when
// they stop answering and taken back when they answer again; single units see none of it.
#include "CoreRig.h"

#include "face/StateIds.h"
#include "face/StateJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "monitor/UnitDayLog.h"

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace quorvane;

namespace {

class ParallelSystem : public testsupport::CoreRig {
protected:
    [[nodiscard]] std::size_t asked(const std::string& command) const
    {
        const auto commands = model.ReceivedCommands();
        return static_cast<std::size_t>(std::ranges::count(commands, command));
    }
    [[nodiscard]] std::size_t askedAnyUnit() const
    {
        const auto commands = model.ReceivedCommands();
        return static_cast<std::size_t>(
            std::ranges::count_if(commands, [](const std::string& command) { return command.starts_with("QPGS"); }));
    }
    [[nodiscard]] const std::vector<ParallelUnitState>& units() const { return core->ForTests().Parallel().Units(); }
    [[nodiscard]] std::vector<int> ids() const
    {
        std::vector<int> found;
        for (const ParallelUnitState& unit : units())
            found.push_back(unit.ParallelId);
        return found;
    }
    [[nodiscard]] const ParallelUnitState& unit(int id) const
    {
        return *std::ranges::find(units(), id, &ParallelUnitState::ParallelId);
    }
    [[nodiscard]] QJsonObject status() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(StateJson(core->State()))).object();
    }
    [[nodiscard]] std::size_t memoCount(const std::string& line) const
    {
        return static_cast<std::size_t>(std::ranges::count(messages(), line));
    }
};

struct SystemShape {
    int units;
    int firstId;
    std::vector<int> ids;
};

class ParallelSystemShapes : public ParallelSystem, public ::testing::WithParamInterface<SystemShape> {};

} // namespace

TEST_P(ParallelSystemShapes, EveryUnitIsFoundAtConnectionAndReadEachCycle)
{
    const SystemShape shape = GetParam();
    ASSERT_TRUE(model.SetParallelSystem(shape.units, shape.firstId));
    connect(); // its first cycle looks for the units
    ASSERT_EQ(ids(), shape.ids);
    EXPECT_EQ(askedAnyUnit(), 9u); // every id once
    EXPECT_EQ(units().front().Reading.SerialNumber, model.SerialNumber()); // the unit on the cable is the first
    for (const ParallelUnitState& found : units()) {
        EXPECT_EQ(memoCount("Parallel unit " + std::to_string(found.ParallelId) + " found: serial number "
                            + found.Reading.SerialNumber + "."),
                  1u);
        EXPECT_TRUE(found.Answering && found.Fresh());
        EXPECT_TRUE(found.Reading.InParallel);
        EXPECT_EQ(found.ReadingTime, clock.now());
    }
    // Their serial numbers and values differ: each is its own unit.
    EXPECT_NE(units()[0].Reading.SerialNumber, units()[1].Reading.SerialNumber);
    EXPECT_NE(units()[0].Reading.OutputActivePowerW, units()[1].Reading.OutputActivePowerW);

    for (int cycle = 0; cycle < 3; ++cycle)
        second();
    // Each cycle asks the kept units after the unit's own exchanges, never the empty ids.
    for (const int id : shape.ids)
        EXPECT_EQ(asked("QPGS" + std::to_string(id)), 4u) << id;
    EXPECT_EQ(askedAnyUnit(), 9u + 3u * shape.ids.size());
    const auto commands = model.ReceivedCommands();
    EXPECT_EQ(commands.back(), "QPGS" + std::to_string(shape.ids.back()));
    EXPECT_EQ(units().front().ReadingTime, clock.now());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParallelSystemShapes,
                         ::testing::Values(SystemShape{2, 0, {0, 1}}, SystemShape{3, 0, {0, 1, 2}},
                                           SystemShape{3, 1, {1, 2, 3}}, SystemShape{9, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}}),
                         [](const ::testing::TestParamInfo<SystemShape>& info) {
                             return std::to_string(info.param.units) + "UnitsFromId" + std::to_string(info.param.firstId);
                         });

TEST_F(ParallelSystem, ASingleUnitIsAskedOncePerConnectionAndSeesNoLine)
{
    struct Case {
        const char* name;
        bool refuses;
        bool swallows;
    };
    for (const Case& single :
         {Case{"stands alone", false, false}, Case{"refuses", true, false}, Case{"does not answer", false, true}}) {
        SCOPED_TRACE(single.name);
        model.SetRefused("QPGS0", single.refuses);
        model.SetUnanswered("QPGS0", single.swallows);
        const std::size_t askedBefore = askedAnyUnit();
        const std::size_t memoBefore = messages().size();
        connect();
        core->ForTests().Link().ShowAllErrors = true; // even a refusal makes no line
        for (int cycle = 0; cycle < 5; ++cycle)
            second();
        EXPECT_EQ(askedAnyUnit() - askedBefore, 1u); // "QPGS0", once
        EXPECT_TRUE(units().empty());
        EXPECT_TRUE(core->ForTests().Link().LinkConnected);
        EXPECT_FALSE(status().contains("units"));
        EXPECT_FALSE(status().contains("system"));
        const auto lines = messages();
        EXPECT_TRUE(std::none_of(lines.begin() + static_cast<long>(memoBefore), lines.end(), [](const std::string& line) {
            return line.find("QPGS") != std::string::npos || line.starts_with("Parallel");
        }));
        clock.advance(ParallelWatch::kRescanInterval);
        second();
        EXPECT_EQ(askedAnyUnit() - askedBefore, 1u); // not looked for again until the next connection
        core->ToggleConnection();
    }
}

TEST_F(ParallelSystem, AUnitThatLeavesIsMarkedOnceAndComesBackByItself)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    connect();
    second();
    const std::string serial = unit(1).Reading.SerialNumber;
    const std::string lost = "Parallel unit 1 (serial number " + serial + ") is not answering.";
    const std::string back = "Parallel unit 1 (serial number " + serial + ") is answering again.";
    const QDateTime lastRead = clock.now();

    ASSERT_TRUE(model.SetParallelUnitPresent(1, false));
    for (int cycle = 0; cycle < 4; ++cycle)
        second();
    EXPECT_FALSE(unit(1).Answering);
    EXPECT_FALSE(unit(1).Fresh());
    EXPECT_EQ(unit(1).ReadingTime, lastRead); // its last values stay, as of then
    EXPECT_EQ(unit(1).Reading.SerialNumber, serial);
    EXPECT_EQ(memoCount(lost), 1u);
    EXPECT_TRUE(unit(2).Answering && unit(2).Fresh());

    ASSERT_TRUE(model.SetParallelUnitPresent(1, true));
    second();
    EXPECT_TRUE(unit(1).Answering && unit(1).Fresh());
    EXPECT_EQ(unit(1).ReadingTime, clock.now());
    EXPECT_EQ(memoCount(back), 1u);
    EXPECT_EQ(memoCount(lost), 1u);
}

TEST_F(ParallelSystem, AMissedReplyIsNotFreshAndTwoInARowMakeTheUnitLost)
{
    ASSERT_TRUE(model.SetParallelSystem(2));
    connect();
    second();
    model.SetRefused("QPGS1", true); // a reply that says nothing of the unit
    second();
    EXPECT_FALSE(unit(1).Fresh());
    EXPECT_TRUE(unit(1).Answering);
    EXPECT_FALSE(memoHas("Parallel unit 1 ("));
    second();
    EXPECT_FALSE(unit(1).Answering);
    EXPECT_TRUE(memoHas("Parallel unit 1 ("));
}

TEST_F(ParallelSystem, AUnitSwitchedOnLaterIsFoundAtTheNextSearch)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    ASSERT_TRUE(model.SetParallelUnitPresent(2, false));
    connect(); // its first cycle looks for the units
    const QDateTime firstSearch = clock.now();
    ASSERT_EQ(ids(), (std::vector<int>{0, 1}));
    ASSERT_TRUE(model.SetParallelUnitPresent(2, true));
    const std::size_t searched = asked("QPGS2");
    const QDateTime due = firstSearch.addSecs(std::chrono::seconds(ParallelWatch::kRescanInterval).count());
    while (clock.now().addSecs(1) < due)
        second();
    EXPECT_EQ(asked("QPGS2"), searched); // not before ten minutes
    EXPECT_EQ(ids(), (std::vector<int>{0, 1}));

    const std::size_t keptAsked = asked("QPGS0");
    second();
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(memoCount("Parallel unit 2 found: serial number " + unit(2).Reading.SerialNumber + "."), 1u);
    EXPECT_EQ(asked("QPGS8"), 2u);
    EXPECT_EQ(asked("QPGS0"), keptAsked + 1); // a kept unit is read, not looked for
}

// A unit set up for a parallel system whose partners are all switched off is a system of one:
// it shows as its unit and the system, its settings go to it as to a single unit with nothing
// said of other units, and the partners are found when they come on.
TEST_F(ParallelSystem, ASystemWithOnlyTheUnitOnTheCableSwitchedOnIsASystemOfOne)
{
    ASSERT_TRUE(model.SetParallelSystem(2));
    ASSERT_TRUE(model.SetParallelUnitPresent(1, false));
    connect();
    second(); // the settings and the currents the unit allows are read
    ASSERT_EQ(ids(), (std::vector<int>{0}));
    EXPECT_TRUE(units().front().Reading.InParallel);
    const QJsonObject json = status();
    ASSERT_EQ(json["units"].toArray().size(), 1);
    EXPECT_EQ(json["units"].toArray()[0].toObject()["serial_number"].toString().toStdString(), model.SerialNumber());
    EXPECT_EQ(json["system"].toObject()["units"].toInt(), 1);

    person.nextAnswer = UserNotifier::Answer::Yes;
    core->ChangeChargerSetting(ChargerSetting::MaxChargingCurrent, 30, "the window");
    ASSERT_EQ(person.questions.size(), 1u);
    EXPECT_EQ(person.questions[0], "Change the inverter's Maximum charging current from 60 A to 30 A?");
    second();
    const auto commands = model.ReceivedCommands();
    const auto currentCommands = std::ranges::count_if(
        commands, [](const std::string& c) { return c.find("CHGC") != std::string::npos && c.ends_with("030"); });
    EXPECT_EQ(currentCommands, 1); // one command, for the unit on the cable
    EXPECT_EQ(core->State().Rated->MaxChargingA, 30);

    ASSERT_TRUE(model.SetParallelUnitPresent(1, true));
    clock.advance(ParallelWatch::kRescanInterval);
    second();
    EXPECT_EQ(ids(), (std::vector<int>{0, 1}));
}

TEST_F(ParallelSystem, ANewConnectionLooksForTheUnitsAfresh)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    connect();
    second();
    ASSERT_EQ(units().size(), 3u);
    core->ToggleConnection();
    ASSERT_TRUE(model.SetParallelSystem(0)); // another unit, standing alone, at the other end
    core->ToggleConnection();
    second();
    EXPECT_TRUE(units().empty());
}

// A new connection made while a unit's reply is on its way (the line's work goes on elsewhere)
// drops that reply and every unit of the old connection; the next cycle looks for them afresh.
TEST_F(ParallelSystem, ANewConnectionWhileAUnitIsReadDropsWhatTheOldOneBrought)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    connect();
    ASSERT_EQ(units().size(), 3u);
    for (const int reconnectAt : {1, 2}) { // while reading the kept units; while looking for them
        SCOPED_TRACE(reconnectAt);
        if (reconnectAt == 2) // the search of the connection comes first
            core->ForTests().Steps().LinkOpened();
        int exchanges = 0;
        RunHere(core->ForTests().Parallel().ReadUnits(), [&](const LineRequest& request) {
            if (++exchanges == reconnectAt + 1)
                core->ForTests().Steps().LinkOpened();
            return core->ForTests().Steps().Exchange(request);
        });
        EXPECT_TRUE(units().empty());
        second();
        EXPECT_EQ(units().size(), 3u);
    }
}

TEST_F(ParallelSystem, TheStatusListsEachUnitAndTheWholeSystemBesideTheUnitOnTheCable)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    connect();
    second();
    QJsonObject json = status();
    // What was there keeps its meaning: the unit on the cable.
    EXPECT_EQ(json["serial_number"].toString().toStdString(), model.SerialNumber());
    EXPECT_EQ(json["output_active_power_w"].toDouble(), core->State().ActivePowerW);

    const QJsonArray list = json["units"].toArray();
    ASSERT_EQ(list.size(), 3);
    QStringList keys = list[0].toObject().keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"battery_capacity_percent", "battery_voltage_v", "charging_current_a",
                                 "discharge_current_a", "fault_code", "fresh", "grid_frequency_hz", "grid_voltage_v",
                                 "load_percent", "mode", "output_active_power_w", "output_apparent_power_va",
                                 "output_energy_today_kwh", "output_energy_total_kwh", "output_frequency_hz",
                                 "output_mode", "output_voltage_v", "parallel_id", "pv2_input_current_a",
                                 "pv2_input_power_w", "pv2_input_voltage_v", "pv_energy_today_kwh",
                                 "pv_energy_total_kwh", "pv_input_current_a", "pv_input_power_w", "pv_input_voltage_v",
                                 "reading_time", "serial_number"}));
    double pvPower = 0.0;
    for (qsizetype index = 0; index < list.size(); ++index) {
        const QJsonObject entry = list[index].toObject();
        const ParallelUnitState& kept = units()[static_cast<std::size_t>(index)];
        EXPECT_EQ(entry["parallel_id"].toInt(), kept.ParallelId);
        EXPECT_EQ(entry["serial_number"].toString().toStdString(), kept.Reading.SerialNumber);
        EXPECT_EQ(entry["mode"].toString(), IdOf(kept.Reading.Mode));
        EXPECT_EQ(entry["output_active_power_w"].toDouble(), kept.Reading.OutputActivePowerW);
        EXPECT_EQ(entry["battery_voltage_v"].toDouble(), kept.Reading.BatteryVoltageV);
        EXPECT_EQ(entry["pv_input_power_w"].toDouble(), kept.Reading.PvInputVoltageV * kept.Reading.PvInputCurrentA);
        EXPECT_TRUE(entry["pv2_input_voltage_v"].isNull()); // the reply has no second input
        EXPECT_EQ(entry["reading_time"].toString().toStdString(), IsoTimeWithOffset(clock.now()));
        EXPECT_TRUE(entry["fresh"].toBool());
        pvPower += entry["pv_input_power_w"].toDouble();
    }
    const QJsonObject system = json["system"].toObject();
    EXPECT_EQ(system["units"].toInt(), 3);
    // The system's own fields where the replies have them: more than any one unit's.
    EXPECT_EQ(system["output_active_power_w"].toDouble(), unit(0).Reading.SystemOutputActivePowerW);
    EXPECT_GT(system["output_active_power_w"].toDouble(), unit(0).Reading.OutputActivePowerW);
    EXPECT_EQ(system["output_apparent_power_va"].toDouble(), unit(0).Reading.SystemOutputApparentPowerVa);
    EXPECT_EQ(system["load_percent"].toDouble(), unit(0).Reading.SystemLoadPercent);
    EXPECT_EQ(system["charging_current_a"].toDouble(), unit(0).Reading.SystemChargingCurrentA);
    // No reply has the system's PV power: the units' summed.
    EXPECT_GT(pvPower, 0.0);
    EXPECT_DOUBLE_EQ(system["pv_input_power_w"].toDouble(), pvPower);

    // A unit that stopped answering is no longer fresh, and its PV is not counted.
    ASSERT_TRUE(model.SetParallelUnitPresent(2, false));
    second();
    json = status();
    EXPECT_FALSE(json["units"].toArray()[2].toObject()["fresh"].toBool());
    EXPECT_TRUE(json["units"].toArray()[1].toObject()["fresh"].toBool());
    EXPECT_DOUBLE_EQ(json["system"].toObject()["pv_input_power_w"].toDouble(),
                     pvPower - json["units"].toArray()[2].toObject()["pv_input_power_w"].toDouble());

    // Off the line nothing is fresh and the system says nothing it does not know now.
    core->ToggleConnection();
    json = status();
    ASSERT_EQ(json["units"].toArray().size(), 3);
    for (const auto entry : json["units"].toArray())
        EXPECT_FALSE(entry.toObject()["fresh"].toBool());
    EXPECT_TRUE(json["system"].toObject()["output_active_power_w"].isNull());
}

namespace {

// With a mail address, so faults are mailed as the inverter's own are by default.
class ParallelUnitFaults : public ParallelSystem {
protected:
    std::string settings() const override { return "[Mail]\r\nAddress=owner@example.com\r\n"; }
    void SetUp() override
    {
        ParallelSystem::SetUp();
        QObject::connect(core.get(), &CoreApp::eventOccurred,
                         [this](const CoreEvent& event) { events.push_back(event); });
    }
    // The unit events since the last call, as "kind condition serial id".
    std::vector<std::string> takeUnitEvents()
    {
        std::vector<std::string> said;
        for (const CoreEvent& event : std::exchange(events, {})) {
            if (event.Unit.ParallelId)
                said.push_back(std::string(EventName(event.Kind)) + " " + event.Condition + " "
                               + event.Unit.SerialNumber + " " + std::to_string(*event.Unit.ParallelId));
        }
        return said;
    }
    std::vector<CoreEvent> events;
};

} // namespace

TEST_F(ParallelUnitFaults, AUnitsFaultModeAndCodeAreEventsLinesAndMailsNamingTheUnit)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    connect();
    const std::string serial = unit(1).Reading.SerialNumber;
    const std::string name = "Parallel unit 1 (serial number " + serial + ")";
    takeUnitEvents();

    ASSERT_TRUE(model.SetParallelUnitFault(1, 81));
    second();
    EXPECT_EQ(memoCount(name + ": Fault on: Fault mode"), 1u);
    EXPECT_EQ(memoCount(name + ": Fault on: Host lost (81)"), 1u);
    EXPECT_EQ(takeUnitEvents(), (std::vector<std::string>{"fault_on fault_mode " + serial + " 1",
                                                          "fault_on fault_code_81 " + serial + " 1"}));
    ASSERT_EQ(outbox.mails.size(), 2u);
    EXPECT_TRUE(outbox.mails[1].Body.starts_with(name + ": Fault on: Host lost (81) (")) << outbox.mails[1].Body;

    for (int cycle = 0; cycle < 3; ++cycle)
        second();
    EXPECT_TRUE(takeUnitEvents().empty()); // a fault that lasts is said once

    ASSERT_TRUE(model.SetParallelUnitFault(1, 0));
    second();
    EXPECT_EQ(memoCount(name + ": Fault off: Host lost (81)"), 1u);
    EXPECT_EQ(memoCount(name + ": Fault off: Fault mode"), 1u);
    EXPECT_EQ(takeUnitEvents(), (std::vector<std::string>{"fault_off fault_code_81 " + serial + " 1",
                                                          "fault_off fault_mode " + serial + " 1"}));
    EXPECT_EQ(outbox.mails.size(), 4u);
}

TEST_F(ParallelUnitFaults, AUnitFoundInFaultAndAUnitLostAndBackAreEventsOfThatUnit)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    ASSERT_TRUE(model.SetParallelUnitFault(2, 80));
    connect();
    const std::string serial = unit(2).Reading.SerialNumber;
    EXPECT_TRUE(memoHas("Parallel unit 2 (serial number " + serial + "): Fault on: CAN (parallel link) fault (80)"));
    EXPECT_EQ(takeUnitEvents(), (std::vector<std::string>{"fault_on fault_mode " + serial + " 2",
                                                          "fault_on fault_code_80 " + serial + " 2"}));

    ASSERT_TRUE(model.SetParallelUnitPresent(2, false));
    second();
    ASSERT_TRUE(model.SetParallelUnitPresent(2, true));
    second();
    EXPECT_EQ(takeUnitEvents(), (std::vector<std::string>{"unit_lost  " + serial + " 2", "unit_back  " + serial + " 2"}));

    // Found again after a reconnection, still in the same fault: no second event, no mail.
    const std::size_t mails = outbox.mails.size();
    core->ToggleConnection();
    core->ToggleConnection();
    ASSERT_EQ(units().size(), 3u);
    EXPECT_TRUE(takeUnitEvents().empty());
    EXPECT_EQ(outbox.mails.size(), mails);
    EXPECT_EQ(memoCount("Parallel unit 2 (serial number " + serial + "): Fault on: CAN (parallel link) fault (80)"), 1u);

    // A unit's event names it in its JSON; the link's own events keep their shape.
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(EventJson(CoreEvent{
                                    CoreEventKind::UnitBack, clock.now(), {}, {.SerialNumber = serial, .ParallelId = 2}})))
            .object();
    EXPECT_EQ(json["event"].toString(), "unit_back");
    EXPECT_EQ(json["serial_number"].toString().toStdString(), serial);
    EXPECT_EQ(json["parallel_id"].toInt(), 2);
    const QJsonObject own = QJsonDocument::fromJson(QByteArray::fromStdString(EventJson(CoreEvent{
                                                        CoreEventKind::Connected, clock.now(), {}, {.SerialNumber = serial}})))
                                .object();
    EXPECT_FALSE(own.contains("serial_number"));
    EXPECT_FALSE(own.contains("parallel_id"));
}

namespace {

// A log row every second.
class ParallelUnitLogs : public ParallelSystem {
protected:
    std::string settings() const override { return "MeasTime=0\r\nUpdateLog=0\r\n"; }
    [[nodiscard]] std::vector<std::string> linesOf(const std::string& serial) const
    {
        std::ifstream file(UnitDayLog::PathFor(folder.path().toStdString(), serial, clock.now().date()), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
};

} // namespace

TEST_F(ParallelUnitLogs, EachUnitHasADayLogWithARowPerSample)
{
    ASSERT_TRUE(model.SetParallelSystem(2, 1));
    connect();
    const std::string serial = unit(2).Reading.SerialNumber;
    for (int seconds = 0; seconds < 120 && linesOf(serial).size() < 3; ++seconds)
        second();
    std::vector<std::string> lines = linesOf(serial);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\n", UnitDayLog::Header());
    const std::size_t rows = lines.size() - 1;
    EXPECT_EQ(linesOf(unit(1).Reading.SerialNumber).size(), rows + 1); // a row of each unit per sample
    // The columns the header names, the unit's own values.
    const auto columns = [](const std::string& line) {
        std::vector<std::string> fields;
        std::stringstream stream(line.substr(0, line.find('\r')));
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(field);
        if (line.find('\r') != std::string::npos && line[line.find('\r') - 1] == ',')
            fields.emplace_back();
        return fields;
    };
    const std::vector<std::string> header = columns(lines[0]);
    const std::vector<std::string> last = columns(lines.back());
    ASSERT_EQ(last.size(), header.size());
    EXPECT_EQ(last[0], clock.now().toString("yyyy-MM-dd HH:mm:ss").toStdString());
    EXPECT_EQ(last[1], "2");
    EXPECT_EQ(last[2], serial);
    EXPECT_EQ(last[3], "1");
    EXPECT_EQ(std::stod(last[12]), unit(2).Reading.OutputActivePowerW);
    EXPECT_EQ(header[12], "Output active power (W)");

    // A unit that does not answer keeps its row, with no values in it.
    ASSERT_TRUE(model.SetParallelUnitPresent(2, false));
    const std::size_t before = lines.size();
    for (int seconds = 0; seconds < 120 && linesOf(serial).size() == before; ++seconds)
        second();
    lines = linesOf(serial);
    const std::vector<std::string> silent = columns(lines.back());
    ASSERT_EQ(silent.size(), header.size());
    EXPECT_EQ(silent[3], "0");
    EXPECT_TRUE(silent[12].empty());
}

TEST_F(ParallelUnitLogs, ASingleUnitHasNoUnitLogs)
{
    connect();
    for (int cycle = 0; cycle < 3; ++cycle)
        second();
    EXPECT_GT(core->ForTests().Logs().BasicList().RowCount(), 0u);
    EXPECT_FALSE(QDir(folder.path() + "/Log/LogUnits").exists());
}

// Each unit's energy: its PV and output power over the time between two readings in a row, for
// the day and in all; nothing over a gap, the day's counters from 0 after midnight, and the
// counters kept across a restart of the program.
TEST_F(ParallelUnitLogs, EachUnitsEnergyIsCountedBetweenItsReadingsAndKeptAcrossARestart)
{
    ASSERT_TRUE(model.SetParallelSystem(2));
    connect();
    const double outputW = unit(1).Reading.OutputActivePowerW;
    const double pvW = unit(1).Reading.PvInputPowerW();
    ASSERT_GT(outputW, 0.0);
    ASSERT_GT(pvW, 0.0);
    EXPECT_EQ(unit(1).Energy.OutputTotalKWh, 0.0); // nothing before a second reading
    constexpr int kSeconds = 10;
    for (int cycle = 0; cycle < kSeconds; ++cycle)
        second();
    const double hours = kSeconds / 3600.0;
    EXPECT_NEAR(unit(1).Energy.OutputTodayKWh, outputW * hours / 1000, 1e-9);
    EXPECT_NEAR(unit(1).Energy.PvTotalKWh, pvW * hours / 1000, 1e-9);

    // Away for a while: the time it was away counts nothing.
    ASSERT_TRUE(model.SetParallelUnitPresent(1, false));
    for (int cycle = 0; cycle < 20; ++cycle)
        second();
    ASSERT_TRUE(model.SetParallelUnitPresent(1, true));
    second();
    EXPECT_NEAR(unit(1).Energy.OutputTotalKWh, outputW * hours / 1000, 1e-9);
    second();
    EXPECT_NEAR(unit(1).Energy.OutputTotalKWh, outputW * (kSeconds + 1) / 3600.0 / 1000, 1e-9);

    // The program starts again: the counters are where they were.
    const UnitEnergy before = unit(1).Energy;
    core->ForTests().Sampler().SampleLogRow(); // the counters go to disk with every log sample
    startCore();
    connect();
    EXPECT_NEAR(unit(1).Energy.OutputTotalKWh, before.OutputTotalKWh, 1e-12);
    EXPECT_NEAR(unit(1).Energy.PvTodayKWh, before.PvTodayKWh, 1e-12);

    // Past midnight the day's counters start from 0; the totals go on.
    clock.set(QDateTime(clock.now().date().addDays(1), QTime(0, 0, 10)));
    second();
    second();
    EXPECT_NEAR(unit(1).Energy.OutputTodayKWh, outputW / 3600.0 / 1000, 1e-9);
    EXPECT_NEAR(unit(1).Energy.OutputTotalKWh, before.OutputTotalKWh + outputW / 3600.0 / 1000, 1e-9);
    EXPECT_EQ(status()["units"].toArray()[1].toObject()["output_energy_total_kwh"].toDouble(),
              unit(1).Energy.OutputTotalKWh);
}
