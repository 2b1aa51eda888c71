// The warning-status reply: which conditions a payload reports and how serious each is, the
// replies captured from real units, and the debounce that turns readings into events.
#include "CapturedReplies.h"
#include "inverter/pi30/FrameReader.h"
#include "inverter/WarningDebounce.h"
#include "inverter/WarningStatus.h"
#include "inverter/pi30/Replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

// Short aliases for the two severities keep the case tables below on one line each.
constexpr auto W = WarningSeverity::Warning;
constexpr auto F = WarningSeverity::Fault;

// A payload of `length` characters with these bits set.
std::string payloadWith(const std::vector<int>& bits, size_t length = 36)
{
    // The payload starts as all '0' and gets a '1' at each listed index, so payloadWith({2, 5}) is
    // "001001" followed by thirty '0' characters; an index at or past `length` makes at() throw
    // std::out_of_range instead of writing past the end.
    std::string payload(length, '0');
    for (const int bit : bits)
        payload.at(static_cast<size_t>(bit)) = '1';
    return payload;
}

// One expected decoded condition, in the same three parts that described() prints, so a table row
// and a decoded condition compare as equal strings.
struct Expected {
    int bit;
    const char* id;
    WarningSeverity severity;
};

// "bit id severity" for each condition, for messages that show the whole difference.
std::vector<std::string> described(const WarningStatus& status)
{
    // Lines keep the order of Conditions, so comparing two of these vectors also checks that
    // conditions come out in bit order, not just that the same ones are present.
    std::vector<std::string> lines;
    for (const WarningCondition& c : status.Conditions)
        lines.push_back(std::to_string(c.Bit) + ' ' + c.Id + ' ' + WarningSeverityText(c.Severity));
    return lines;
}

// The same format as the overload above, so a failed EXPECT_EQ shows the decoded and expected
// lists side by side as readable text.
std::vector<std::string> described(const std::vector<Expected>& expected)
{
    std::vector<std::string> lines;
    for (const Expected& e : expected)
        lines.push_back(std::to_string(e.bit) + ' ' + e.id + ' ' + WarningSeverityText(e.severity));
    return lines;
}

} // namespace

// The cases pin the severity rule: bit 1 (inverter_fault) turns bits 9, 10, 11 and 16 into faults,
// but leaves 12, 17 and 28 as warnings; bits without a name come out as "bit_N" warnings, and
// payloads of 32, 36, 40 and even 1 character are accepted.
TEST(WarningStatus, DecodesTheSetBitsWithTheirSeverity)
{
    const struct {
        const char* name;
        std::string payload;
        std::vector<Expected> conditions;
    } cases[] = {
        {"none, older 32-bit unit", payloadWith({}, 32), {}},
        {"none, 36-bit unit", payloadWith({}), {}},
        {"battery low", payloadWith({12}), {{12, "battery_low", W}}},
        {"a fault and a warning", payloadWith({2, 5}), {{2, "bus_over", F}, {5, "line_fail", W}}},
        {"over temperature, fan, battery high, overload alone are warnings", payloadWith({9, 10, 11, 16}),
         {{9, "over_temperature", W}, {10, "fan_locked", W}, {11, "battery_voltage_high", W}, {16, "overload", W}}},
        {"with the inverter fault bit they are faults", payloadWith({1, 9, 10, 11, 16}),
         {{1, "inverter_fault", F}, {9, "over_temperature", F}, {10, "fan_locked", F},
          {11, "battery_voltage_high", F}, {16, "overload", F}}},
        {"the inverter fault bit promotes only those four", payloadWith({1, 12, 17, 28}),
         {{1, "inverter_fault", F}, {12, "battery_low", W}, {17, "eeprom_fault", W}, {28, "mppt_overload_warning", W}}},
        {"the last bit of a 32-bit unit", payloadWith({31}, 32), {{31, "pv2_loss", W}}},
        {"reserved bits", payloadWith({0, 13, 15}), {{0, "bit_0", W}, {13, "bit_13", W}, {15, "bit_15", W}}},
        {"bits past the defined ones", payloadWith({32, 35}), {{32, "bit_32", W}, {35, "bit_35", W}}},
        {"a longer reply", payloadWith({24, 39}, 40), {{24, "battery_short", F}, {39, "bit_39", W}}},
        {"a single character", "1", {{0, "bit_0", W}}},
    };
    // ASSERT rather than EXPECT for the decode, since dereferencing an empty result on the next
    // line would crash; the case name tells which row failed.
    for (const auto& c : cases) {
        const auto status = DecodeWarningStatus(c.payload);
        ASSERT_TRUE(status) << c.name;
        EXPECT_EQ(described(*status), described(c.conditions)) << c.name;
    }
}

