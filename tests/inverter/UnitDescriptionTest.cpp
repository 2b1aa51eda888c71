// What a unit tells of itself: model name, model number and firmware version, from real units'
// replies and through the queries against the simulator.
#include "CapturedReplies.h"
#include "QueryFixture.h"

#include "inverter/UnitDescription.h"
#include "inverter/pi30/Replies.h"

#include <map>

namespace quorvane {
namespace {

// Every captured QMN, QGMN and QVFW reply is decoded; one that fails is kept as '?', so it shows
// as a mismatch in the comparisons below instead of going missing.
TEST(UnitDescription, RealUnitsRepliesAreRead)
{
    std::map<std::string, std::vector<std::string>> decoded; // by command
    std::map<std::string, std::vector<std::string>> payloads;
    for (const captures::Capture& capture : captures::LoadCaptures()) {
        const std::string payload = captures::PayloadOf(capture);
        // Pushes to both maps under the same command, so decoded values and payloads line up index
        // for index.
        const auto keep = [&](const std::optional<std::string>& value) {
            decoded[capture.command].push_back(value.value_or("?"));
            payloads[capture.command].push_back(payload);
        };
        if (capture.command == "QMN")
            keep(DecodeModelName(payload));
        else if (capture.command == "QGMN")
            keep(DecodeModelNumber(payload));
        else if (capture.command == "QVFW")
            keep(DecodeFirmwareVersion(payload));
    }
    ASSERT_FALSE(payloads["QMN"].empty());
    // A model name decodes to exactly the payload it came in.
    EXPECT_EQ(decoded["QMN"], payloads["QMN"]); // the name as the unit sent it
    EXPECT_EQ(decoded["QGMN"], std::vector<std::string>{"044"});
    // The version is the number after VERFW:, as the rejection of a bare 00072.70 below shows.
    EXPECT_EQ(decoded["QVFW"], (std::vector<std::string>{"00072.70", "00046.05"}));
}

TEST(UnitDescription, WhatIsNoSuchReplyIsNotTaken)
{
    for (const char* payload : {"", "MODEL NAME", "MODEL\x01", "0123456789012345678901234567890123"})
        EXPECT_EQ(DecodeModelName(payload), std::nullopt) << payload;
    // A trailing blank after the three digits is rejected.
    for (const char* payload : {"", "NAK", "04A", "044 "})
        EXPECT_EQ(DecodeModelNumber(payload), std::nullopt) << payload;
    for (const char* payload : {"", "NAK", "00072.70", "VERFW:", "VERFW:...", "VERFW:0007A.70", "VERFW2:00072.70"})
        EXPECT_EQ(DecodeFirmwareVersion(payload), std::nullopt) << payload;
}

class UnitDescriptionQueries : public testsupport::QueryFixture {};

// With its defaults the simulator answers every query; a refusal yields Refused, and a framed
// reply holding only VERFW: counts as NoReply with an empty reading.
TEST_F(UnitDescriptionQueries, AnAnswerIsTakenARefusalOrAGarbledReplyIsNot)
{
    EXPECT_EQ(queries.QueryModelName().Reading, sim::InverterModel::kModelName);
    EXPECT_EQ(queries.QueryModelNumber().Reading, sim::InverterModel::kModelNumber);
    EXPECT_EQ(queries.QueryFirmwareVersion().Reading, "00072.70");

    model.SetRefused("QMN", true);
    EXPECT_EQ(queries.QueryModelName().Result, QueryOutcome::Refused);
    model.SetRawReply("QVFW", sim::InverterModel::FrameReply("VERFW:"));
    const auto garbled = queries.QueryFirmwareVersion();
    EXPECT_EQ(garbled.Result, QueryOutcome::NoReply);
    EXPECT_EQ(garbled.Reading, "");
}

} // namespace
} // namespace quorvane
