// The inverter's charger and battery settings through the whole core: read at connection,
// checked before anything is sent, confirmed by the person, sent in the cycle, acknowledged
// and read back.
#include "CoreRig.h"

#include <algorithm>

using namespace quorvane;

namespace {

class ChargerSettingsFlow : public testsupport::CoreRig {
protected:
    void SetUp() override
    {
        CoreRig::SetUp();
        connect();
        second(); // the first cycle read the rated information and the current steps
    }
    [[nodiscard]] bool sent(const std::string& command) const
    {
        const auto commands = model.ReceivedCommands();
        return std::ranges::find(commands, command) != commands.end();
    }
    [[nodiscard]] std::vector<std::string> settingLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& message : messages())
            if (message.starts_with("Inverter setting "))
                lines.push_back(message);
        return lines;
    }
};

} // namespace

TEST_F(ChargerSettingsFlow, TheSettingsInForceAndTheAllowedCurrentsAreRead)
{
    const CoreState state = core->State();
    ASSERT_TRUE(state.Rated);
    EXPECT_EQ(state.Rated->BatteryRatingV, 48.0);
    EXPECT_EQ(state.Rated->RechargeV, 46.0);
    EXPECT_EQ(state.Rated->MaxChargingA, 60);
    ASSERT_TRUE(state.ChargingSteps);
    EXPECT_FALSE(state.ChargingSteps->Charging.empty());
    // Asked once per connection, not with every rated-information reading.
    core->RequestStatus();
    second();
    const auto commands = model.ReceivedCommands();
    EXPECT_EQ(std::ranges::count(commands, "QMCHGCR"), 1);
    EXPECT_EQ(std::ranges::count(commands, "QPIRI"), 2);
}

TEST_F(ChargerSettingsFlow, AConfirmedChangeIsSentInTheCycleAndReadBack)
{
    core->ChangeChargerSetting(ChargerSetting::RechargeVoltage, 47.0, "the window");
    ASSERT_EQ(person.questions.size(), 1u);
    EXPECT_EQ(person.questions[0], "Change the inverter's Re-charge voltage from 46.0 V to 47.0 V?");
    EXPECT_FALSE(sent("PBCV47.0")) << "nothing goes out before the cycle";
    second();
    EXPECT_TRUE(sent("PBCV47.0"));
    EXPECT_EQ(settingLines(),
              std::vector<std::string>{"Inverter setting Re-charge voltage 46.0 V -> 47.0 V (asked from the window): done."});
    EXPECT_EQ(core->State().Rated->RechargeV, 47.0);
}

TEST_F(ChargerSettingsFlow, ValuesTheUnitWouldNotTakeAreRefusedBeforeAnythingIsSent)
{
    const struct {
        ChargerSetting setting;
        double value;
        const char* reasonPart;
    } cases[] = {
        {ChargerSetting::RechargeVoltage, 55.0, "44.0"},
        {ChargerSetting::FloatVoltage, 57.0, "bulk"},
        {ChargerSetting::MaxChargingCurrent, 65, "allows"},
        {ChargerSetting::RechargeVoltage, 46.25, "0.1"},
    };
    for (const auto& c : cases) {
        person.warnings.clear();
        core->ChangeChargerSetting(c.setting, c.value, "the window");
        ASSERT_EQ(person.warnings.size(), 1u) << c.value;
        EXPECT_NE(person.warnings[0].find(c.reasonPart), std::string::npos) << person.warnings[0];
    }
    EXPECT_TRUE(person.questions.empty());
    const size_t before = model.ReceivedCommands().size();
    second();
    const auto commands = model.ReceivedCommands();
    EXPECT_TRUE(std::none_of(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                             [](const std::string& c) { return c.starts_with("PBCV") || c.starts_with("PBFT") || c.find("CHGC") != std::string::npos; }));
}

