// A whole day in a zone with daylight saving, on the day clocks go forward and on the day they
// go back: the daily timers fire once each, so do the rules' windows, the day changes once, and
// the day's energy counts the hours the day really had.
#include "CoreRig.h"
#include "ScopedTimeZone.h"

#include "core/LocaleFormats.h"

#include <algorithm>
#include <fstream>

using namespace quorvane;

namespace {

struct ZoneDay {
    const char* name;
    QDate day;
    int hours; // the length of that day in this zone
};

// In Europe/Rome clocks go from 02:00 to 03:00 on 28 March 2027 and from 03:00 back to 02:00
// on 31 October 2027; every switch time below lies in the skipped or the repeated hour.
const ZoneDay kZoneDays[] = {
    {"SpringForward", QDate(2027, 3, 28), 23},
    {"FallBack", QDate(2027, 10, 31), 25},
};

class DaylightSaving : public testsupport::CoreRig, public ::testing::WithParamInterface<ZoneDay> {
protected:
    std::string settings() const override
    {
        return "MeasTime=0\r\nUpdateLog=0\r\n[Timer]\r\n"
               "A=1\r\nTime A ON=02:15:00\r\nTime A OFF=02:50:00\r\n"
               "B=1\r\nTime B ON=02:30:00\r\nTime B OFF=02:45:00\r\n"
               // A rule's window that starts in the skipped or the repeated hour, and one after it.
               "[Rules]\r\nEnabled=1\r\n"
               "Rule1Name=Night\r\nRule1Set=charger_priority:solar_and_utility\r\nRule1From=02:30\r\nRule1To=03:30\r\n"
               "Rule1MinMinutes=0\r\n"
               "Rule2Name=Morning\r\nRule2Set=charger_priority:only_solar\r\nRule2From=03:30\r\nRule2To=04:00\r\n"
               "Rule2MinMinutes=0\r\n";
    }
    QDateTime start() const override { return QDateTime(GetParam().day, QTime(0, 0, 0)); }

    [[nodiscard]] long countOf(const std::string& message) const
    {
        const auto all = messages();
        return std::count(all.begin(), all.end(), message);
    }

    testsupport::ScopedTimeZone zone{"Europe/Rome"};
};

} // namespace

TEST_P(DaylightSaving, TimersAndRuleWindowsFireOnceTheDayChangesOnceEnergyCountsTheRealHours)
{
    const ZoneDay& zoneDay = GetParam();
    ASSERT_EQ(clock.now().time(), QTime(0, 0, 0));
    connect();
    core->ForTests().Tick().TimerTimer();
    // One poll a second; the memo is looked at before the day change empties it.
    const QDateTime lastSecond(zoneDay.day, QTime(23, 59, 59));
    while (clock.now() < lastSecond)
        second();
    EXPECT_EQ(countOf(" Timer ON "), 1);
    EXPECT_EQ(countOf(" Timer OFF "), 1);
    EXPECT_EQ(countOf(" Timer SOL/SBU ON ( set SOL )"), 1);
    EXPECT_EQ(countOf(" Timer SOL/SBU OFF ( set SBU )"), 1);
    // Each window switches once on these days (that the repeated hour enters none a second
    // time, with the setting changed in between, is RuleBookTest's).
    const auto commands = model.ReceivedCommands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PCP02"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PCP03"), 1);

    const std::string energyLogPath = core->ForTests().Logs().Tree().EnergyLogPath(); // the month of that day
    while (clock.now().date() == zoneDay.day)
        second();
    // One day change, one energy row for the day (the next day's current row may follow in
    // the same month): 14 A into a 57.50 V battery for every hour of the day.
    std::ifstream energyLog(energyLogPath);
    std::vector<std::string> rows;
    const std::string date = LocaleFormats("C").shortDate(zoneDay.day) + ",";
    for (std::string row; std::getline(energyLog, row);)
        if (row.starts_with(date))
            rows.push_back(row);
    ASSERT_EQ(rows.size(), 1u);
    const double expectedKwh = 14 * 57.50 * zoneDay.hours / 1000.0;
    const std::string solarField = rows[0].substr(rows[0].find(',') + 1);
    EXPECT_NEAR(std::stod(solarField), expectedKwh, expectedKwh * 0.001) << rows[0];
}

INSTANTIATE_TEST_SUITE_P(EuropeRome, DaylightSaving, ::testing::ValuesIn(kZoneDays),
                         [](const auto& info) { return std::string(info.param.name); });
