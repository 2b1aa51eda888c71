// A unit of the "^" family through the whole core: found by itself with no protocol in the
// settings, then shown, logged and counted exactly as a unit of the "(" family with the same
// readings is; and the settings' choice of family kept to.
#include "CoreRig.h"
#include "face/StateJson.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace quorvane;
using Family = sim::InverterModel::Family;

namespace {

class CaretUnit : public testsupport::CoreRig {
protected:
    // A reading each second and a log row each second.
    std::string settings() const override { return "MeasTime=0\r\nUpdateLog=0\r\n"; }

    // What the core shows and logs of the unit after a few seconds of it.
    struct Shown {
        DisplayTexts Display;
        std::string PrioritySentence;
        std::string BasicRow; // the last basic log row without its time
        CoreState State;
    };
    Shown watch(Family family)
    {
        model.SetFamily(family);
        connect();
        for (int second = 0; second < 3; ++second)
            this->second();
        core->PublishSnapshot();
        const CoreSnapshot snapshot = core->Snapshot();
        const std::string row(core->ForTests().Logs().BasicList().LastRowLine());
        Shown shown{snapshot.Display, snapshot.Label51, row.substr(row.find(',')), core->State()};
        core->ToggleConnection();
        return shown;
    }
    // The settings file with `protocol` in [Inverter], read again as a reload would.
    void chooseProtocol(const std::string& protocol)
    {
        if (m_fileAsMade.empty()) {
            std::ifstream file(settingsPath, std::ios::binary);
            m_fileAsMade.assign(std::istreambuf_iterator<char>(file), {});
        }
        std::ofstream(settingsPath, std::ios::binary)
            << m_fileAsMade << "[Inverter]\r\nProtocol=" << protocol << "\r\n";
        core->ReloadSettings();
    }

private:
    std::string m_fileAsMade;
};

} // namespace

TEST_F(CaretUnit, IsFoundAndShownLoggedAndCountedAsTheOtherFamilysUnitWithTheSameReadings)
{
    // The battery voltage as the charger sees it in a precision both families give.
    model.SetMainField(15, "57.50");
    const Shown paren = watch(Family::Paren);
    EXPECT_FALSE(memoHas("Inverter protocol:"));
    for (const Family family : {Family::Caret, Family::CaretWithoutCrc}) {
        SCOPED_TRACE(family == Family::Caret ? "with CRC" : "without CRC");
        const Shown caret = watch(family);
        EXPECT_TRUE(memoHas("Inverter protocol: PI18."));
        // The one value this family does not report, the bus voltage, is shown empty.
        EXPECT_EQ(caret.Display.Basic.back(), "");
        EXPECT_EQ(paren.Display.Basic.back(), "460");
        EXPECT_TRUE(std::equal(caret.Display.Basic.begin(), caret.Display.Basic.end() - 1, paren.Display.Basic.begin()));
        EXPECT_EQ(caret.Display.Panel22, paren.Display.Panel22); // mode
        EXPECT_EQ(caret.Display.Panel23, paren.Display.Panel23); // charge state
        EXPECT_EQ(caret.Display.Panel24, paren.Display.Panel24); // load source
        EXPECT_EQ(caret.Display.Panel4, paren.Display.Panel4);   // output priority
        EXPECT_EQ(caret.PrioritySentence, paren.PrioritySentence);
        std::string rowWithoutBusVoltage = paren.BasicRow;
        rowWithoutBusVoltage.replace(rowWithoutBusVoltage.rfind(",460\r\n"), 6, ",\r\n");
        EXPECT_EQ(caret.BasicRow, rowWithoutBusVoltage);
        EXPECT_EQ(caret.State.Unit.SerialNumber, paren.State.Unit.SerialNumber);
        EXPECT_EQ(caret.State.Rated, paren.State.Rated);
        // The unit's own PV power (14 A at 103.8 V), not the charging current (14 A) times the
        // battery voltage (57.5 V).
        EXPECT_DOUBLE_EQ(paren.State.SolarPowerW, 14 * 57.5);
        EXPECT_DOUBLE_EQ(caret.State.SolarPowerW, 1453.0);
        EXPECT_GT(caret.State.SolarEnergyTodayKWh, 0.0);
        EXPECT_EQ(caret.State.Protocol, ProtocolChoice::Caret);
    }
    EXPECT_EQ(paren.State.Protocol, ProtocolChoice::Paren);
}