// A remote client's command is its own confirmation: the same checks, queue and read-back as
// the window's, no question to a person, a refusal said in the memo with where it came from
// and nothing sent.
TEST_F(ChargerSettingsFlow, ARemoteCommandIsCheckedSentAndReadBackWithoutAPersonAsked)
{
    const std::string origin = "the broker localhost:1883 on quorvane/7/recharge_voltage_v/set";
    core->ChangeChargerSettingRemotely(ChargerSetting::RechargeVoltage, 47.0, origin);
    second();
    EXPECT_TRUE(sent("PBCV47.0"));
    EXPECT_EQ(core->State().Rated->RechargeV, 47.0);

    const size_t before = model.ReceivedCommands().size();
    core->ChangeChargerSettingRemotely(ChargerSetting::RechargeVoltage, 55.0, origin);
    core->ChangeChargerSettingRemotely(ChargerSetting::MaxChargingCurrent, 65, origin,
                                       UnitIdentity{.SerialNumber = "another unit"});
    second();
    const auto commands = model.ReceivedCommands();
    EXPECT_TRUE(std::none_of(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                             [](const std::string& c) { return c.starts_with("PBCV") || c.find("CHGC") != std::string::npos; }));
    const auto lines = settingLines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Inverter setting Re-charge voltage 46.0 V -> 47.0 V (asked from " + origin + "): done.");
    EXPECT_EQ(lines[1], "Inverter setting Re-charge voltage 47.0 V -> 55.0 V (asked from " + origin
                            + "): not sent: 55.0 V is outside 44.0-51.0 V for a 48 V battery.");
    EXPECT_TRUE(lines[2].starts_with("Inverter setting Maximum charging current 60 A -> 65 A (asked from " + origin
                                     + "): not sent: "))
        << lines[2];
    EXPECT_TRUE(person.questions.empty());
    EXPECT_TRUE(person.warnings.empty());

    // Not connected: said, not queued for later.
    core->ForTests().Connection().Connect1Click();
    core->ChangeChargerSettingRemotely(ChargerSetting::RechargeVoltage, 48.0, origin);
    EXPECT_EQ(settingLines().back(), "Inverter setting Re-charge voltage 47.0 V -> 48.0 V (asked from " + origin
                                         + "): not sent: the inverter is not connected.");
}

TEST_F(ChargerSettingsFlow, ANoFromThePersonSendsNothing)
{
    person.nextAnswer = UserNotifier::Answer::No;
    core->ChangeChargerSetting(ChargerSetting::BatteryType, 0, "the window");
    second();
    EXPECT_FALSE(sent("PBT00"));
    EXPECT_TRUE(settingLines().empty());
}

TEST_F(ChargerSettingsFlow, EveryOutcomeIsAMemoLine)
{
    // Refused by the unit.
    model.SetRefused("PBT00", true);
    core->ChangeChargerSetting(ChargerSetting::BatteryType, 0, "the window");
    second();
    // Acknowledged, but not applied.
    model.SetIgnoreSettings(true);
    core->ChangeChargerSetting(ChargerSetting::CutOffVoltage, 43.0, "the window");
    second();
    EXPECT_EQ(settingLines(),
              (std::vector<std::string>{
                  "Inverter setting Battery type User -> AGM (asked from the window): refused by the inverter (NAK).",
                  "Inverter setting Cut-off voltage 42.0 V -> 43.0 V (asked from the window): acknowledged, but "
                  "the inverter reports 42.0 V."}));
}

TEST_F(ChargerSettingsFlow, TheMaximumChargingCurrentFallsBackToTheOtherCommandForm)
{
    model.SetRefused("MCHGC040", true); // firmware that knows only the per-machine form
    core->ChangeChargerSetting(ChargerSetting::MaxChargingCurrent, 40, "the window");
    second();
    EXPECT_TRUE(sent("MNCHGC0040"));
    EXPECT_EQ(core->State().Rated->MaxChargingA, 40);
}

TEST_F(ChargerSettingsFlow, NothingIsAskedWhileDisconnected)
{
    core->ToggleConnection();
    core->ChangeChargerSetting(ChargerSetting::RechargeVoltage, 47.0, "the window");
    EXPECT_TRUE(person.questions.empty());
    ASSERT_EQ(person.warnings.size(), 1u);
}

// A unit that does not give its settings in force: nothing to check a new value against.
using ChargerSettingsUnread = testsupport::CoreRig;

TEST_F(ChargerSettingsUnread, NoChangeIsOfferedBeforeTheSettingsInForceAreRead)
{
    model.SetRefused("QPIRI", true);
    connect();
    second();
    core->ChangeChargerSetting(ChargerSetting::RechargeVoltage, 47.0, "the window");
    EXPECT_TRUE(person.questions.empty());
    ASSERT_EQ(person.warnings.size(), 1u);
    EXPECT_EQ(person.warnings[0],
              "The inverter's Re-charge voltage was not changed to 47.0 V: the inverter's settings have not been read yet.");
}

TEST_F(ChargerSettingsFlow, AChangeForAnotherUnitIsRefusedBeforeThePersonIsAsked)
{
    const std::string here = core->State().Unit.SerialNumber;
    ASSERT_FALSE(here.empty());
    core->ChangeChargerSetting(ChargerSetting::RechargeVoltage, 47.0, "the window",
                               UnitIdentity{.SerialNumber = "92932004102999"});
    EXPECT_EQ(person.warnings, std::vector<std::string>{
                                   "The inverter's Re-charge voltage was not changed to 47.0 V: the command was for "
                                   "inverter 92932004102999; the inverter connected now is inverter "
                                   + here + "."});
    EXPECT_TRUE(person.questions.empty());
    second();
    EXPECT_FALSE(sent("PBCV47.0"));
    // Named by its own serial number, the unit takes it.
    core->ChangeChargerSetting(ChargerSetting::RechargeVoltage, 47.0, "the window", UnitIdentity{.SerialNumber = here});
    second();
    EXPECT_TRUE(sent("PBCV47.0"));
}