// Each of the 36 bits is decoded alone, so bit 1's promotion of other bits never applies here and
// each bit shows its own base severity.
TEST(WarningStatus, EachDefinedBitAloneHasItsSeverityAndItsOwnIdAndText)
{
    // The bits that are faults even without bit 1; every other bit, reserved ones included, must
    // decode as a warning.
    const std::set<int> faults = {1, 2, 3, 4, 7, 8, 18, 19, 20, 21, 22, 23, 24};
    std::set<std::string> ids, texts;
    for (int bit = 0; bit < 36; ++bit) {
        const auto status = DecodeWarningStatus(payloadWith({bit}));
        ASSERT_TRUE(status && status->Conditions.size() == 1) << bit;
        const WarningCondition& condition = status->Conditions.front();
        EXPECT_EQ(condition.Bit, bit);
        EXPECT_EQ(condition.Severity, faults.count(bit) != 0 ? F : W) << bit;
        // Ids may hold only lowercase letters, digits and '_', so "bit_13" and "battery_low" pass
        // while any upper case or space fails.
        EXPECT_TRUE(std::ranges::all_of(condition.Id, [](char c) { return std::islower(c) || std::isdigit(c) || c == '_'; }))
            << condition.Id;
        EXPECT_FALSE(condition.Text.empty()) << bit;
        ids.insert(condition.Id);
        texts.insert(condition.Text);
        // Find must return the address of the element inside Conditions, not a copy; bit + 1 is
        // never set here (for bit 35 it lies past the payload), so it must give nullptr.
        EXPECT_EQ(status->Find(bit), &condition);
        EXPECT_EQ(status->Find(bit + 1), nullptr);
    }
    // Collecting into sets catches two bits sharing an id or a text: 36 distinct entries only if
    // every bit is unique.
    EXPECT_EQ(ids.size(), 36u);
    EXPECT_EQ(texts.size(), 36u);
}

// Only '0' and '1' are accepted: empty, a NAK word, a space, a '2', a trailing CR and an embedded
// NUL must each make the decode fail.
TEST(WarningStatus, APayloadOfAnythingButZerosAndOnesIsRejected)
{
    for (const std::string& payload : std::vector<std::string>{"", "NAK", "0000 0000", "00000000000000000000000000000002",
                                      "0000000000000000000000000000000\r", std::string(35, '0') + '\0'})
        EXPECT_FALSE(DecodeWarningStatus(payload)) << '"' << payload << '"';
}

// The memo reads "<severity> <on|off>: <text>"; `hot` is the last condition of bits {1, 9}, over
// temperature promoted to a fault by bit 1, and a reserved bit's text is "bit 13".
TEST(WarningStatus, MemoTextsSaySeverityChangeAndCondition)
{
    const auto lowBattery = DecodeWarningStatus(payloadWith({12}))->Conditions.front();
    const auto hot = DecodeWarningStatus(payloadWith({1, 9}))->Conditions.back();
    const auto reserved = DecodeWarningStatus(payloadWith({13}))->Conditions.front();
    EXPECT_EQ(WarningMemoText(lowBattery, WarningChange::On), "Warning on: Battery low");
    EXPECT_EQ(WarningMemoText(lowBattery, WarningChange::Off), "Warning off: Battery low");
    EXPECT_EQ(WarningMemoText(hot, WarningChange::On), "Fault on: Over temperature");
    EXPECT_EQ(WarningMemoText(hot, WarningChange::Off), "Fault off: Over temperature");
    EXPECT_EQ(WarningMemoText(reserved, WarningChange::On), "Warning on: bit 13");
}