TEST_F(CaretUnit, TheSettingsChoiceOfFamilyIsKeptTo)
{
    const struct {
        const char* protocol;
        Family family;
        bool found;
    } cases[] = {
        {"PI18", Family::Caret, true},
        {"pi18", Family::CaretWithoutCrc, true},
        {"PI30", Family::Caret, false},
        {"PI18", Family::Paren, false},
        {"PI30", Family::Paren, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + (c.found ? " found" : " not found"));
        chooseProtocol(c.protocol);
        model.SetFamily(c.family);
        const size_t before = model.ReceivedCommands().size();
        core->ForTests().Connection().Connect1Click();
        EXPECT_EQ(core->ForTests().Link().LinkConnected, c.found);
        const auto commands = model.ReceivedCommands();
        for (size_t i = before; i < commands.size(); ++i) {
            // Only the family named is asked, and nothing else is tried.
            const bool caretQuery = commands[i].starts_with("^");
            EXPECT_EQ(caretQuery, std::string(c.protocol) != "PI30") << commands[i];
        }
        if (c.found)
            core->ToggleConnection();
    }
    EXPECT_FALSE(memoHas("This inverter answers"));
}

TEST_F(CaretUnit, AnUnknownProtocolInTheSettingsIsSaidAndTheFamilyFound)
{
    chooseProtocol("PI99");
    EXPECT_TRUE(memoHas("Inverter protocol \"PI99\" unknown: auto is used."));
    model.SetFamily(Family::Caret);
    connect();
    EXPECT_TRUE(memoHas("Inverter protocol: PI18."));
}

TEST_F(CaretUnit, AnOlderCaretUnitIsNamedAndNotConnected)
{
    model.SetFamily(Family::OlderCaret);
    core->ForTests().Connection().Connect1Click();
    EXPECT_FALSE(core->ForTests().Link().LinkConnected);
    EXPECT_TRUE(memoHas("This inverter answers the PI17 protocol; it is not supported."));
    EXPECT_EQ(core->State().UnsupportedUnit, "This inverter answers the PI17 protocol; it is not supported.");
}

TEST_F(CaretUnit, BothPvInputsPowerCountsOnceAsTheUnitReportsIt)
{
    model.SetSecondPv("02.0 200.0 00400");
    model.SetFamily(Family::Caret);
    connect();
    for (int second = 0; second < 3; ++second)
        this->second();
    const CoreState state = core->State();
    ASSERT_TRUE(state.SecondPv);
    EXPECT_DOUBLE_EQ(state.SecondPv->ChargingPowerW, 400.0);
    EXPECT_DOUBLE_EQ(state.SolarPowerW, 1453.0 + 400.0);
}

