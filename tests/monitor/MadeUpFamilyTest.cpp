// The core with a unit of a protocol family it was never written for: the family's driver is
// all that changes, and the connection, the cycle, the state, the pages, the logs and the
// priority commands work as they do with the real family.
#include "CoreRig.h"
#include "MadeUpFamily.h"

#include "face/StateJson.h"
#include "records/LogTree.h"

using namespace quorvane;
using testsupport::CommandsRunAtOnce;

namespace {

class MadeUpFamily : public testsupport::CoreRig {
protected:
    std::string settings() const override { return "MeasTime=0\r\nUpdateLog=0\r\n"; }
    SerialOpener& portOpener() override { return madeUpOpener; }
    std::function<std::unique_ptr<ProtocolDriver>(const DriverParts&)> driverMaker() const override
    {
        return [](const DriverParts& parts) { return std::make_unique<testsupport::MadeUpDriver>(parts); };
    }

    [[nodiscard]] std::string dayLog(DayLog log) const
    {
        std::ifstream in(LogTree::UsualDayLogPath(folder.path().toStdString(), log, start().date()), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    testsupport::MadeUpUnit unit;
    testsupport::MadeUpOpener madeUpOpener{unit};
};

} // namespace

TEST_F(MadeUpFamily, TheCoreConnectsReadsAndShowsAUnitOfAnotherFamily)
{
    connect();
    EXPECT_EQ(core->ForTests().Record().Unit.SerialNumber, "MU-0042");
    for (int s = 0; s < 5; ++s)
        second();

    const CoreState state = core->State();
    EXPECT_EQ(state.AcVoltageV, 230.5);
    EXPECT_EQ(state.BatteryVoltageV, 52.4);
    EXPECT_EQ(state.ActivePowerW, 420.0);
    EXPECT_EQ(state.LoadPercent, 9.0);
    EXPECT_EQ(state.Mode, InverterMode::Battery);
    EXPECT_EQ(state.Source, LoadSource::BatteryAndSolar); // the program's rules, not the family's
    const std::string json = StateJson(state);
    EXPECT_NE(json.find("\"ac_voltage_v\":230.5"), std::string::npos) << json;
    EXPECT_NE(json.find("MU-0042"), std::string::npos) << json;

    const std::string page = *core->ForTests().Pages().MainPageText();
    EXPECT_NE(page.find("230.5"), std::string::npos);
    EXPECT_NE(page.find("52.40"), std::string::npos);

    // The solar energy integrates from the family's readings as from any other.
    EXPECT_GT(core->ForTests().Computed().Aux5, 0.0);
    // A switch to the line is seen as with any family.
    unit.Mode = "GRID";
    cycle();
    EXPECT_EQ(core->ForTests().Record().SwitchEvent, 2);
    EXPECT_EQ(core->State().Source, LoadSource::Line);

    core->CloseSequence();
    const std::string basicLog = dayLog(DayLog::Basic);
    EXPECT_NE(basicLog.find("230.5"), std::string::npos) << basicLog;
    EXPECT_NE(dayLog(DayLog::Event).find("Connected to"), std::string::npos);

    // Nothing of the real family's went out on this line.
    for (const std::string& request : unit.Seen())
        EXPECT_TRUE(request == "ID" || request == "VAL" || request == "MODE") << request;
}

TEST_F(MadeUpFamily, APriorityButtonGoesThroughTheFamilysDriver)
{
    CommandsRunAtOnce commands(*core);
    connect();
    cycle();
    commands.SetOutputPriority(OutputPriority::SolarFirst, kTheLinksUnit);
    EXPECT_EQ(core->Snapshot().Awaited, AwaitedCommands{.SetSol = true});
    cycle();
    EXPECT_EQ(unit.Priority, "1");
    EXPECT_EQ(core->Snapshot().Label51, "Output source = 1");
    EXPECT_EQ(core->Snapshot().Awaited, AwaitedCommands{});
    EXPECT_EQ(core->State().Priority, OutputPriority::SolarFirst);
}
