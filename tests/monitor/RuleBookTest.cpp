// The rule book judged along a clock moved by hand in a zone with daylight saving: batteries
// that drain and charge, windows across midnight and on chosen days, the days clocks change.
#include "ScopedTimeZone.h"
#include "core/ManualClock.h"
#include "monitor/RuleBook.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

constexpr auto kCapacity = BatteryLevel::Quantity::Capacity;
constexpr auto kAbove = BatteryLevel::Side::Above;
constexpr auto kBelow = BatteryLevel::Side::Below;
constexpr std::array<bool, 7> kEveryDay = {true, true, true, true, true, true, true};
constexpr std::array<bool, 7> kFridays = {false, false, false, false, true, false, false};

SwitchRule named(const char* name, SwitchValue value, std::chrono::minutes gap)
{
    SwitchRule rule;
    rule.Name = name;
    rule.Value = value;
    rule.MinimumGap = gap;
    return rule;
}

SwitchRule capacity(const char* name, SwitchValue value, BatteryLevel::Side side, double threshold,
                    std::chrono::minutes gap = 10min)
{
    SwitchRule rule = named(name, value, gap);
    BatteryLevel level;
    level.Of = kCapacity;
    level.Is = side;
    level.Threshold = threshold;
    level.Hysteresis = 5;
    rule.Battery = level;
    return rule;
}

SwitchRule window(const char* name, SwitchValue value, QTime start, QTime end,
                  std::array<bool, 7> days = kEveryDay, std::chrono::minutes gap = 0min)
{
    SwitchRule rule = named(name, value, gap);
    TimeWindow times;
    times.Start = start;
    times.End = end;
    times.Days = days;
    rule.Window = times;
    return rule;
}

// The pair users ask for most: SBU while the battery is well charged, the utility when low.
std::vector<SwitchRule> sbuAbove50UtilityBelow30()
{
    return {capacity("Battery full", OutputPriority::SBU, kAbove, 50),
            capacity("Battery low", OutputPriority::UtilityFirst, kBelow, 30)};
}

const QTimeZone kBerlin("Europe/Berlin");

// One judgement of a script: the minute it comes at, the capacity read then (none: no
// current reading), the output priority set by hand just before (if any), and the switch
// expected ("" for none).
struct Step {
    int minute;
    std::optional<double> capacity;
    const char* expected;
    std::optional<OutputPriority> byHand = std::nullopt;
};

class RuleBookTest : public ::testing::Test {
protected:
    void make(std::vector<SwitchRule> rules) { book.emplace(std::move(rules)); }

    // Judges at the clock's time; the unit takes the switches, as the core would have it.
    std::vector<std::string> judge(std::optional<double> batteryCapacity = std::nullopt)
    {
        inputs.Now = clock.now();
        inputs.BatteryCapacity = batteryCapacity;
        std::vector<std::string> made;
        for (const RuleSwitch& change : book->Judge(inputs)) {
            EXPECT_EQ(change.Name, book->Rules()[change.Rule].Name);
            made.push_back(SwitchValueId(change.Value));
            if (const auto* output = std::get_if<OutputPriority>(&change.Value))
                inputs.OutputInForce = *output;
            else
                inputs.ChargerInForce = std::get<ChargerPriority>(change.Value);
        }
        return made;
    }

    // The switches made, joined: "" for none.
    std::string judgeOnce(std::optional<double> batteryCapacity = std::nullopt)
    {
        std::string joined;
        for (const std::string& made : judge(batteryCapacity))
            joined += (joined.empty() ? "" : " ") + made;
        return joined;
    }

    void play(const std::vector<Step>& script)
    {
        const QDateTime start = clock.now();
        for (const Step& step : script) {
            clock.set(start.addSecs(step.minute * 60));
            if (step.byHand)
                inputs.OutputInForce = step.byHand;
            EXPECT_EQ(judgeOnce(step.capacity), step.expected) << "at minute " << step.minute;
        }
    }

    testsupport::ScopedTimeZone zone{"Europe/Berlin"};
    ManualClock clock{QDateTime(QDate(2026, 6, 1), QTime(0, 0), kBerlin)};
    RuleInputs inputs;
    std::optional<RuleBook> book;
};

} // namespace

