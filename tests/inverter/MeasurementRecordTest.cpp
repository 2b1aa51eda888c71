/*
 * Checks MeasurementRecord by itself, with no port: the fresh state, the conversion from reply
 * slots to display values, line presence from the AC voltage, the line-transition counter and the
 * poll timing. Each simulated poll calls TakeLinePresenceFromReading before UpdateLineTransition,
 * because the counter steps from the flags that the presence call has just set. A rejected poll
 * calls only UpdateLineTransition, which repeats the step with unchanged flags.
 */
#include "inverter/MeasurementRecord.h"
#include "inverter/FlowTexts.h" // the texts a fresh record shows
#include "inverter/pi30/MainValuesReply.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorvane;

TEST(MeasurementRecord, StartsAsTheWindowCreatesIt)
{
    const MeasurementRecord record;
    const ReplySlots fresh = FreshReplySlots();
    for (int slot = 0; slot < kReplySlotCount; ++slot)
        EXPECT_EQ(fresh[static_cast<size_t>(slot)], slot < 30 ? "00" : "") << slot;
    EXPECT_TRUE(record.LinePresent);
    EXPECT_TRUE(record.LinePresentPrev);
    EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "--");
    EXPECT_EQ(record.AcVoltage, "");
}

TEST(MeasurementRecord, DisplayVariablesComeFromTheirFieldsWithoutLeadingZeros)
{
    MeasurementRecord record;
    const std::vector<std::string> fields = {
        "000.0", "00.0", "230.0", "49.9", "0161", "0119", "003", "460", "57.50", "012", "100",
        "0069", "0014", "103.8", "57.45", "00000", "00110110",
    };
    ReplySlots replyFields = FreshReplySlots();
    for (size_t i = 0; i < fields.size(); ++i)
        replyFields[i + 1] = fields[i];
    TakeLiveValuesFromSlots(replyFields, record);
    // The text as the unit sent it, stripped; the number it stands for.
    const struct {
        const ReportedValue& variable;
        const char* text;
        double value;
    } cases[] = {
        {record.AcVoltage, ".0", 0.0},           {record.AcFrequency, ".0", 0.0},
        {record.PvInputVoltage, "103.8", 103.8}, {record.PvInputCurrent, "14", 14.0},
        {record.BatteryVoltage, "57.50", 57.5},  {record.BatteryCapacity, "100", 100.0},
        {record.ChargingCurrent, "12", 12.0},    {record.DischargeCurrent, "0", 0.0},
        {record.OutputFrequency, "49.9", 49.9},  {record.OutputVoltage, "230.0", 230.0},
        {record.OutputApparentPower, "161", 161.0}, {record.OutputActivePower, "119", 119.0},
        {record.LoadPercent, "3", 3.0},          {record.HeatSinkTemperature, "69", 69.0},
        {record.BusVoltage, "460", 460.0},       {record.SccBatteryVoltage, "57.45", 57.45},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.variable.Text(), c.text);
        EXPECT_DOUBLE_EQ(c.variable.Value(), c.value) << c.text;
        EXPECT_TRUE(c.variable.Reported()) << c.text;
    }
    EXPECT_FALSE(MeasurementRecord().AcVoltage.Reported()); // nothing until a reading came
}

TEST(MeasurementRecord, LineIsPresentAboveOneHundredVolts)
{
    const struct {
        const char* acVoltage;
        bool present;
    } cases[] = {{"100.0", false}, {"100.1", true}, {".0", false}, {"230.0", true}, {"", false}, {"1.2.3", false}};
    for (const auto& c : cases) {
        MeasurementRecord record;
        record.AcVoltage = c.acVoltage;
        record.TakeLinePresenceFromReading();
        EXPECT_EQ(record.LinePresent, c.present) << c.acVoltage;
        // Taking presence from a reading changes only LinePresent; the previous flag keeps its
        // fresh value of true.
        EXPECT_TRUE(record.LinePresentPrev);
    }
}

