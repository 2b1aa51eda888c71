/*
 * Tests the output-priority command, the rated-information query and the presence check on the
 * shared query fixture against the simulated unit. SetOutputPriority sends POP0n and, while no
 * valid ACK comes back, retries up to six attempts with a 20 ms pause between them, leaving
 * PopResult, Label51 and record.Flow.Priority behind. QueryRatedInfo takes the priority from rated
 * field 17 and fills the reply slots, and CheckInverter sends QID. The model is given faults,
 * refusals, stray bytes and raw replies, and the tests compare the memo lines, the recorded pauses
 * and the commands the model received.
 */
#include "QueryFixture.h"

#include "inverter/FlowTexts.h"
#include "inverter/pi30/Frame.h"

#include <optional>

using namespace quorvane;
using namespace std::chrono_literals;
using quorvane::sim::Fault;
using PriorityQueries = quorvane::testsupport::QueryFixture;

TEST_F(PriorityQueries, EachPrioritySucceedsAtTheFirstAttempt)
{
    // For each priority: the command the model must receive last, the code the model then holds,
    // the short text and the success line. One ACK gives "Command executed." followed by the
    // success line.
    const struct {
        OutputPriority priority;
        const char* command;
        int code;
        const char* shortText;
        const char* success;
    } cases[] = {
        {OutputPriority::UtilityFirst, "POP00", 0, "UTIL", "Utility source priority successfully set."},
        {OutputPriority::SolarFirst, "POP01", 1, "SOLAR", "Solar source priority successfully set."},
        {OutputPriority::SBU, "POP02", 2, "SBU", "SBU source priority successfully set."},
    };
    for (const auto& c : cases) {
        memo.Clear();
        queries.SetOutputPriority(c.priority);
        EXPECT_TRUE(queries.PopResult()) << c.command;
        EXPECT_EQ(messages(), (std::vector<std::string>{"Command executed.", c.success}));
        EXPECT_EQ(queries.Label51(), std::string("Output source = ") + c.shortText);
        EXPECT_EQ(OutputPriorityText(record.Flow.Priority), c.shortText);
        EXPECT_EQ(model.OutputPriority(), c.code);
        EXPECT_EQ(model.ReceivedCommands().back(), c.command);
    }
    // An ACK at the first attempt takes no retry pause.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(PriorityQueries, AnInverterThatNeverAcknowledgesFailsAfterSixAttempts)
{
    const struct {
        const char* name;
        Bytes reply;
    } cases[] = {
        {"a valid frame other than ACK", sim::InverterModel::FrameReply("NAK")},
        {"ACK with a broken CRC", {0x28, 'A', 'C', 'K', 0x39, 0x21, 0x0D}},
    };
    // Neither a NAK frame nor an ACK with a wrong CRC counts as an acknowledgement.
    for (const auto& c : cases) {
        memo.Clear();
        // Cleared so this case's six-attempt count and pauses are not mixed with the previous
        // case's.
        pauses.clear();
        model.SetRawReply("POP02", c.reply);
        queries.SetOutputPriority(OutputPriority::SBU);
        EXPECT_FALSE(queries.PopResult()) << c.name;
        // Six attempts each write "Command NOT executed.", then one failure line naming the
        // priority.
        std::vector<std::string> expected(6, "Command NOT executed.");
        expected.push_back("SBU source priority set failed.");
        EXPECT_EQ(messages(), expected) << c.name;
        EXPECT_EQ(queries.Label51(), "Output source = unknown");
        // After a failure the priority falls back to "--", and Label51 to "unknown".
        EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "--");
        // Five 20 ms pauses, one between each pair of the six attempts.
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(5, 20ms)) << c.name;
    }
}

TEST_F(PriorityQueries, WithTheLinkDownSixSilentAttemptsThenTheFailureLine)
{
    // With the link down the attempts write nothing, even with ShowAllErrors. The five pauses show
    // all six attempts still ran, and no byte is sent.
    link.LinkConnected = false;
    link.ShowAllErrors = true;
    queries.SetOutputPriority(OutputPriority::UtilityFirst);
    EXPECT_EQ(messages(), std::vector<std::string>{"Utility source priority set failed."});
    EXPECT_EQ(pauses.size(), 5u);
    EXPECT_EQ(queries.Label51(), "Output source = unknown");
    EXPECT_EQ(model.ReceivedByteCount(), 0u);
}

