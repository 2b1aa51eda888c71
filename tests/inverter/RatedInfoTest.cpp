// The rated information and the charging-current lists, as real units send them.
#include "CapturedReplies.h"

#include "inverter/RatedInfo.h"
#include "inverter/pi30/FrameReader.h"
#include "inverter/SettingCheck.h"
#include "inverter/pi30/Replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace quorvane;
using namespace quorvane::captures;

namespace {

// A 48 V unit as most send it: 25 fields, re-discharge 54.0.
const std::string kTypical = "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 46.0 42.0 56.4 54.0 2 02 060 0 2 3 1 01 0 0 54.0 0 1";

// The RatedInfo kTypical decodes to: fields 8 to 12 as the five voltages, field 13's 2 as User,
// field 14's 02 as 2, field 15's 060 as 60, field 17's 2 as SBU, field 18's 3 as OnlySolar, and
// field 23's 54.0 as the re-discharge voltage.
RatedInfo typical()
{
    return RatedInfo{48.0, 46.0, 42.0, 56.4, 54.0, BatteryType::User, 2, 60,
                     OutputPriority::SBU, ChargerPriority::OnlySolar, 54.0};
}

// The payload with field `field` (1-based) replaced, or cut before it when `text` is null.
std::string withField(int field, const char* text)
{
    // Splits kTypical on whitespace into its 25 fields, so field N sits at index N-1.
    std::vector<std::string> fields;
    std::istringstream words(kTypical);
    for (std::string word; words >> word;)
        fields.push_back(word);
    // A null text drops `field` and every field after it, so withField(23, nullptr) leaves fields
    // 1 to 22; `field` must lie from 1 to 25.
    if (text == nullptr)
        fields.resize(static_cast<size_t>(field - 1));
    else
        fields[static_cast<size_t>(field - 1)] = text;
    std::string payload;
    // Rejoins the fields with single blanks and no blank before the first or after the last.
    for (const auto& word : fields)
        payload += (payload.empty() ? "" : " ") + word;
    return payload;
}

// typical() with one member altered by `change`, the reading a case expects when one field differs
// from kTypical.
RatedInfo changed(void (*change)(RatedInfo&))
{
    RatedInfo info = typical();
    change(info);
    return info;
}

// The payloads of the captured replies to `command`: through the frame reader where the CRC
// is known, as transcribed where it is not.
std::vector<std::pair<int, std::string>> capturedPayloads(const std::string& command)
{
    std::vector<std::pair<int, std::string>> payloads;
    // Captures without a known CRC are taken in too; they have no frame to find, so their payload
    // is used as transcribed.
    for (const Capture& capture : LoadCaptures(WithoutCrcToo)) {
        if (capture.command != command)
            continue;
        if (!capture.crcKnown) {
            payloads.emplace_back(capture.line, PayloadOf(capture));
            continue;
        }
        // A capture with a known CRC must yield a frame; one that does not fails the test, but the
        // loop goes on and that payload is left out.
        const auto frame = FindReplyFrame(capture.reply);
        EXPECT_TRUE(frame) << "line " << capture.line;
        if (frame)
            payloads.emplace_back(capture.line, std::string(frame->payload));
    }
    return payloads;
}

} // namespace