TEST_F(CaretUnit, SettingsGoOutAsItsOwnCommandsAndAreReadBack)
{
    model.SetFamily(Family::Caret);
    connect();
    second(); // the rated information and the current steps are read
    const struct {
        ChargerSetting setting;
        double value;
        const char* command;
        double RatedInfo::*readBack;
    } cases[] = {
        {ChargerSetting::RechargeVoltage, 47.0, "BUCD470,540", &RatedInfo::RechargeV},
        {ChargerSetting::BulkVoltage, 57.0, "MCHGV570,540", &RatedInfo::BulkV},
        {ChargerSetting::FloatVoltage, 55.0, "MCHGV570,550", &RatedInfo::FloatV},
        {ChargerSetting::CutOffVoltage, 43.0, "PSDV430", &RatedInfo::CutOffV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        core->ChangeChargerSetting(c.setting, c.value, "the window");
        second();
        const auto commands = model.ReceivedCommands();
        EXPECT_TRUE(std::ranges::any_of(commands, [&](const std::string& sent) {
            return sent.starts_with("^S") && sent.ends_with(c.command);
        }));
        ASSERT_TRUE(core->State().Rated);
        EXPECT_DOUBLE_EQ((*core->State().Rated).*c.readBack, c.value);
    }
    core->ChangeChargerSetting(ChargerSetting::MaxChargingCurrent, 30, "the window");
    second();
    EXPECT_EQ(core->State().Rated->MaxChargingA, 30);
    EXPECT_TRUE(memoHas("Inverter setting Maximum charging current 60 A -> 30 A (asked from the window): done."));

    core->SetOutputPriority(OutputPriority::SBU);
    second();
    EXPECT_TRUE(memoHas("SBU source priority successfully set."));
    EXPECT_EQ(core->State().Priority, OutputPriority::SBU);
    EXPECT_TRUE(std::ranges::any_of(model.ReceivedCommands(), [](const std::string& sent) { return sent.ends_with("POP1"); }));
}

// The counters the unit keeps itself: read at the connection and every 10 minutes after, from
// a unit of either family that keeps them; a unit that does not is asked for the total only.
TEST_F(CaretUnit, TheUnitsOwnEnergyCountersAreReadAtTheConnectionAndEveryTenMinutes)
{
    const struct {
        const char* what;
        Family family;
        bool parenCounters;
        const char* total; // the query of the total
        InverterEnergy expected;
    } cases[] = {
        {"caret", Family::Caret, false, "^P005ET", {802946, 558005, 46500, 3537, std::nullopt}},
        {"paren with counters", Family::Paren, true, "QET", {238800, 150100, 12600, 2150, 310400}},
        {"paren without", Family::Paren, false, "QET", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.SetFamily(c.family);
        model.SetEnergyCounters(c.parenCounters);
        const auto asked = [&] {
            const auto commands = model.ReceivedCommands();
            return std::ranges::count_if(commands, [&](const std::string& sent) { return sent.starts_with(c.total); });
        };
        const auto before = asked();
        connect();
        second();
        EXPECT_EQ(core->State().InverterCounters, c.expected);
        EXPECT_EQ(asked() - before, 1);
        // The day's counter is asked for the unit's day.
        if (c.expected.PvTodayWh) {
            const std::string day = c.family == Family::Caret ? "^P013ED20260601" : "QED20260601";
            EXPECT_TRUE(std::ranges::any_of(model.ReceivedCommands(),
                                            [&](const std::string& sent) { return sent.starts_with(day); }));
        }
        for (int s = 0; s < 9 * 60 + 58; ++s)
            second();
        EXPECT_EQ(asked() - before, 1) << "not before 10 minutes";
        second();
        second();
        EXPECT_EQ(asked() - before, 2);
        const std::string json = StateJson(core->State());
        EXPECT_EQ(json.find("inverter_energy_total_kwh") != std::string::npos, c.expected.PvTotalWh.has_value()) << json;
        if (c.expected.PvTotalWh) {
            EXPECT_NE(json.find("\"inverter_energy_total_kwh\":" + QString::number(*c.expected.PvTotalWh / 1000.0).toStdString()),
                      std::string::npos)
                << json;
        }
        // The next case's unit is another one: what it reports replaces these, none kept.
        core->ToggleConnection();
    }
}

// A parallel system of "^" units: each found by its id ("PRIn" who it is, "PGSn" its values and
// the system's), and shown as the units of a "(" system with the same values are.
TEST_F(CaretUnit, TheUnitsOfAParallelSystemAreFoundAndReadAsTheOtherFamilysAre)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    const auto unitsAfterConnecting = [this](Family family) {
        model.SetFamily(family);
        connect();
        second();
        std::vector<ParallelUnitState> units = core->ForTests().Parallel().Units();
        core->ToggleConnection();
        return units;
    };
    const auto paren = unitsAfterConnecting(Family::Paren);
    const auto caret = unitsAfterConnecting(Family::Caret);
    ASSERT_EQ(paren.size(), 3u);
    ASSERT_EQ(caret.size(), paren.size());
    for (std::size_t i = 0; i < caret.size(); ++i) {
        SCOPED_TRACE(i);
        const ParallelUnitReading& c = caret[i].Reading;
        const ParallelUnitReading& p = paren[i].Reading;
        EXPECT_EQ(caret[i].ParallelId, paren[i].ParallelId);
        EXPECT_EQ(c.SerialNumber, p.SerialNumber);
        EXPECT_EQ(c.Mode, p.Mode);
        EXPECT_DOUBLE_EQ(c.OutputActivePowerW, p.OutputActivePowerW);
        EXPECT_DOUBLE_EQ(c.BatteryVoltageV, p.BatteryVoltageV);
        EXPECT_DOUBLE_EQ(c.SystemOutputActivePowerW, p.SystemOutputActivePowerW);
        EXPECT_EQ(c.ChargerPriority, p.ChargerPriority);
        EXPECT_DOUBLE_EQ(c.MaxChargingCurrentA, p.MaxChargingCurrentA);
    }
    EXPECT_TRUE(std::ranges::any_of(model.ReceivedCommands(), [](const std::string& sent) { return sent.starts_with("^P007PGS2"); }));
}

// In a parallel system of "^" units the charging current goes to each unit by its id and is read
// back from each, as for the other family.
TEST_F(CaretUnit, AChargingCurrentGoesToEachUnitOfAParallelSystem)
{
    ASSERT_TRUE(model.SetParallelSystem(3));
    model.SetFamily(Family::Caret);
    connect();
    second();
    ASSERT_EQ(core->ForTests().Parallel().Units().size(), 3u);
    core->ChangeChargerSetting(ChargerSetting::MaxChargingCurrent, 30, "the window");
    for (int s = 0; s < 6; ++s)
        second();
    for (const ParallelUnitState& unit : core->ForTests().Parallel().Units()) {
        EXPECT_DOUBLE_EQ(unit.Reading.MaxChargingCurrentA, 30.0) << unit.ParallelId;
    }
    const auto commands = model.ReceivedCommands();
    for (const char* sent : {"MCHGC0,030", "MCHGC1,030", "MCHGC2,030"}) {
        EXPECT_TRUE(std::ranges::any_of(commands, [&](const std::string& c) { return c.ends_with(sent); })) << sent;
    }
}