TEST_F(PriorityQueries, TestModeExecutesTwiceThenSucceeds)
{
    // Test mode reports two executions and then success, without sending any byte.
    link.Test = true;
    queries.SetOutputPriority(OutputPriority::SolarFirst);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Command executed.", "Command executed.",
                                                    "Solar source priority successfully set."}));
    EXPECT_TRUE(queries.PopResult());
    EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "SOLAR");
    EXPECT_EQ(model.ReceivedByteCount(), 0u);
}

TEST_F(PriorityQueries, RatedInformationGivesThePriorityInForce)
{
    // Rows run in order and the last depends on the one before it. An unknown code "7" leaves
    // Label51 as the previous row set it ("SOLAR") while the priority text becomes "--". The "00"
    // row shows a field of "00" read as code "0".
    const struct {
        const char* field17;
        const char* code;
        const char* label;
        const char* shortText;
    } cases[] = {
        {"2", "2", "Output source = SBU", "SBU"},
        {"00", "0", "Output source = UTIL", "UTIL"},
        {"1", "1", "Output source = SOLAR", "SOLAR"},
        {"7", "7", "Output source = SOLAR", "--"}, // an unknown code keeps the label
    };
    for (const auto& c : cases) {
        model.SetRatedField(17, c.field17);
        comm.Purge();
        queries.QueryRatedInfo();
        EXPECT_EQ(queries.PriorityCode(), c.code);
        EXPECT_EQ(queries.Label51(), c.label) << c.field17;
        EXPECT_EQ(OutputPriorityText(record.Flow.Priority), c.shortText) << c.field17;
    }
    // The rated fields now stand in the main values' slots.
    EXPECT_EQ(queries.ReplyFields()[6], "5000");
    EXPECT_TRUE(memo.Lines().empty());
}

TEST_F(PriorityQueries, RejectedRatedInformationChangesNothing)
{
    link.ShowAllErrors = true;
    // The slots are copied first so the check can show that a rejected reply leaves them
    // untouched.
    const ReplySlots fieldsBefore = queries.ReplyFields();
    model.InjectFault({.kind = Fault::NoAnswer});
    queries.QueryRatedInfo();
    EXPECT_EQ(messages(), std::vector<std::string>{"Error receiving general status (0/0)"});
    EXPECT_EQ(queries.ReplyFields(), fieldsBefore);
    // The label keeps its initial dots and the priority stays unknown.
    EXPECT_EQ(queries.Label51(), ".............");
    EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "--");
}

TEST_F(PriorityQueries, TestModeStatusChangesNeitherLabelNorText)
{
    link.Test = true;
    queries.QueryRatedInfo();
    // Test mode yields code "1" yet leaves both Label51 and the priority text as they were.
    EXPECT_EQ(queries.PriorityCode(), "1");
    EXPECT_EQ(queries.Label51(), ".............");
    EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "--");
}

TEST_F(PriorityQueries, PresenceCheck)
{
    EXPECT_TRUE(queries.CheckInverter());
    model.InjectFault({.kind = Fault::NoAnswer});
    EXPECT_FALSE(queries.CheckInverter());
    model.InjectFault({.kind = Fault::WrongCrc});
    EXPECT_FALSE(queries.CheckInverter());
    link.LinkConnected = false;
    EXPECT_FALSE(queries.CheckInverter());
    // Four calls give three lines and three QID commands: the disconnected call neither sends nor
    // writes.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Inverter connected.", "Inverter Not connected.",
                                                    "Inverter Not connected."}));
    EXPECT_EQ(model.ReceivedCommands(), (std::vector<std::string>{"QID", "QID", "QID"}));
}