TEST_F(RuleBookTest, ABatteryThatDrainsAndChargesSwitchesOncePerCrossing)
{
    make(sbuAbove50UtilityBelow30());
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    play({
        {0, 40, ""},
        {15, 50, "output_priority:sbu"},
        {26, 46, "", OutputPriority::UtilityFirst}, // set by hand; within the hysteresis: still above
        {27, 52, ""},                                // so the rule does not fight the hand change
        {28, 50, "", OutputPriority::SBU},
        {30, 44, ""}, // below 45: no longer above
        {40, 30, "output_priority:utility_first"},
        {41, 34, ""},
        {42, 29, ""},
        {60, 36, ""}, // above 35: no longer below
        {70, 50, "output_priority:sbu"},
    });
}

TEST_F(RuleBookTest, AnEdgeWithinTheMinimumTimeActsOnceItHasPassed)
{
    make(sbuAbove50UtilityBelow30());
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    play({
        {0, 50, "output_priority:sbu"},
        {2, 25, ""}, // the low rule's edge, held: the full rule switched 2 minutes ago
        {9, 25, ""},
        {10, 25, "output_priority:utility_first"},
        {11, 25, ""},
        {12, 55, ""}, // the full rule's edge, held for the low rule's 10 minutes
        {22, 55, "output_priority:sbu"},
    });
}

TEST_F(RuleBookTest, AHeldEdgeIsDroppedWhenItsConditionEnds)
{
    make(sbuAbove50UtilityBelow30());
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    play({
        {0, 50, "output_priority:sbu"},
        {2, 25, ""},
        {5, 40, ""}, // no longer below 30 + 5
        {10, 40, ""},
        {15, 25, "output_priority:utility_first"}, // a new edge, after the minimum time: at once
        {16, 25, ""},
    });
}

TEST_F(RuleBookTest, AHandChangeWhileAnEdgeIsHeldCancelsIt)
{
    make(sbuAbove50UtilityBelow30());
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    play({
        {0, 50, "output_priority:sbu"},
        {2, 25, ""},
        {4, 25, "", OutputPriority::SolarFirst},
        {10, 25, ""},
        {30, 25, ""},
    });
}

TEST_F(RuleBookTest, ARuleNeverActsWhileItsConditionStaysTrue)
{
    // Already in force at the edge: nothing to do, and a hand change later is left alone.
    make(sbuAbove50UtilityBelow30());
    inputs.OutputInForce = OutputPriority::SBU;
    play({
        {0, 60, ""},
        {20, 60, "", OutputPriority::UtilityFirst},
        {40, 55, ""},
        {60, 44, ""},
        {80, 50, "output_priority:sbu"},
    });
}

TEST_F(RuleBookTest, TheFirstJudgementOfABookActsOnAConditionAlreadyTrue)
{
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    make(sbuAbove50UtilityBelow30());
    EXPECT_EQ(judgeOnce(70), "output_priority:sbu");
    EXPECT_EQ(judgeOnce(70), "");
    // Made again (the settings applied anew), the book acts once more; the minimum time of
    // the old book does not hold it.
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    make(sbuAbove50UtilityBelow30());
    EXPECT_EQ(judgeOnce(70), "output_priority:sbu");
}

TEST_F(RuleBookTest, WithoutACurrentReadingABatteryConditionKeepsItsState)
{
    make(sbuAbove50UtilityBelow30());
    inputs.OutputInForce = OutputPriority::SBU;
    play({
        {0, std::nullopt, ""}, // nothing known: nothing judged
        {5, 25, "output_priority:utility_first"},
        {6, std::nullopt, "", OutputPriority::SBU},
        {30, std::nullopt, ""},
        {31, 33, ""}, // still "below", within the hysteresis: no second edge
        {32, 29, ""},
    });
}

TEST_F(RuleBookTest, AnEdgeWhileTheValueInForceIsUnknownWaitsForIt)
{
    make(sbuAbove50UtilityBelow30());
    EXPECT_EQ(judgeOnce(60), "");
    EXPECT_EQ(judgeOnce(60), "");
    inputs.OutputInForce = OutputPriority::SolarFirst;
    EXPECT_EQ(judgeOnce(60), "output_priority:sbu");

    // Known to be the rule's value already: nothing to switch.
    make(sbuAbove50UtilityBelow30());
    inputs.OutputInForce.reset();
    EXPECT_EQ(judgeOnce(20), "");
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    EXPECT_EQ(judgeOnce(20), "");
}