// Worked case: with threshold -1 and polls 0,0,0,1,1,1 the counter goes -1, -2, -3. Since -3
// reached the threshold, the return counts up 1, 2, 3 and LastAbsenceCount keeps -3. With
// threshold -5, an absence of -2 falls short, so the counter shows 1 on the return and then 0.
TEST(MeasurementRecord, LineTransitionCounter)
{
    // Each case is a run of polls: the line seen (1) or not (0) at each valid poll, and the
    // counter after each.
    const struct {
        const char* name;
        int threshold;
        std::vector<int> lineSeen;
        std::vector<int> transitions;
        int lastAbsence;
    } cases[] = {
        {"first poll finds no line", -5, {0}, {-1}, 0},
        {"line stays", -5, {1, 1, 1}, {0, 0, 0}, 0},
        {"absence reaching the threshold counts up after the return", -1, {0, 0, 0, 1, 1, 1}, {-1, -2, -3, 1, 2, 3}, -3},
        {"short absence falls back to zero", -5, {0, 0, 1, 1, 1}, {-1, -2, 1, 0, 0}, 0},
        {"absence exactly at the threshold counts", -2, {0, 0, 1, 1}, {-1, -2, 1, 2}, -2},
        {"absence one short of the threshold does not", -3, {0, 0, 1, 1}, {-1, -2, 1, 0}, 0},
    };
    for (const auto& c : cases) {
        MeasurementRecord record;
        for (size_t poll = 0; poll < c.lineSeen.size(); ++poll) {
            record.AcVoltage = c.lineSeen[poll] ? "230.0" : "0";
            record.TakeLinePresenceFromReading();
            // The threshold is a negative count; an absence must reach it for the counting up
            // after the line returns.
            record.UpdateLineTransition(c.threshold);
            EXPECT_EQ(record.LineTransition, c.transitions[poll]) << c.name << ", poll " << poll + 1;
        }
        EXPECT_EQ(record.LastAbsenceCount, c.lastAbsence) << c.name;
    }
}

TEST(MeasurementRecord, ARejectedPollRepeatsTheStepOfTheLastValidOne)
{
    MeasurementRecord record;
    record.AcVoltage = "0";
    record.TakeLinePresenceFromReading();
    record.UpdateLineTransition(-1); // -1
    record.TakeLinePresenceFromReading();
    record.UpdateLineTransition(-1); // -2, both flags clear now
    record.UpdateLineTransition(-1); // a rejected poll: flags unchanged, one more down
    EXPECT_EQ(record.LineTransition, -3);
    EXPECT_EQ(record.LastAbsenceCount, -3);
}

TEST(MeasurementRecord, AbsenceThresholdFollowsTheMeasuringInterval)
{
    // Interval indexes 0 to 2 need five absent polls before a return counts up; indexes 3 to 7
    // need one.
    const int expected[] = {-5, -5, -5, -1, -1, -1, -1, -1};
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(MeasurementRecord::AbsenceThreshold(index), expected[index]) << index;
}

TEST(MeasurementRecord, PollTimingCountsTheElapsedTimeToTheMillisecond)
{
    // A fixed base time keeps every case reproducible.
    const QDateTime base(QDate(2026, 3, 21), QTime(14, 5, 9));
    const struct {
        const char* name;
        QDateTime previous;
        QDateTime now;
        double seconds;
    } cases[] = {
        {"1.9 s gives 1.9 s", base, base.addMSecs(1900), 1.9},
        {"1.757 s gives 1.757 s", base, base.addMSecs(1757), 1.757},
        {"one hour", base, base.addSecs(3600), 3600.0},
        {"across midnight: the real 4 s, not almost a day",
         QDateTime(QDate(2026, 3, 21), QTime(23, 59, 58)), QDateTime(QDate(2026, 3, 22), QTime(0, 0, 2)), 4.0},
        {"a clock set back gives no step", base, base.addSecs(-30), 0.0},
        {"no reading before", QDateTime(), base, 0.0},
    };
    for (const auto& c : cases) {
        MeasurementRecord record;
        record.PollTime = c.previous;
        record.UpdatePollTiming(c.now);
        EXPECT_EQ(record.PrevPollTime, c.previous) << c.name;
        EXPECT_EQ(record.PollTime, c.now) << c.name;
        EXPECT_DOUBLE_EQ(record.SecondsSincePrevPoll, c.seconds) << c.name;
    }
}