// In a parallel system a setting reaches the unit on the cable only: the person is told so
// before anything is sent, and the memo keeps it.
TEST_F(ChargerSettingsFlow, InAParallelSystemThePersonIsToldWhichUnitReceivesTheSetting)
{
    ASSERT_TRUE(model.SetParallelSystem(2));
    core->ToggleConnection();
    core->ToggleConnection(); // the units are looked for at the connection
    second();
    const std::vector<ParallelUnitState>& units = core->ForTests().Parallel().Units();
    ASSERT_EQ(units.size(), 2u);
    const std::string told = "In this parallel system only the unit on the cable (serial number "
                             + model.SerialNumber() + ") receives it; the other units (serial numbers "
                             + units[1].Reading.SerialNumber
                             + ") keep their own, and units whose settings differ report a fault: set each of them "
                               "the same way.";
    person.nextAnswer = UserNotifier::Answer::No;
    core->ChangeChargerSetting(ChargerSetting::RechargeVoltage, 47.0, "the window");
    ASSERT_EQ(person.questions.size(), 1u);
    EXPECT_EQ(person.questions[0], "Change the inverter's Re-charge voltage from 46.0 V to 47.0 V? " + told);
    second();
    EXPECT_FALSE(sent("PBCV47.0"));

    person.nextAnswer = UserNotifier::Answer::Yes;
    core->ChangeChargerSetting(ChargerSetting::RechargeVoltage, 47.0, "the window");
    EXPECT_TRUE(memoHas("Inverter setting Re-charge voltage 47.0 V: " + told));
    second();
    EXPECT_TRUE(sent("PBCV47.0"));
}

namespace {

// A parallel system of three units with ids 1..3 (the unit on the cable is id 1), found at a
// new connection.
class ParallelSettingsFlow : public ChargerSettingsFlow {
protected:
    void SetUp() override
    {
        ChargerSettingsFlow::SetUp();
        ASSERT_TRUE(model.SetParallelSystem(3, 1));
        core->ToggleConnection();
        core->ToggleConnection();
        second();
        ASSERT_EQ(units().size(), 3u);
        person.nextAnswer = UserNotifier::Answer::Yes;
    }
    [[nodiscard]] const std::vector<ParallelUnitState>& units() const { return core->ForTests().Parallel().Units(); }
    // "unit 2 (serial number ...)"
    [[nodiscard]] std::string unit(int id) const
    {
        return "unit " + std::to_string(id) + " (serial number " + units()[static_cast<size_t>(id - 1)].Reading.SerialNumber
               + ")";
    }
};

} // namespace

// The charger priority and the charging currents go to each unit by its id and are read back
// from each: the person is told so, each unit's outcome is a memo line, and the unit on the
// cable's rated information shows the new value.
TEST_F(ParallelSettingsFlow, EachUnitIsGivenTheSettingByItsIdAndReadBack)
{
    const struct {
        ChargerSetting setting;
        double value;
        const char* from;
        const char* to;
        const char* commandHead; // the unit's id and the value follow
        const char* valueDigits;
    } cases[] = {
        {ChargerSetting::ChargerPriority, 1, "Only solar", "Solar first", "PPCP", "01"},
        {ChargerSetting::MaxChargingCurrent, 30, "60 A", "30 A", "MNCHGC", "030"},
        {ChargerSetting::MaxUtilityChargingCurrent, 100, "2 A", "100 A", "MUCHGC", "100"},
    };
    for (const auto& c : cases) {
        person.questions.clear();
        core->ChangeChargerSetting(c.setting, c.value, "the window");
        ASSERT_EQ(person.questions.size(), 1u);
        EXPECT_EQ(person.questions[0], "Change the inverter's " + std::string(SettingName(c.setting)) + " from " + c.from
                                           + " to " + c.to + "? In this parallel system it is sent to each of its 3 units "
                                           "(serial numbers " + units()[0].Reading.SerialNumber + ", "
                                           + units()[1].Reading.SerialNumber + " and " + units()[2].Reading.SerialNumber
                                           + ") and read back from each.");
        const auto linesBefore = settingLines().size();
        second();
        std::vector<std::string> expected;
        for (int id = 1; id <= 3; ++id) {
            EXPECT_TRUE(sent(c.commandHead + std::to_string(id) + c.valueDigits)) << c.commandHead << id;
            expected.push_back("Inverter setting " + std::string(SettingName(c.setting)) + " " + c.from + " -> " + c.to
                               + " (asked from the window), " + unit(id) + ": done.");
        }
        const auto lines = settingLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end()), expected);
        EXPECT_EQ(SettingValue(c.setting, *core->State().Rated), c.value);
        for (const ParallelUnitState& state : units())
            EXPECT_EQ(UnitSettingValue(c.setting, state.Reading), c.value) << state.ParallelId;
    }
    // Nothing went out in the form for the unit on the cable alone.
    for (const char* plain : {"PCP01", "MCHGC030", "MNCHGC0030", "MUCHGC100"})
        EXPECT_FALSE(sent(plain)) << plain;
}