TEST_F(RuleBookTest, TheMinimumTimeHoldsOnlyTheSettingThatWasSwitched)
{
    make({capacity("Full, output", OutputPriority::SBU, kAbove, 50),
          capacity("Full, charger", ChargerPriority::OnlySolar, kAbove, 50),
          capacity("Low, charger", ChargerPriority::UtilityFirst, kBelow, 30)});
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    inputs.ChargerInForce = ChargerPriority::UtilityFirst;
    EXPECT_EQ(judgeOnce(50), "output_priority:sbu charger_priority:only_solar");
    clock.advance(1min);
    EXPECT_EQ(judgeOnce(25), "");
    clock.advance(9min);
    EXPECT_EQ(judgeOnce(25), "charger_priority:utility_first");
}

TEST_F(RuleBookTest, TwoRulesOnOneSettingAtOnceTakeTurnsInTheirOrder)
{
    // Both conditions become true at the first judgement: the first rule switches, the second
    // waits for its minimum time, and then still finds its edge valid.
    SwitchRule night = window("Night", OutputPriority::UtilityFirst, QTime(0, 0), QTime(6, 0));
    night.MinimumGap = 10min;
    make({capacity("Battery full", OutputPriority::SBU, kAbove, 50), night});
    inputs.OutputInForce = OutputPriority::SolarFirst;
    play({
        {0, 60, "output_priority:sbu"},
        {9, 60, ""},
        {10, 60, "output_priority:utility_first"},
        {30, 60, ""},
    });
}

TEST_F(RuleBookTest, TheSbuAndUtilityPairThroughADay)
{
    // The capacity in tenths of a percent each minute: drained through the night, charged by
    // the sun in the morning, drained slowly in the afternoon; a reading wavers by 2 % either
    // way, less than the hysteresis.
    const auto capacityAt = [](int minute) {
        int tenths = 0;
        if (minute < 300)
            tenths = 550 - minute; // 55 % down to 25 %
        else if (minute < 480)
            tenths = 250;
        else if (minute < 780)
            tenths = 250 + 2 * (minute - 480); // up to 85 %
        else
            tenths = 850 - (minute - 780) / 2; // down to 52 %
        return tenths / 10.0 + (minute % 2 == 0 ? 2 : -2);
    };
    make(sbuAbove50UtilityBelow30());
    inputs.OutputInForce = OutputPriority::UtilityFirst;
    const QDateTime midnight = clock.now();
    std::vector<std::string> switches;
    for (int minute = 0; minute < 24 * 60; ++minute) {
        clock.set(midnight.addSecs(minute * 60));
        for (const std::string& made : judge(capacityAt(minute)))
            switches.push_back(clock.now().time().toString("HH:mm").toStdString() + " " + made);
    }
    const std::vector<std::string> expected = {
        "00:00 output_priority:sbu",           // full already at the first reading
        "03:51 output_priority:utility_first", // 55 - 23.1 - 2 = 29.9
        "09:56 output_priority:sbu",           // 25 + 23.2 + 2 = 50.2
    };
    EXPECT_EQ(switches, expected);
}

TEST_F(RuleBookTest, AWindowHoldsTheTimesOfTheDaysItStartsOn)
{
    const QTime night(22, 0);
    const QTime morning(6, 0);
    const struct {
        QTime start;
        QTime end;
        std::array<bool, 7> days;
        QDateTime at; // 5 June 2026 is a Friday
        bool inside;
    } cases[] = {
        {night, morning, kFridays, QDateTime(QDate(2026, 6, 5), QTime(22, 0), kBerlin), true},
        {night, morning, kFridays, QDateTime(QDate(2026, 6, 5), QTime(21, 59, 59), kBerlin), false},
        {night, morning, kFridays, QDateTime(QDate(2026, 6, 6), QTime(3, 0), kBerlin), true},
        {night, morning, kFridays, QDateTime(QDate(2026, 6, 6), QTime(6, 0), kBerlin), false},
        {night, morning, kFridays, QDateTime(QDate(2026, 6, 5), QTime(3, 0), kBerlin), false}, // Thursday's night
        {night, morning, kFridays, QDateTime(QDate(2026, 6, 6), QTime(23, 0), kBerlin), false},
        {morning, night, kFridays, QDateTime(QDate(2026, 6, 5), QTime(12, 0), kBerlin), true},
        {morning, night, kFridays, QDateTime(QDate(2026, 6, 5), QTime(22, 0), kBerlin), false},
        {morning, night, kFridays, QDateTime(QDate(2026, 6, 6), QTime(12, 0), kBerlin), false},
        {night, morning, kEveryDay, QDateTime(QDate(2026, 6, 8), QTime(0, 0), kBerlin), true}, // Sunday's night
        {QTime(0, 0), QTime(0, 1), kEveryDay, QDateTime(QDate(2026, 6, 8), QTime(0, 0, 59), kBerlin), true},
    };
    for (const auto& c : cases) {
        make({window("Night", ChargerPriority::UtilityFirst, c.start, c.end, c.days)});
        inputs.ChargerInForce = ChargerPriority::OnlySolar;
        clock.set(c.at);
        EXPECT_EQ(judgeOnce(), c.inside ? "charger_priority:utility_first" : "")
            << c.at.toString(Qt::ISODate).toStdString() << " in " << c.start.toString().toStdString() << "-"
            << c.end.toString().toStdString();
    }
}