// Every QPIWS reply in the captures must have an entry in this table, so a newly captured payload
// fails with "no expectation" until its expected conditions are added here.
TEST(WarningStatus, EveryCapturedReplyIsRead)
{
    using namespace quorvane::captures;
    const std::map<std::string, std::vector<Expected>> expectedByPayload = {
        {"00000100000000001000000000000000", {{5, "line_fail", W}, {16, "overload", W}}},
        {"00000100000000000000000000000000", {{5, "line_fail", W}}},
        {"100000000000000000000000000000000000", {{0, "bit_0", W}}},
        {"000000000000000000000000000000000000", {}},
    };
    // Requiring at least four checked replies keeps the test from passing with nothing checked if
    // the captures lack QPIWS lines.
    int checked = 0;
    for (const Capture& capture : LoadCaptures()) {
        if (capture.command != "QPIWS")
            continue;
        // The capture holds the raw reply bytes; FindReplyFrame picks out the frame so only its
        // payload is decoded.
        const auto frame = FindReplyFrame(capture.reply);
        ASSERT_TRUE(frame) << "line " << capture.line;
        const std::string payload(frame->payload);
        const auto expected = expectedByPayload.find(payload);
        ASSERT_NE(expected, expectedByPayload.end()) << "line " << capture.line << ": no expectation for " << payload;
        const auto status = DecodeWarningStatus(payload);
        ASSERT_TRUE(status) << "line " << capture.line;
        EXPECT_EQ(described(*status), described(expected->second)) << "line " << capture.line;
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

namespace {

// One reading fed to the debounce and what must follow from it.
struct Step {
    std::vector<int> bits;               // set in this reading
    std::vector<std::string> events;     // the memo texts of what turned on, then of what turned off
    std::vector<std::string> activeIds;  // what counts as on afterwards
};

// On-events come before off-events, the order each Step lists them in.
std::vector<std::string> eventsOf(const WarningChanges& changes)
{
    std::vector<std::string> events;
    for (const WarningCondition& c : changes.TurnedOn)
        events.push_back(WarningMemoText(c, WarningChange::On));
    for (const WarningCondition& c : changes.TurnedOff)
        events.push_back(WarningMemoText(c, WarningChange::Off));
    return events;
}

std::vector<std::string> idsOf(const WarningStatus& status)
{
    std::vector<std::string> ids;
    for (const WarningCondition& c : status.Conditions)
        ids.push_back(c.Id);
    return ids;
}

// Each step's bits become a 36-character payload; after each Feed the events, Empty() and the ids
// active afterwards are checked, and messages name the scenario and the 1-based reading.
void run(WarningDebounce& debounce, const char* name, const std::vector<Step>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const WarningChanges changes = debounce.Feed(*DecodeWarningStatus(payloadWith(steps[i].bits)));
        EXPECT_EQ(eventsOf(changes), steps[i].events) << name << ", reading " << i + 1;
        EXPECT_EQ(changes.Empty(), steps[i].events.empty()) << name << ", reading " << i + 1;
        EXPECT_EQ(idsOf(debounce.Active()), steps[i].activeIds) << name << ", reading " << i + 1;
    }
}

} // namespace

// A condition turns on after two set readings in a row and off after two clear ones; in "clear
// once is not off", reading 3 is clear, reading 4 sets it again and restarts the count, so only
// readings 5 and 6 turn it off at 6. In the last case over_temperature stays on without a new
// event when bit 1 makes it a fault, and goes off as a fault.
TEST(WarningDebounce, AConditionCountsOnlyAfterTwoReadingsInARow)
{
    const std::string lowOn = "Warning on: Battery low", lowOff = "Warning off: Battery low";
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"set for one reading only", {{{12}, {}, {}}, {{}, {}, {}}, {{}, {}, {}}}},
        {"set on and off by turns", {{{12}, {}, {}}, {{}, {}, {}}, {{12}, {}, {}}, {{}, {}, {}}, {{12}, {}, {}}}},
        {"set for two readings fires once",
         {{{12}, {}, {}}, {{12}, {lowOn}, {"battery_low"}}, {{12}, {}, {"battery_low"}}, {{12}, {}, {"battery_low"}}}},
        {"clear once is not off",
         {{{12}, {}, {}}, {{12}, {lowOn}, {"battery_low"}}, {{}, {}, {"battery_low"}}, {{12}, {}, {"battery_low"}},
          {{}, {}, {"battery_low"}}, {{}, {lowOff}, {}}, {{}, {}, {}}}},
        {"two conditions overlapping",
         {{{5}, {}, {}},
          {{5, 12}, {"Warning on: Line fail"}, {"line_fail"}},
          {{12}, {lowOn}, {"line_fail", "battery_low"}},
          {{}, {"Warning off: Line fail"}, {"battery_low"}},
          {{}, {lowOff}, {}}}},
        {"a warning that becomes a fault is shown as one and goes off as one",
         {{{9}, {}, {}},
          {{9}, {"Warning on: Over temperature"}, {"over_temperature"}},
          {{1, 9}, {}, {"over_temperature"}},
          {{1, 9}, {"Fault on: Inverter fault"}, {"inverter_fault", "over_temperature"}},
          {{}, {}, {"inverter_fault", "over_temperature"}},
          {{}, {"Fault off: Inverter fault", "Fault off: Over temperature"}, {}}}},
    };
    // A fresh debounce for each case, so no streak carries over from the case before.
    for (const auto& c : cases) {
        WarningDebounce debounce;
        run(debounce, c.name, c.steps);
    }
}