// A unit that refuses, does not answer or does not take the value leaves the units' settings
// different: its line says why, and a last line says which units have the value and which not.
TEST_F(ParallelSettingsFlow, UnitsLeftWithDifferentSettingsAreSaid)
{
    const std::string differ = "Inverter setting Maximum charging current: the units' settings now differ, ";
    const std::string fault = "; units whose settings differ report a fault.";
    const struct {
        const char* what;
        std::function<void(sim::InverterModel&)> arrange;
        double value;
        std::vector<std::string> outcomes; // units 1, 2, 3
        std::string last;                  // empty: no line on differing settings
    } cases[] = {
        {"unit 3 refuses", [](sim::InverterModel& m) { m.SetRefused("MNCHGC3040", true); }, 40,
         {"done.", "done.", "refused by the inverter (NAK)."}, differ + "units 1 and 2 have 40 A, unit 3 did not confirm it" + fault},
        {"unit 2 is gone", [](sim::InverterModel& m) { m.SetParallelUnitPresent(2, false); }, 50,
         {"done.", "not sent, the unit is not answering.", "done."}, differ + "units 1 and 3 have 50 A, unit 2 did not confirm it" + fault},
        {"unit 2 is back, but every unit keeps its value",
         [](sim::InverterModel& m) {
             m.SetParallelUnitPresent(2, true);
             m.SetIgnoreSettings(true);
         },
         70,
         {"acknowledged, but the unit reports 50 A.", "acknowledged, but the unit reports 40 A.",
          "acknowledged, but the unit reports 50 A."},
         ""},
    };
    // From 60 A on every unit, each case from where the one before left the units.
    std::vector<std::string> inForce = {"60 A", "60 A", "60 A"};
    for (const auto& c : cases) {
        c.arrange(model);
        for (int i = 0; i < ParallelWatch::kMissesBeforeLost + 1; ++i)
            second(); // a unit that left is marked so, one that came back answers again
        const auto linesBefore = settingLines().size();
        const auto memoBefore = messages().size();
        core->ChangeChargerSetting(ChargerSetting::MaxChargingCurrent, c.value, "the window");
        second();
        const std::string to = SettingValueText(ChargerSetting::MaxChargingCurrent, c.value);
        std::vector<std::string> expected;
        for (int id = 1; id <= 3; ++id) {
            expected.push_back("Inverter setting Maximum charging current " + inForce[static_cast<size_t>(id - 1)] + " -> "
                               + to + " (asked from the window), " + unit(id) + ": " + c.outcomes[static_cast<size_t>(id - 1)]);
            if (c.outcomes[static_cast<size_t>(id - 1)] == "done.")
                inForce[static_cast<size_t>(id - 1)] = to;
        }
        if (!c.last.empty())
            expected.push_back(c.last);
        const auto lines = settingLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end()), expected) << c.what;
        EXPECT_GT(messages().size(), memoBefore) << c.what;
    }
    EXPECT_FALSE(sent("MNCHGC2050")) << "nothing goes to a unit that does not answer";
}

// The battery's voltages have no form for one unit: they go to the unit on the cable only, as
// the person was told beforehand.
TEST_F(ParallelSettingsFlow, ABatteryVoltageGoesToTheUnitOnTheCableOnly)
{
    EXPECT_FALSE(core->ForTests().ChargerSettings().GoesToEachUnit(ChargerSetting::BulkVoltage));
    core->ChangeChargerSetting(ChargerSetting::BulkVoltage, 56.0, "the window");
    ASSERT_EQ(person.questions.size(), 1u);
    EXPECT_NE(person.questions[0].find("only the unit on the cable (serial number " + model.SerialNumber() + ") receives it"),
              std::string::npos);
    second();
    EXPECT_TRUE(sent("PCVV56.0"));
}
