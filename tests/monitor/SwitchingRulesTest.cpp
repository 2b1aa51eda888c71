// Switching rules through the whole core with the simulated unit: a battery that drains and
// charges across the thresholds of two rules on the output priority, a hand change that no
// rule undoes until its condition changes again, and time windows across midnight. (What the
// book decides second by second, daylight saving days among them: RuleBookTest.)
#include "CoreRig.h"

#include <algorithm>
#include <functional>

using namespace quorvane;

namespace {

constexpr int kUtilityFirst = 0;
constexpr int kSbu = 2;

class SwitchingRules : public testsupport::CoreRig {
protected:
    std::string settings() const override
    {
        return "MeasTime=0\r\nUpdateLog=0\r\n[Rules]\r\nEnabled=1\r\n"
               "Rule1Name=Battery full\r\nRule1Set=output_priority:sbu\r\nRule1When=battery_capacity>=50\r\n"
               "Rule1MinMinutes=5\r\n"
               "Rule2Name=Battery low\r\nRule2Set=output_priority:utility_first\r\nRule2When=battery_capacity<=30\r\n"
               "Rule2MinMinutes=5\r\n";
    }
    void SetUp() override
    {
        model.SetOutputPriority(kUtilityFirst);
        capacity(40);
        CoreRig::SetUp();
        QObject::connect(core.get(), &CoreApp::eventOccurred, [this](const CoreEvent& event) {
            if (event.Kind == CoreEventKind::RuleSwitched)
                switches.push_back(event.Rule + " " + event.Switch);
        });
        connect();
        second();
    }
    void capacity(int percent) { model.SetMainField(11, (percent < 100 ? "0" : "") + std::to_string(percent)); }
    [[nodiscard]] long count(const std::string& line) const
    {
        const auto all = messages();
        return std::count(all.begin(), all.end(), line);
    }
    // Seconds until the unit's output priority is `code`; how many it took, or -1.
    int secondsUntilPriority(int code, int limit)
    {
        for (int elapsed = 1; elapsed <= limit; ++elapsed) {
            second();
            if (model.OutputPriority() == code)
                return elapsed;
        }
        return -1;
    }
    void seconds(int count)
    {
        for (int i = 0; i < count; ++i)
            second();
    }

    std::vector<std::string> switches; // each rule's switch as its event said it
};

} // namespace

TEST_F(SwitchingRules, EachCrossingSwitchesOnceAndNeverWithinTheMinimumTime)
{
    EXPECT_TRUE(memoHas("Rules: 2 rules in force.")) << ::testing::PrintToString(messages());
    seconds(30); // between the thresholds: nothing
    EXPECT_TRUE(switches.empty());

    capacity(55);
    ASSERT_GE(secondsUntilPriority(kSbu, 5), 1) << ::testing::PrintToString(messages());
    EXPECT_EQ(count("Rule 1 (Battery full): SBU source priority asked."), 1);
    EXPECT_EQ(count("SBU source priority successfully set."), 1);

    // A reading that wavers within the hysteresis (never below 45 %) is no second crossing.
    for (const int percent : {48, 52, 46, 51, 47}) {
        capacity(percent);
        seconds(20);
    }
    EXPECT_EQ(switches, std::vector<std::string>{"Battery full output_priority:sbu"});

    // Drained 100 s after the switch: held until five minutes have passed since it.
    capacity(25);
    const int waited = secondsUntilPriority(kUtilityFirst, 600);
    EXPECT_GE(waited, 300 - 5 * 20 - 2) << "switched back within the minimum time";
    EXPECT_LE(waited, 300 - 5 * 20 + 5);
    EXPECT_EQ(count("Rule 2 (Battery low): Utility source priority asked."), 1);
    seconds(600);
    EXPECT_EQ(switches.size(), 2u);
}

TEST_F(SwitchingRules, AHandChangeStandsUntilTheConditionChangesAgain)
{
    capacity(55);
    ASSERT_GE(secondsUntilPriority(kSbu, 5), 1);

    // The owner wants the utility now, with the battery still full: no rule undoes it.
    core->SetOutputPriority(OutputPriority::UtilityFirst);
    ASSERT_GE(secondsUntilPriority(kUtilityFirst, 5), 1);
    seconds(900);
    EXPECT_EQ(model.OutputPriority(), kUtilityFirst);

    // The battery drains (the utility is in force already: nothing to switch) and charges
    // again: that crossing is the rule's again.
    capacity(25);
    seconds(30);
    capacity(60);
    ASSERT_GE(secondsUntilPriority(kSbu, 5), 1) << ::testing::PrintToString(messages());
    EXPECT_EQ(switches, (std::vector<std::string>{"Battery full output_priority:sbu", "Battery full output_priority:sbu"}));
}