TEST_F(RuleBookTest, WindowsSwitchAsTheyComeThroughTheWeek)
{
    make({window("Friday night", ChargerPriority::UtilityFirst, QTime(22, 0), QTime(6, 0), kFridays),
          window("Daytime", ChargerPriority::OnlySolar, QTime(6, 0), QTime(22, 0))});
    inputs.ChargerInForce = ChargerPriority::OnlySolar;
    clock.set(QDateTime(QDate(2026, 6, 4), QTime(12, 0), kBerlin)); // a Thursday
    const QDateTime end(QDate(2026, 6, 7), QTime(12, 0), kBerlin);
    std::vector<std::string> switches;
    for (; clock.now() < end; clock.advance(1min)) {
        for (const std::string& made : judge())
            switches.push_back(clock.now().toString("ddd HH:mm").toStdString() + " " + made);
    }
    const std::vector<std::string> expected = {"Fri 22:00 charger_priority:utility_first",
                                               "Sat 06:00 charger_priority:only_solar"};
    EXPECT_EQ(switches, expected);
}

TEST_F(RuleBookTest, OnTheDaysClocksChangeAWindowIsEnteredOncePerDay)
{
    const struct {
        const char* name;
        QDate day;
        QTime start;
        QTime end;
        std::vector<std::string> expected;
    } cases[] = {
        // Judged each minute from 22:00 the evening before to 06:00.
        // 02:00 becomes 03:00: a window starting in the skipped hour starts right after it; one
        // wholly inside it does not come.
        {"forward, into the skipped hour", QDate(2026, 3, 29), QTime(2, 30), QTime(4, 0), {"03:00 +2"}},
        {"forward, wholly skipped", QDate(2026, 3, 29), QTime(2, 15), QTime(2, 45), {}},
        {"forward, before it", QDate(2026, 3, 29), QTime(1, 30), QTime(2, 30), {"01:30 +1"}},
        // 03:00 becomes 02:00 again: the repeated hour does not enter the window a second time.
        {"back, in the repeated hour", QDate(2026, 10, 25), QTime(2, 15), QTime(2, 45), {"02:15 +2"}},
        {"back, across it", QDate(2026, 10, 25), QTime(1, 30), QTime(2, 30), {"01:30 +2"}},
        {"back, from the evening before", QDate(2026, 10, 25), QTime(23, 0), QTime(2, 30), {"23:00 +2"}},
    };
    for (const auto& c : cases) {
        make({window("Night", ChargerPriority::UtilityFirst, c.start, c.end)});
        inputs.ChargerInForce = ChargerPriority::OnlySolar;
        clock.set(QDateTime(c.day, QTime(0, 0), kBerlin).addSecs(-2 * 3600));
        const QDateTime end(c.day, QTime(6, 0), kBerlin);
        std::vector<std::string> switches;
        for (; clock.now() < end; clock.advance(1min)) {
            if (!judge().empty()) {
                const QDateTime now = clock.now();
                switches.push_back(now.toString("HH:mm").toStdString() + " +"
                                   + std::to_string(now.offsetFromUtc() / 3600));
            }
            // Set back by hand each time, so every entry the window makes would show.
            inputs.ChargerInForce = ChargerPriority::OnlySolar;
        }
        EXPECT_EQ(switches, c.expected) << c.name;
    }
}