// After two readings of {1, 9} both are on as faults; two readings of {9} alone then turn
// inverter_fault off while over_temperature stays active, now with warning severity.
TEST(WarningDebounce, AFaultTakesTheSeverityOfItsLatestReading)
{
    WarningDebounce debounce;
    run(debounce, "over temperature", {{{1, 9}, {}, {}}, {{1, 9}, {"Fault on: Inverter fault", "Fault on: Over temperature"}, {"inverter_fault", "over_temperature"}}});
    // These two feeds are not checked for events: the first is one clear reading of bit 1, the
    // second turns it off.
    debounce.Feed(*DecodeWarningStatus(payloadWith({9})));
    debounce.Feed(*DecodeWarningStatus(payloadWith({9})));
    ASSERT_EQ(idsOf(debounce.Active()), std::vector<std::string>{"over_temperature"});
    EXPECT_EQ(debounce.Active().Conditions.front().Severity, W);
}

// Reset clears the active list at once, and battery_low then needs two fresh readings to come on
// again, firing its on-event a second time.
TEST(WarningDebounce, ResetForgetsReadingsAndConditionsWithoutEvents)
{
    const std::string lowOn = "Warning on: Battery low";
    WarningDebounce debounce;
    run(debounce, "before the reset", {{{12}, {}, {}}, {{12}, {lowOn}, {"battery_low"}}});
    debounce.Reset();
    EXPECT_TRUE(debounce.Active().Conditions.empty());
    // The reading before the reset does not count towards the two after it.
    run(debounce, "after the reset", {{{12}, {}, {}}, {{12}, {lowOn}, {"battery_low"}}});

    // A single reading of bit 5 before Reset must not pair with the one after it, so the first
    // reading after Reset gives no event.
    debounce.Feed(*DecodeWarningStatus(payloadWith({5})));
    debounce.Reset();
    run(debounce, "a streak cut by the reset", {{{5}, {}, {}}, {{}, {}, {}}});
}