namespace {

// Grid charging at night only: a window across midnight and one for the day.
class WindowRules : public testsupport::CoreRig {
protected:
    std::string settings() const override
    {
        return "MeasTime=0\r\nUpdateLog=0\r\n[Rules]\r\nEnabled=1\r\n"
               "Rule1Name=Cheap night\r\nRule1Set=charger_priority:solar_and_utility\r\nRule1From=22:00\r\n"
               "Rule1To=06:00\r\nRule1MinMinutes=0\r\n"
               "Rule2Name=Day\r\nRule2Set=charger_priority:only_solar\r\nRule2From=06:00\r\nRule2To=22:00\r\n"
               "Rule2MinMinutes=0\r\n";
    }
    QDateTime start() const override { return QDateTime(QDate(2026, 6, 5), QTime(21, 59, 0)); }

    [[nodiscard]] long sentCount(const std::string& command) const
    {
        const auto commands = model.ReceivedCommands();
        return std::count(commands.begin(), commands.end(), command);
    }
    // Seconds of the running program until the clock reads `time` of the next such moment.
    void runUntil(const QDateTime& when)
    {
        while (clock.now() < when)
            second();
    }
};

} // namespace

TEST_F(WindowRules, AWindowAcrossMidnightSwitchesAtItsStartAndTheDayRuleAtItsEnd)
{
    connect();
    runUntil(QDateTime(QDate(2026, 6, 5), QTime(21, 59, 50)));
    const long dayBefore = sentCount("PCP03"); // the day rule, if only solar was not in force
    EXPECT_EQ(sentCount("PCP02"), 0);

    runUntil(QDateTime(QDate(2026, 6, 5), QTime(22, 0, 5)));
    EXPECT_EQ(sentCount("PCP02"), 1) << ::testing::PrintToString(messages());
    EXPECT_EQ(core->State().Rated->ChargerSource, ChargerPriority::SolarAndUtility);

    // Across midnight the window stays open: nothing more.
    runUntil(QDateTime(QDate(2026, 6, 6), QTime(0, 1, 0)));
    EXPECT_EQ(sentCount("PCP02"), 1);
    EXPECT_EQ(sentCount("PCP03"), dayBefore);

    // The night's end: the day rule.
    clock.set(QDateTime(QDate(2026, 6, 6), QTime(5, 59, 30)));
    runUntil(QDateTime(QDate(2026, 6, 6), QTime(6, 0, 5)));
    EXPECT_EQ(sentCount("PCP03"), dayBefore + 1) << ::testing::PrintToString(messages());
    EXPECT_EQ(core->State().Rated->ChargerSource, ChargerPriority::OnlySolar);
    EXPECT_EQ(sentCount("PCP02"), 1);
}

namespace {

class RulesFromTheFile : public testsupport::CoreRig {
protected:
    std::string settings() const override
    {
        return "[Rules]\r\nEnabled=1\r\n"
               "Rule1Name=Typo\r\nRule1Set=output_priority:sbx\r\nRule1When=battery_capacity>=50\r\n"
               "Rule2Name=Low\r\nRule2Set=output_priority:utility_first\r\nRule2When=battery_capacity<=30\r\n";
    }
};

} // namespace

// A rule the file holds that cannot run is named with the reason and ignored; the others run,
// and the file keeps the rule as written for its owner to mend.
TEST_F(RulesFromTheFile, ARuleThatCannotRunIsSaidAndIgnored)
{
    const auto all = messages();
    const auto ignored = std::find_if(all.begin(), all.end(), [](const std::string& line) {
        return line.starts_with("Rule 1 (Typo): ") && line.ends_with(" The rule is ignored.");
    });
    ASSERT_NE(ignored, all.end()) << ::testing::PrintToString(all);
    EXPECT_NE(ignored->find("sbx"), std::string::npos) << *ignored;
    EXPECT_TRUE(memoHas("Rules: 1 rule in force.")) << ::testing::PrintToString(all);
    EXPECT_EQ(core->ForTests().LiveDati().Rules.Rules.at(0).Set, "output_priority:sbx");
}