TEST_F(PriorityQueries, EveryUnitThatAnswersThePresenceCheckIsThere)
{
    link.ShowAllErrors = true;
    // The last expected line decides what CheckInverter must return. Serial lengths of 13, 14 and
    // 16 digits, a LF, stray bytes and a refusal all still count as present.
    const struct {
        const char* name;
        int serialDigits;
        bool lineFeed;
        Bytes stale;
        bool refused;
        std::optional<sim::FaultSpec> fault;
        std::vector<std::string> lines;
    } cases[] = {
        {"14 digits", 14, false, {}, false, std::nullopt, {"Inverter connected."}},
        {"13 digits", 13, false, {}, false, std::nullopt, {"Inverter connected."}},
        {"16 digits", 16, false, {}, false, std::nullopt, {"Inverter connected."}},
        {"13 digits and a LF after the CR", 13, true, {}, false, std::nullopt, {"Inverter connected."}},
        {"a LF before the reply", 14, false, {0x0A}, false, std::nullopt, {"Inverter connected."}},
        {"an echo of the request before it", 16, false, FrameCommand("QID"), false, std::nullopt, {"Inverter connected."}},
        // Whoever refuses to tell its serial number is there all the same.
        {"a refusal", 14, false, {}, true, std::nullopt, {"Inverter refused QID (NAK).", "Inverter connected."}},
        {"no answer", 13, false, {0x0A}, false, sim::FaultSpec{.kind = Fault::NoAnswer}, {"Inverter Not connected."}},
        {"a damaged reply", 13, false, {}, false, sim::FaultSpec{.kind = Fault::WrongCrc}, {"Inverter Not connected."}},
        {"half a reply", 16, false, {}, false, sim::FaultSpec{.kind = Fault::Truncated}, {"Inverter Not connected."}},
    };
    for (const auto& c : cases) {
        memo.Clear();
        model.SetSerialNumberLength(c.serialDigits);
        model.SetLineFeedAfterCr(c.lineFeed);
        model.SetStaleBytes(c.stale);
        model.SetRefused("QID", c.refused);
        if (c.fault)
            model.InjectFault(*c.fault);
        EXPECT_EQ(queries.CheckInverter(), c.lines.back() == "Inverter connected.") << c.name;
        EXPECT_EQ(messages(), c.lines) << c.name;
        // The serial number is kept as told; nothing is made up for a unit that did not tell it.
        const bool told = !c.refused && !c.fault;
        EXPECT_EQ(record.Unit.SerialNumber, told ? model.SerialNumber() : std::string()) << c.name;
        // Cleared so a refused or faulted case cannot pass on the serial number kept by an earlier
        // case.
        record.Unit.SerialNumber.clear();
    }
}

TEST_F(PriorityQueries, ARefusedPriorityCommandIsNamedWhenAllErrorsAreShown)
{
    link.ShowAllErrors = true;
    model.SetRefused("POP01", true);
    queries.SetOutputPriority(OutputPriority::SolarFirst);
    EXPECT_FALSE(queries.PopResult());
    std::vector<std::string> expected;
    // With ShowAllErrors each of the six attempts writes the refusal line before its "NOT
    // executed" line.
    for (int attempt = 0; attempt < 6; ++attempt) {
        expected.push_back("Inverter refused POP01 (NAK).");
        expected.push_back("Command NOT executed.");
    }
    expected.push_back("Solar source priority set failed.");
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "--");
}

TEST_F(PriorityQueries, ThePriorityCommandIsAcknowledgedWhateverTheUnitSendsAroundIt)
{
    model.SetLineFeedAfterCr(true);
    model.SetStaleBytes({0x0A});
    queries.SetOutputPriority(OutputPriority::UtilityFirst);
    EXPECT_TRUE(queries.PopResult());
    EXPECT_EQ(messages(), (std::vector<std::string>{"Command executed.", "Utility source priority successfully set."}));
}

TEST_F(PriorityQueries, RatedInformationIsReadWhateverTheUnitSendsAroundIt)
{
    model.SetLineFeedAfterCr(true);
    model.SetStaleBytes(sim::InverterModel::kDefaultStaleBytes);
    model.SetOutputPriority(1);
    queries.QueryRatedInfo();
    EXPECT_EQ(queries.Label51(), "Output source = SOLAR");
    // Index 25 must hold only the last field as sent, so the frame's CRC, CR and trailing LF are
    // kept out of the slots.
    EXPECT_EQ(queries.ReplyFields()[25], "1"); // the last field as sent, nothing of the CRC and CR
    EXPECT_TRUE(memo.Lines().empty());
}

TEST_F(PriorityQueries, RatedInformationWithoutThePrioritysFieldIsRejected)
{
    // A reply without a 17th field, whether a refusal or sixteen fields, is rejected; the refusal
    // also writes its own line.
    const ReplyCase cases[] = {
        {"a refusal", sim::InverterModel::FrameReply("NAK"),
         {"Inverter refused QPIRI (NAK).", "Error receiving general status (7/7)"}},
        {"sixteen fields", sim::InverterModel::FrameReply("230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 46.0 42.0 56.4 54.0 2 02 060 0"),
         {"Error receiving general status (76/76)"}},
    };
    for (const auto& c : cases) {
        const ReplySlots fieldsBefore = queries.ReplyFields();
        EXPECT_EQ(linesAfterReply("QPIRI", c.reply, &InverterQueries::QueryRatedInfo), c.lines) << c.name;
        // A rejected reply leaves the slots, the label and the priority text as they were.
        EXPECT_EQ(queries.ReplyFields(), fieldsBefore) << c.name;
        EXPECT_EQ(queries.Label51(), ".............") << c.name;
        EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "--") << c.name;
    }
}