// Fields 1 to 12 must all read as numbers or the whole reply is rejected; from field 13 on, a
// field that does not read, or that a short reply lacks, only leaves its own member unset.
TEST(RatedInfo, FieldsOneToTwelveDecideTheRestMayBeUnknown)
{
    // The battery type keeps a number no named type has (09 becomes BatteryType{9}), while an
    // output priority 3 or a charger priority 4 is unset; a current with decimals such as 60.5 is
    // unset, and a re-discharge of 00.0 is kept as 0.0.
    const struct {
        const char* name;
        std::string payload;
        std::optional<RatedInfo> expected;
    } cases[] = {
        {"typical", kTypical, typical()},
        {"old firmware: no re-discharge", withField(23, nullptr), changed([](RatedInfo& i) { i.RedischargeV.reset(); })},
        {"only the twelve fields", withField(13, nullptr), RatedInfo{48.0, 46.0, 42.0, 56.4, 54.0, {}, {}, {}, {}, {}, {}}},
        {"eleven fields", withField(12, nullptr), std::nullopt},
        {"'-' for a voltage", withField(10, "-"), std::nullopt},
        {"a letter in the battery rating", withField(8, "4B.0"), std::nullopt},
        {"'-' for the utility current", withField(14, "-"), changed([](RatedInfo& i) { i.MaxUtilityChargingA.reset(); })},
        {"a current with decimals", withField(15, "60.5"), changed([](RatedInfo& i) { i.MaxChargingA.reset(); })},
        {"'-' for the battery type", withField(13, "-"), changed([](RatedInfo& i) { i.Battery.reset(); })},
        {"a unit's own battery type", withField(13, "09"), changed([](RatedInfo& i) { i.Battery = BatteryType{9}; })},
        {"an output priority no unit has", withField(17, "3"), changed([](RatedInfo& i) { i.OutputSource.reset(); })},
        {"a charger priority no unit has", withField(18, "4"), changed([](RatedInfo& i) { i.ChargerSource.reset(); })},
        {"re-discharge when full", withField(23, "00.0"), changed([](RatedInfo& i) { i.RedischargeV = 0.0; })},
        {"'-' for the re-discharge", withField(23, "-"), changed([](RatedInfo& i) { i.RedischargeV.reset(); })},
        {"a refusal", "NAK", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeRatedInfo(c.payload), c.expected) << c.name;
}

// Each expected reading is tied to a payload that must appear word for word among the QPIRI
// captures. The last one has 28 fields and a three-digit 002 in field 14, read as 2.
TEST(RatedInfo, CapturedRepliesReadAsTheirUnitsAreSet)
{
    const struct {
        const char* payload; // as captured
        RatedInfo expected;
    } cases[] = {
        {"230.0 13.0 230.0 50.0 13.0 3000 2400 24.0 23.0 21.0 28.2 27.0 0 30 50 0 2 1 - 01 1 0 26.0 0 0",
         {24.0, 23.0, 21.0, 28.2, 27.0, BatteryType::Agm, 30, 50, OutputPriority::SBU, ChargerPriority::SolarFirst, 26.0}},
        {"230.0 23.9 230.0 50.0 23.9 5500 5500 48.0 49.0 48.0 57.9 57.9 2 02 060 1 2 3 1 01 0 0 00.0 0 1",
         {48.0, 49.0, 48.0, 57.9, 57.9, BatteryType::User, 2, 60, OutputPriority::SBU, ChargerPriority::OnlySolar, 0.0}},
        {"230.0 21.7 230.0 50.0 21.7 5000 5000 48.0 47.0 46.5 57.6 57.6 9 30 080 0 1 2 1 01 0 0 52.0 0 1",
         {48.0, 47.0, 46.5, 57.6, 57.6, BatteryType{9}, 30, 80, OutputPriority::SolarFirst, ChargerPriority::SolarAndUtility, 52.0}},
        {"230.0 10.0 230.0 50.0 10.0 2300 2300 12.0 12.8 11.0 14.2 13.6 2 20 100 0 2 2 1 01 0 0 13.3 0 1",
         {12.0, 12.8, 11.0, 14.2, 13.6, BatteryType::User, 20, 100, OutputPriority::SBU, ChargerPriority::SolarAndUtility, 13.3}},
        {"230.0 18.2 230.0 50.0 18.2 4200 4200 24.0 23.5 23.1 29.0 27.7 3 002 080 1 1 2 1 01 0 0 27.0 0 1 23.5 12 22.0",
         {24.0, 23.5, 23.1, 29.0, 27.7, BatteryType{3}, 2, 80, OutputPriority::SolarFirst, ChargerPriority::SolarAndUtility, 27.0}},
    };
    const auto captured = capturedPayloads("QPIRI");
    for (const auto& c : cases) {
        const bool found = std::any_of(captured.begin(), captured.end(), [&](const auto& p) { return p.second == c.payload; });
        EXPECT_TRUE(found) << "not among the captures: " << c.payload;
        EXPECT_EQ(DecodeRatedInfo(c.payload), c.expected) << c.payload;
    }
}

// Every QPIRI capture must decode, rate its battery at 12, 24 or 48 V, carry both currents and a
// battery type, and have a float voltage no higher than bulk.
TEST(RatedInfo, EveryCapturedReplyIsReadAndItsVoltagesLieInTheRangesAllowed)
{
    const auto captured = capturedPayloads("QPIRI");
    for (const auto& [line, payload] : captured) {
        const auto info = DecodeRatedInfo(payload);
        ASSERT_TRUE(info) << "line " << line;
        EXPECT_TRUE(info->BatteryRatingV == 12.0 || info->BatteryRatingV == 24.0 || info->BatteryRatingV == 48.0)
            << "line " << line;
        EXPECT_TRUE(info->MaxChargingA && info->MaxUtilityChargingA && info->Battery) << "line " << line;
        EXPECT_LE(info->FloatV, info->BulkV) << "line " << line;
        const std::pair<ChargerSetting, std::optional<double>> voltages[] = {
            {ChargerSetting::RechargeVoltage, info->RechargeV}, {ChargerSetting::CutOffVoltage, info->CutOffV},
            {ChargerSetting::BulkVoltage, info->BulkV},         {ChargerSetting::FloatVoltage, info->FloatV},
            {ChargerSetting::RedischargeVoltage, info->RedischargeV},
        };
        // The settings real units are in are settings this program lets a person choose.
        for (const auto& [setting, volts] : voltages) {
            // The allowed range depends on the setting and the battery rating; a missing range or
            // an unset voltage stops the test.
            const auto range = AllowedVoltages(setting, info->BatteryRatingV);
            ASSERT_TRUE(range && volts) << "line " << line;
            // A re-discharge of 0.0 is exempt from the range check, since 0.0 is how a unit set to
            // re-discharge when full reads; every other voltage must lie from LowV to HighV.
            if (*volts != 0.0 || setting != ChargerSetting::RedischargeVoltage) {
                EXPECT_GE(*volts, range->LowV) << "line " << line << ", " << SettingName(setting);
                EXPECT_LE(*volts, range->HighV) << "line " << line << ", " << SettingName(setting);
            }
        }
    }
    // At least 25 captures, so the checks above cannot pass on an empty or thin list.
    EXPECT_GE(captured.size(), 25u);
}

// A list reads only when every field is a whole number: one trailing blank is allowed, but two
// blanks in a row make an empty field that, like a decimal, a '-' or NAK, rejects the whole list.
TEST(CurrentSteps, WholeNumbersOrNothing)
{
    const struct {
        const char* payload;
        std::optional<std::vector<int>> expected;
    } cases[] = {
        {"010 020 030", std::vector<int>{10, 20, 30}},
        {"002 010 ", std::vector<int>{2, 10}},
        {"5", std::vector<int>{5}},
        {"010 02.5", std::nullopt},
        {"010 -", std::nullopt},
        {"010  020", std::nullopt}, // an empty field between two blanks
        {"NAK", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeCurrentSteps(c.payload), c.expected) << c.payload;
}

TEST(CurrentSteps, CapturedListsAreRead)
{
    // The charging list is 10 to 120 in steps of 10, twelve values; the utility list is the same
    // with 2 in front, thirteen values.
    std::vector<int> tens;
    for (int step = 10; step <= 120; step += 10)
        tens.push_back(step);
    std::vector<int> utility = tens;
    utility.insert(utility.begin(), 2);
    const struct {
        const char* command;
        std::vector<int> expected;
    } cases[] = {{"QMCHGCR", tens}, {"QMUCHGCR", utility}};
    for (const auto& c : cases) {
        const auto captured = capturedPayloads(c.command);
        // A command with no captures would leave the inner loop checking nothing, so it fails here
        // instead.
        ASSERT_FALSE(captured.empty()) << c.command;
        for (const auto& [line, payload] : captured)
            EXPECT_EQ(DecodeCurrentSteps(payload), c.expected) << "line " << line;
    }
}
