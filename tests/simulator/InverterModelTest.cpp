/*
 * Tests for the inverter simulator: the model is driven directly through Answer, and the simulator
 * tool is started as a process and driven through its command lines and serial device. Answer
 * returns a ReplySchedule of timed bytes; most tests drop the timing with payloadOf, while the
 * pacing tests check the times. Frames are built with FrameCommand, FrameCaretQuery or
 * ModbusReadRequest and read back with FindReplyFrame and the decoders. Settings made on a model
 * or tool stay in force for every later request to it, so the order of steps within a test
 * matters.
 */
#include "InverterModel.h"
#include "inverter/ChargerSettings.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/MainValuesReply.h"
#include "inverter/pi30/FrameReader.h"
#include "inverter/PosixSerialPort.h"
#include "inverter/RatedInfo.h"
#include "inverter/WarningStatus.h"
#include "inverter/Wincom.h"
#include "inverter/pi30/Replies.h"
#include "inverter/modbus/ModbusProbe.h"
#include "inverter/pi18/CaretFrame.h"
#include "inverter/pi18/CaretReading.h"
#include "inverter/pi18/CaretReplies.h"
#include "LinkResultPrinting.h"

#include <QProcess>

#include <optional>
#include <set>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::sim;

namespace {

// Keeps only the byte values of a schedule, in order, so a reply can be compared without its
// timing; an empty schedule gives empty bytes.
Bytes payloadOf(const ReplySchedule& reply)
{
    Bytes bytes;
    for (const TimedByte& byte : reply)
        bytes.push_back(byte.value);
    return bytes;
}

// Frames the command, lets the model answer it, and returns the reply bytes; the model also
// records the command, so each call adds to ReceivedCommands.
Bytes answer(InverterModel& model, std::string_view command)
{
    return payloadOf(model.Answer(FrameCommand(command)));
}

} // namespace

TEST(InverterModel, AnswersEachCommandWithAFramedReply)
{
    // The mode letter and output priority are set before the cases, so the QMOD reply carries 'B'
    // and POP02 has a priority to change.
    InverterModel model;
    model.SetModeLetter('B');
    model.SetOutputPriority(1);
    // Each case names a command and its whole expected reply; 0x28 is '(' and 0x0D is CR, with the
    // two CRC bytes between payload and CR.
    const struct {
        const char* command;
        Bytes reply;
    } cases[] = {
        {"QMOD", {0x28, 'B', 0xE7, 0xC9, 0x0D}},
        {"QID", InverterModel::FrameReply("92932004102453")},
        {"POP02", {0x28, 'A', 'C', 'K', 0x39, 0x20, 0x0D}},
        {"QPIRI", InverterModel::FrameReply("230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 46.0 42.0 56.4 54.0 2 02 060 0 2 3 1 01 0 0 54.0 0 1")},
        {"QXYZ", InverterModel::FrameReply("NAK")},
    };
    // The cases run in order on one model, so POP02 has already taken effect when QPIRI is asked.
    for (const auto& c : cases)
        EXPECT_EQ(answer(model, c.command), c.reply) << c.command;
    // POP02 asked for priority 2, and the model keeps it.
    EXPECT_EQ(model.OutputPriority(), 2);
    EXPECT_EQ(model.ReceivedCommands(), (std::vector<std::string>{"QMOD", "QID", "POP02", "QPIRI", "QXYZ"}));
}

TEST(InverterModel, MainValuesAreShapedLikeARealReply)
{
    InverterModel model;
    // The three flags appear in order at reply characters 88, 89 and 90: true, false, true gives
    // '1', '0', '1'.
    model.SetStatusBits(true, false, true);
    model.SetLinePresent(false);
    const Bytes reply = answer(model, "QPIGS");
    ASSERT_EQ(reply.size(), 110u); // "(" + 106 payload bytes + CRC + CR
    // The CRC starts three bytes before the end: at index 107 of the 110 bytes, ahead of its two
    // bytes and the CR.
    EXPECT_TRUE(ReplyCrcOk(reply, static_cast<int>(reply.size()) - 3));
    // With the line absent, the first ten characters after '(' are zero values.
    EXPECT_EQ(std::string(reply.begin() + 1, reply.begin() + 11), "000.0 00.0");
    // Device status bits at reply characters 88 (charging on), 89 (solar), 90 (line).
    EXPECT_EQ(reply[88], '1');
    EXPECT_EQ(reply[89], '0');
    EXPECT_EQ(reply[90], '1');
}

TEST(InverterModel, ARequestWithABadCrcIsRefused)
{
    InverterModel model;
    Bytes request = FrameCommand("QPIGS");
    // QPIGS is framed as five letters, two CRC bytes and CR, so index 5 is the first CRC byte;
    // flipping its low bit makes the CRC wrong while the command text stays the same.
    request[5] ^= 0x01;
    EXPECT_EQ(payloadOf(model.Answer(request)), InverterModel::FrameReply("NAK"));
}

TEST(InverterModel, PacesRepliesAtTwentyFourHundredBaud)
{
    InverterModel model;
    const ReplySchedule paced = model.Answer(FrameCommand("QMOD"));
    // A QMOD reply is five bytes: '(', the mode letter, two CRC bytes and CR.
    ASSERT_EQ(paced.size(), 5u);
    // The 7-byte request's own line time, the answer delay, then the first byte's time.
    EXPECT_EQ(paced.front().at, InverterModel::kDefaultAnswerDelay + 8 * InverterModel::kByteTime);
    // Five bytes at one byte time apart span four byte times from first to last.
    EXPECT_EQ(paced.back().at - paced.front().at, 4 * InverterModel::kByteTime);

    // Full speed with no answer delay puts every byte at time zero.
    model.SetFullSpeed(true);
    model.SetAnswerDelay(std::chrono::milliseconds(0));
    for (const TimedByte& byte : model.Answer(FrameCommand("QMOD")))
        EXPECT_EQ(byte.at.count(), 0);
}

TEST(InverterModel, FaultsApplyToAsManyRepliesAsAsked)
{
    InverterModel model;
    // times 2 silences exactly two replies; the third QMOD gets its normal five bytes.
    model.InjectFault({.kind = Fault::NoAnswer, .times = 2});
    EXPECT_TRUE(answer(model, "QMOD").empty());
    EXPECT_TRUE(answer(model, "QMOD").empty());
    EXPECT_EQ(answer(model, "QMOD").size(), 5u);

    // times -1 keeps the fault in force: three replies in a row carry a wrong CRC until
    // ClearFaults.
    model.InjectFault({.kind = Fault::WrongCrc, .times = -1});
    for (int i = 0; i < 3; ++i) {
        const Bytes reply = answer(model, "QMOD");
        // For a five-byte QMOD reply the CRC starts at index 2.
        EXPECT_FALSE(ReplyCrcOk(reply, 2));
    }
    model.ClearFaults();
    EXPECT_TRUE(ReplyCrcOk(answer(model, "QMOD"), 2));
}

TEST(InverterModel, TakesOnTheHabitsOfRealUnits)
{
    InverterModel model;
    // Each supported QPIGS length is checked: the reply is that long, is framed, and parses.
    for (const int length : InverterModel::kMainValuesLengths) {
        ASSERT_TRUE(model.SetMainValuesLength(length));
        const Bytes reply = answer(model, "QPIGS");
        EXPECT_EQ(reply.size(), static_cast<size_t>(length));
        const auto frame = FindReplyFrame(reply);
        ASSERT_TRUE(frame) << length;
        const auto values = ParseMainValues(frame->payload);
        ASSERT_TRUE(values) << length;
        // The field count depends on the length: 94 gives 17 fields, other lengths below 119 give
        // 21, and 119 and above give 24.
        EXPECT_EQ(values->Fields.size(), length == 94 ? 17u : length < 119 ? 21u : 24u);
        // Field 4 has five digits only for lengths 112 and 122, four digits otherwise.
        EXPECT_EQ(values->Fields[4], length == 112 || length == 122 ? "00161" : "0161");
    }
    // 111 is refused and leaves the length set last in the loop, which the next expectation shows
    // to be 122.
    EXPECT_FALSE(model.SetMainValuesLength(111));
    EXPECT_EQ(answer(model, "QPIGS").size(), 122u);

    // The QID reply is '(' plus the digits plus two CRC bytes and CR: 13 digits give 17 bytes.
    for (const int digits : {13, 14, 16}) {
        model.SetSerialNumberLength(digits);
        const Bytes reply = answer(model, "QID");
        EXPECT_EQ(reply.size(), static_cast<size_t>(digits) + 4);
        EXPECT_TRUE(FindReplyFrame(reply)) << digits;
    }

    // Refusing one command leaves the others alone: QMOD gets NAK while QID still answers.
    model.SetRefused("QMOD", true);
    EXPECT_EQ(answer(model, "QMOD"), InverterModel::FrameReply("NAK"));
    // 20 bytes is the 16 digits set last in the loop plus 4.
    EXPECT_EQ(answer(model, "QID").size(), 20u);
    model.ClearRefusals();
    EXPECT_EQ(answer(model, "QMOD").size(), 5u);

    // With both habits on, a reply is the stale bytes, then the framed reply, then a line feed.
    model.SetLineFeedAfterCr(true);
    model.SetStaleBytes(InverterModel::kDefaultStaleBytes);
    const ReplySchedule paced = model.Answer(FrameCommand("QMOD"));
    Bytes expected = InverterModel::kDefaultStaleBytes;
    const Bytes mode = InverterModel::FrameReply("L");
    expected.insert(expected.end(), mode.begin(), mode.end());
    expected.push_back(0x0A);
    EXPECT_EQ(payloadOf(paced), expected);
    // The stale bytes are on the line while the request comes in; the reply waits for the
    // answer delay after the request's seven bytes.
    EXPECT_EQ(paced.front().at, InverterModel::kByteTime);
    // The framed reply begins right after the stale bytes in the schedule.
    const TimedByte& replyStart = paced[InverterModel::kDefaultStaleBytes.size()];
    EXPECT_EQ(replyStart.at, InverterModel::kDefaultAnswerDelay + 8 * InverterModel::kByteTime);
}

TEST(InverterModel, AnswersTheWarningStatusWithItsBitsUnlessRefused)
{
    InverterModel model;
    // With no bits set, the warning status is 36 zeros.
    EXPECT_EQ(answer(model, "QPIWS"), InverterModel::FrameReply(std::string(36, '0')));

    // An older unit's 32 bits: the inverter fault with an overload.
    const std::string bits = "01000000000000001000000000000000";
    // A 32-bit string is kept as given and not widened to 36.
    model.SetWarningBits(bits);
    EXPECT_EQ(model.WarningBits(), bits);
    const Bytes reply = answer(model, "QPIWS");
    const auto frame = FindReplyFrame(reply);
    ASSERT_TRUE(frame);
    // Decoding the reply shows the two set bits as two conditions in bit order.
    const auto status = DecodeWarningStatus(frame->payload);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->Conditions.size(), 2u);
    EXPECT_EQ(status->Conditions[0].Id, "inverter_fault");
    EXPECT_EQ(status->Conditions[1].Id, "overload");
    EXPECT_EQ(status->Conditions[1].Severity, WarningSeverity::Fault);

    // Refusing gives NAK; lifting the refusal brings back the very same reply, so refusing does
    // not clear the bits.
    model.SetRefused("QPIWS", true);
    EXPECT_EQ(answer(model, "QPIWS"), InverterModel::FrameReply("NAK"));
    model.SetRefused("QPIWS", false);
    EXPECT_EQ(answer(model, "QPIWS"), reply);
}

namespace {

// Payload of the first frame in a reply, or "(no frame)" so a missing frame shows up as a plain
// string mismatch.
std::string payloadText(const Bytes& reply)
{
    const auto frame = FindReplyFrame(reply);
    return frame ? std::string(frame->payload) : "(no frame)";
}

} // namespace

TEST(InverterModel, TakesTheSettingsAUnitAllowsAndShowsThemInTheRatedInformation)
{
    // A 48 V unit: re-charge 46.0, cut-off 42.0, bulk 56.4, float 54.0, re-discharge 54.0.
    InverterModel model;
    // Each step sends a setting, checks ACK or NAK, and then checks the rated field, which stays
    // as it was after every NAK.
    const struct {
        const char* command;
        const char* reply;
        RatedField field;
        const char* fieldText; // afterwards
    } steps[] = {
        {"PCP01", "ACK", RatedField::ChargerPriority, "1"},
        {"PCP04", "NAK", RatedField::ChargerPriority, "1"},
        {"MCHGC030", "ACK", RatedField::MaxCharging, "030"},
        {"MNCHGC0040", "ACK", RatedField::MaxCharging, "040"},
        {"MCHGC035", "NAK", RatedField::MaxCharging, "040"},   // no step of the unit's
        {"MNCHGC1050", "NAK", RatedField::MaxCharging, "040"}, // another machine
        {"MUCHGC002", "ACK", RatedField::MaxUtilityCharging, "002"},
        {"MUCHGC005", "NAK", RatedField::MaxUtilityCharging, "002"},
        {"PBCV48.0", "ACK", RatedField::Recharge, "48.0"},
        {"PBCV51.5", "NAK", RatedField::Recharge, "48.0"},
        {"PBCV46.05", "NAK", RatedField::Recharge, "48.0"},
        {"PBDV00.0", "ACK", RatedField::Redischarge, "00.0"},
        {"PBDV48.0", "NAK", RatedField::Redischarge, "00.0"}, // not above the re-charge
        {"PBDV56.0", "ACK", RatedField::Redischarge, "56.0"},
        {"PSDV48.0", "NAK", RatedField::CutOff, "42.0"},      // not below the re-charge
        {"PSDV44.5", "ACK", RatedField::CutOff, "44.5"},
        {"PCVV57.6", "ACK", RatedField::Bulk, "57.6"},
        {"PBFT57.7", "NAK", RatedField::Float, "54.0"},       // above the bulk
        {"PBFT55.0", "ACK", RatedField::Float, "55.0"},
        {"PBT00", "ACK", RatedField::BatteryType, "0"},
        {"PBT03", "NAK", RatedField::BatteryType, "0"},
    };
    // The steps share one model, so each limit is checked against values the earlier steps set:
    // PBDV48.0 is compared with the re-charge of 48.0 set by PBCV48.0, and PBFT57.7 with the bulk
    // of 57.6 set by PCVV57.6.
    for (const auto& step : steps) {
        EXPECT_EQ(payloadText(answer(model, step.command)), step.reply) << step.command;
        EXPECT_EQ(model.RatedFieldText(static_cast<int>(step.field)), step.fieldText) << step.command;
    }
    // What a reader of the rated information gets back.
    const auto rated = DecodeRatedInfo(payloadText(answer(model, "QPIRI")));
    ASSERT_TRUE(rated);
    const RatedInfo expected{48.0, 48.0, 44.5, 57.6, 55.0, BatteryType::Agm, 2, 40,
                             OutputPriority::SBU, ChargerPriority::SolarFirst, 56.0};
    EXPECT_EQ(*rated, expected);
}

TEST(InverterModel, ListsItsChargingCurrentsAndHoldsToThemListedOrNot)
{
    InverterModel model;
    // The default charging steps run from 10 to 120; the utility list also starts with 2.
    EXPECT_EQ(payloadText(answer(model, "QMCHGCR")), "010 020 030 040 050 060 070 080 090 100 110 120");
    EXPECT_EQ(payloadText(answer(model, "QMUCHGCR")), "002 010 020 030 040 050 060 070 080 090 100 110 120");

    // New steps {10, 25} replace the defaults, so 25 is accepted and 30 is refused; refusing the
    // list query does not stop the unit from checking settings against its steps.
    model.SetChargingSteps({10, 25});
    model.SetRefused("QMCHGCR", true);
    const struct {
        const char* command;
        const char* reply;
    } steps[] = {
        {"QMCHGCR", "NAK"}, // refused, yet the unit keeps to its steps
        {"MCHGC025", "ACK"},
        {"MCHGC030", "NAK"},
        {"QMUCHGCR", "002 010 020 030 040 050 060 070 080 090 100 110 120"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(payloadText(answer(model, step.command)), step.reply) << step.command;

    // With no utility steps, the list query is refused and so is every utility charging setting.
    model.SetUtilityChargingSteps({});
    EXPECT_EQ(payloadText(answer(model, "QMUCHGCR")), "NAK");
    EXPECT_EQ(payloadText(answer(model, "MUCHGC002")), "NAK");
}

TEST(InverterModel, AUnitThatIgnoresSettingsStillSaysAck)
{
    InverterModel model;
    // While settings are ignored, an in-range setting still gets ACK, but QPIRI stays byte for
    // byte the same.
    model.SetIgnoreSettings(true);
    const Bytes before = answer(model, "QPIRI");
    EXPECT_EQ(payloadText(answer(model, "PBCV48.0")), "ACK");
    EXPECT_EQ(payloadText(answer(model, "PBT00")), "ACK");
    // The range check still runs: 60.0 gets NAK even while settings are ignored.
    EXPECT_EQ(payloadText(answer(model, "PBCV60.0")), "NAK");
    EXPECT_EQ(answer(model, "QPIRI"), before);
    // Once settings are no longer ignored, the same setting really changes the re-charge field.
    model.SetIgnoreSettings(false);
    EXPECT_EQ(payloadText(answer(model, "PBCV48.0")), "ACK");
    EXPECT_EQ(model.RatedFieldText(static_cast<int>(RatedField::Recharge)), "48.0");
}

TEST(InverterModel, ABatteryOfAnotherVoltageScalesTheVoltageSettings)
{
    // Joins rated fields 8 to 12 and 23 with single spaces, for comparison with one string.
    const auto voltageFields = [](const InverterModel& model) {
        std::string fields;
        for (const int field : {8, 9, 10, 11, 12, 23})
            fields += (fields.empty() ? "" : " ") + model.RatedFieldText(field);
        return fields;
    };
    // Each case gives a battery voltage, the voltage fields expected right after it is set, one
    // setting in range, and one out of range.
    const struct {
        int volts;
        const char* fields; // 8 to 12, and 23
        const char* allowed;
        const char* refused;
    } cases[] = {
        {24, "24.0 23.0 21.0 28.2 27.0 27.0", "PBCV25.5", "PBCV46.0"},
        {12, "12.0 11.5 10.5 14.1 13.5 13.5", "PCVV14.6", "PCVV28.2"},
        {48, "48.0 46.0 42.0 56.4 54.0 54.0", "PBDV58.0", "PBDV14.0"},
    };
    // A fresh model for each case, so every case starts from the default 48 V values.
    for (const auto& c : cases) {
        InverterModel model;
        ASSERT_TRUE(model.SetBatteryVoltage(c.volts));
        EXPECT_EQ(voltageFields(model), c.fields) << c.volts;
        EXPECT_EQ(payloadText(answer(model, c.allowed)), "ACK") << c.allowed;
        EXPECT_EQ(payloadText(answer(model, c.refused)), "NAK") << c.refused;
    }
    // From one battery to another, and back.
    InverterModel model;
    // Going 12, then 24, then 48 gives back exactly the fresh 48 V fields, so scaling does not
    // drift over several changes.
    for (const int volts : {12, 24, 48})
        ASSERT_TRUE(model.SetBatteryVoltage(volts));
    EXPECT_EQ(voltageFields(model), cases[2].fields);
    // 36 V is refused and the fields stay at 48 V.
    EXPECT_FALSE(model.SetBatteryVoltage(36));
    EXPECT_EQ(model.RatedFieldText(8), "48.0");
}

namespace {

// The simulator tool started by hand: its device, its answers to commands, its end.
class SimulatorTool {
public:
    // Starts the tool and reads the device from its banner; empty when it never said one.
    std::string Start(const QStringList& options)
    {
        // QUORVANE_SIMULATOR_PATH names the tool to run; waiting for the first output means the
        // banner can be read as one line.
        m_process.start(QUORVANE_SIMULATOR_PATH, options);
        // Returns empty when the tool does not start or prints nothing within the patience.
        if (!m_process.waitForStarted(kPatienceMs) || !m_process.waitForReadyRead(kPatienceMs))
            return {};
        const QString banner = QString::fromUtf8(m_process.readLine()).trimmed();
        const QString prefix = "Inverter simulator on ";
        // The device is the first space-separated word after the prefix; any other banner gives an
        // empty string.
        return banner.startsWith(prefix) ? banner.mid(prefix.size()).section(' ', 0, 0).toStdString() : std::string();
    }
    std::string Command(const char* line)
    {
        // Each command is one line; the answer is taken as the next line the tool prints, or
        // "(nothing)" when none comes.
        m_process.write(line);
        m_process.write("\n");
        return m_process.waitForReadyRead(kPatienceMs) ? m_process.readLine().trimmed().toStdString() : "(nothing)";
    }
    // "quit": true when the tool ended with 0.
    bool Quit()
    {
        m_process.write("quit\n");
        // Success needs both an ending within the patience and exit code 0.
        return m_process.waitForFinished(kPatienceMs) && m_process.exitCode() == 0;
    }

private:
    // Ten seconds for each wait, whether for start, output or finish.
    static constexpr int kPatienceMs = 10000;
    QProcess m_process;
};

} // namespace

TEST(InverterSimulatorTool, TakesTheHabitsOfRealUnitsAsCommands)
{
    SimulatorTool tool;
    // The tool is started at full speed with 13-digit serial numbers and 122-byte QPIGS replies.
    const std::string device = tool.Start({"--full-speed", "--serial-digits", "13", "--qpigs-length", "122"});
    ASSERT_FALSE(device.empty());
    // Each command line and the answer it should get; every error answer is the usage of that
    // command, and a rejected command leaves the tool's settings as they were.
    const struct {
        const char* line;
        const char* answer;
    } commands[] = {
        {"lf on", "ok"},
        {"stale 0a 51 49", "ok"},
        {"stale 0a ZZ", "error: stale [HEX ...]|off"},
        {"nak QMOD", "ok"},
        {"qpigs-length 111", "error: qpigs-length 94|110|112|119|120|122"},
        {"serial-digits 0", "error: serial-digits N (1 to 64)"},
        {"battery-voltage 24", "ok"},
        {"battery-voltage 36", "error: battery-voltage 12|24|48"},
        {"ignore-settings on", "ok"},
        {"ignore-settings yes", "error: ignore-settings on|off"},
    };
    for (const auto& c : commands)
        EXPECT_EQ(tool.Command(c.line), c.answer) << c.line;

    // The tool's device is opened as a POSIX serial port, as the program opens a real unit.
    PosixSerialOpener opener;
    TComm comm{opener};
    ASSERT_EQ(comm.Open(device), LinkStatus::Done);
    std::uint8_t buffer[200];
    const struct {
        const char* command;
        std::string payload;
    } exchanges[] = {
        {"QID", "9293200410245"},
        {"QMOD", "NAK"},
    };
    // Purge drops what an earlier exchange left behind, so each read starts at this reply's stale
    // bytes.
    for (const auto& e : exchanges) {
        comm.Purge();
        ASSERT_TRUE(comm.Write(FrameCommand(e.command)).Moved());
        // The frame begins at index 3, after the three stale bytes set with "stale 0a 51 49".
        const auto n = static_cast<long>(comm.ReadReply(buffer, 18, FrameReplyRule()).bytes);
        const auto frame = FindReplyFrame(std::span(buffer, static_cast<size_t>(n)));
        ASSERT_TRUE(frame) << e.command;
        EXPECT_EQ(frame->payload, e.payload);
        EXPECT_EQ(frame->start, 3u) << e.command; // after the stale bytes
    }
    comm.Purge();
    ASSERT_TRUE(comm.Write(FrameCommand("QPIGS")).Moved());
    // The refused qpigs-length 111 left 122 in force, so the payload is 122 minus the '(', two CRC
    // bytes and CR, 118 bytes.
    const auto n = static_cast<long>(comm.ReadReplyUntilQuiet(buffer, FrameReplyRule()).bytes);
    const auto frame = FindReplyFrame(std::span(buffer, static_cast<size_t>(n)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload.size(), 122u - 4);
    // The tool must end with 0 on "quit" after these exchanges.
    EXPECT_TRUE(tool.Quit());
}

TEST(InverterSimulatorTool, SimulatesAParallelSystem)
{
    SimulatorTool tool;
    // Three units from id 1 make ids 1, 2 and 3 the parallel system.
    const std::string device = tool.Start({"--full-speed", "--parallel", "3", "--parallel-from", "1"});
    ASSERT_FALSE(device.empty());
    // Setting a unit absent or in fault is accepted only for ids in the system and only with a
    // code for fault; parallel allows at most 9 units.
    const struct {
        const char* line;
        const char* answer;
    } commands[] = {
        {"unit 2 absent", "ok"},
        {"unit 3 fault 83", "ok"},
        {"unit 7 absent", "error: unit ID present|absent|fault CODE (ID of a unit of the parallel system)"},
        {"unit 3 fault", "error: unit ID present|absent|fault CODE (ID of a unit of the parallel system)"},
        {"parallel 10", "error: parallel N [FIRST]|off (N from 2 to 9, FIRST 0 or 1)"},
    };
    for (const auto& c : commands)
        EXPECT_EQ(tool.Command(c.line), c.answer) << c.line;

    PosixSerialOpener opener;
    TComm comm{opener};
    ASSERT_EQ(comm.Open(device), LinkStatus::Done);
    std::uint8_t buffer[200];
    // Id 0 is outside the system and id 2 was switched off, so neither describes a unit; unit 3
    // reports the fault set above.
    const struct {
        const char* command;
        bool describesAUnit;
        InverterMode mode;
    } exchanges[] = {
        {"QPGS0", false, InverterMode::PowerOn},
        {"QPGS1", true, InverterMode::Line},
        {"QPGS2", false, InverterMode::PowerOn}, // switched off
        {"QPGS3", true, InverterMode::Fault},
    };
    for (const auto& e : exchanges) {
        comm.Purge();
        ASSERT_TRUE(comm.Write(FrameCommand(e.command)).Moved());
        const auto n = static_cast<long>(comm.ReadReplyUntilQuiet(buffer, FrameReplyRule()).bytes);
        const auto frame = FindReplyFrame(std::span(buffer, static_cast<size_t>(n)));
        ASSERT_TRUE(frame) << e.command;
        const auto unit = DecodeParallelUnit(frame->payload);
        ASSERT_TRUE(unit) << e.command;
        EXPECT_EQ(unit->DescribesAUnit(), e.describesAUnit) << e.command;
        EXPECT_EQ(unit->Mode, e.mode) << e.command;
    }
    EXPECT_TRUE(tool.Quit());

    // A single parallel unit is refused at start: the tool ends with code 2 without waiting for
    // commands.
    QProcess refused;
    refused.start(QUORVANE_SIMULATOR_PATH, {"--parallel", "1"});
    ASSERT_TRUE(refused.waitForFinished(10000));
    EXPECT_EQ(refused.exitCode(), 2) << "one unit is no parallel system";
}

TEST(InverterSimulatorTool, StartedByHandItAnswersTComm)
{
    SimulatorTool tool;
    const std::string device = tool.Start({"--full-speed"});
    ASSERT_FALSE(device.empty());
    // mode B takes effect on the device, so the QMOD reply read below carries 'B'.
    EXPECT_EQ(tool.Command("mode B"), "ok");

    PosixSerialOpener opener;
    TComm comm{opener};
    ASSERT_EQ(comm.Open(device), LinkStatus::Done);
    // QPIGS goes out as 8 bytes and QMOD as 7, so Write reports each frame's length.
    ASSERT_EQ(comm.Write(FrameCommand("QPIGS")), LinkResult::Of(8));
    std::uint8_t buffer[200];
    const auto n = static_cast<long>(comm.ReadUntilQuiet(buffer).bytes);
    ASSERT_GE(n, 3);
    // The CRC is checked at n - 3, before the two CRC bytes and the CR.
    EXPECT_TRUE(ReplyCrcOk(std::span(buffer, static_cast<size_t>(n)), n - 3));
    // Purge before QMOD so no QPIGS bytes are left to be read as the start of the QMOD reply.
    comm.Purge();
    ASSERT_EQ(comm.Write(FrameCommand("QMOD")), LinkResult::Of(7));
    // The five bytes of a QMOD reply are read as one block; index 1 is the mode letter.
    EXPECT_EQ(comm.ReadBlock(std::span(buffer, 5)), LinkResult::Of(5));
    EXPECT_EQ(buffer[1], 'B');
    EXPECT_TRUE(tool.Quit());
}

TEST(InverterSimulatorTool, SetsTheWarningBitsAndRefusesTheQueryWhenTold)
{
    SimulatorTool tool;
    const std::string lowBattery = "00000000000010000000000000000000";
    // The warning bits are given at start and read back through the serial device, not through a
    // tool command.
    const std::string device = tool.Start({"--full-speed", "--warnings", QString::fromStdString(lowBattery)});
    ASSERT_FALSE(device.empty());

    PosixSerialOpener opener;
    TComm comm{opener};
    ASSERT_EQ(comm.Open(device), LinkStatus::Done);
    // The payload of the reply to the warning-status query; "(none)" when no frame came.
    const auto askWarnings = [&comm]() -> std::string {
        std::uint8_t buffer[64];
        comm.Purge();
        if (!comm.Write(FrameCommand("QPIWS")).Moved())
            return "(not sent)";
        const auto n = static_cast<long>(comm.ReadReplyUntilQuiet(buffer, FrameReplyRule()).bytes);
        const auto frame = FindReplyFrame(std::span(buffer, static_cast<size_t>(n)));
        return frame ? std::string(frame->payload) : "(none)";
    };
    EXPECT_EQ(askWarnings(), lowBattery);

    const std::string lineFail = "000001000000000000000000000000000001";
    // Each step gives a command line, its answer, and the payload the query returns afterwards; a
    // rejected line keeps the bits it found.
    const struct {
        const char* line;
        const char* answer;
        std::string payload; // the warning-status reply's payload afterwards
    } steps[] = {
        {"warnings 0000x", "error: warnings BITS|clear (BITS: 0 and 1 only)", lowBattery},
        {"warnings", "error: warnings BITS|clear (BITS: 0 and 1 only)", lowBattery},
        {"warnings clear", "ok", std::string(32, '0')}, // as many bits as the unit had
        {"warnings 000001000000000000000000000000000001", "ok", lineFail},
        {"nak QPIWS", "ok", "NAK"},
        {"nak off", "ok", lineFail},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(tool.Command(step.line), step.answer) << step.line;
        EXPECT_EQ(askWarnings(), step.payload) << step.line;
    }
    EXPECT_TRUE(tool.Quit());
}

namespace {

// Each parallel id's reply, decoded; none where it does not decode.
std::vector<std::optional<ParallelUnitReading>> parallelReplies(InverterModel& model)
{
    // Asks ids 0 to 8 and keeps nine entries, with nullopt where no frame came or the payload did
    // not decode, so callers can index by id.
    std::vector<std::optional<ParallelUnitReading>> units;
    for (int id = 0; id <= 8; ++id) {
        const Bytes reply = answer(model, "QPGS" + std::to_string(id));
        const auto frame = FindReplyFrame(reply);
        units.push_back(frame ? DecodeParallelUnit(frame->payload) : std::nullopt);
    }
    return units;
}

} // namespace

// The parallel query answers as real units do: every id decodes, the system's units with
// values of their own and the system's sums, the other ids as ids without a unit.
TEST(InverterModel, AParallelSystemAnswersForEachOfItsUnits)
{
    // Each case gives the unit count, first id, ids switched off, and the ids expected to describe
    // a unit; 0 units stands for a unit standing alone, which describes itself at id 0.
    const struct {
        const char* name;
        int units;
        int firstId;
        std::vector<int> absent; // ids switched off
        std::vector<int> ids;    // the ids that describe a unit
    } cases[] = {
        {"standing alone", 0, 0, {}, {0}},
        {"two from id 0", 2, 0, {}, {0, 1}},
        {"three from id 1", 3, 1, {}, {1, 2, 3}},
        {"three, the second switched off", 3, 0, {1}, {0, 2}},
        {"nine", 9, 0, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InverterModel model;
        // For each id that describes a unit, its serial number and its apparent power are
        // gathered.
        ASSERT_TRUE(model.SetParallelSystem(c.units, c.firstId));
        for (const int id : c.absent)
            ASSERT_TRUE(model.SetParallelUnitPresent(id, false));
        const auto units = parallelReplies(model);
        std::vector<int> described;
        std::set<std::string> serials;
        double apparentSum = 0;
        // Every id from 0 to 8 must decode, including ids without a unit.
        for (int id = 0; id <= 8; ++id) {
            const auto& unit = units[static_cast<size_t>(id)];
            ASSERT_TRUE(unit) << "id " << id;
            if (!unit->DescribesAUnit())
                continue;
            described.push_back(id);
            serials.insert(unit->SerialNumber);
            apparentSum += unit->OutputApparentPowerVa;
            // InParallel and OutputMode 1 are expected only when a parallel system was set.
            EXPECT_EQ(unit->InParallel, c.units > 0);
            EXPECT_EQ(unit->OutputMode, c.units > 0 ? 1 : 0);
        }
        EXPECT_EQ(described, c.ids);
        EXPECT_EQ(serials.size(), c.ids.size()) << "each unit its own serial number";
        EXPECT_TRUE(serials.contains(model.SerialNumber())) << "the unit on the cable among them";
        // Every described unit reports the summed apparent power of the described units as the
        // system's: with the second of three switched off, only ids 0 and 2 count.
        for (const int id : c.ids)
            EXPECT_EQ(units[static_cast<size_t>(id)]->SystemOutputApparentPowerVa, apparentSum) << "id " << id;
    }
    // Refused systems: a single unit, a first id of 2, and nine units starting at id 1, which
    // would need ids up to 9.
    EXPECT_FALSE(InverterModel().SetParallelSystem(1, 0));
    EXPECT_FALSE(InverterModel().SetParallelSystem(2, 2));
    EXPECT_FALSE(InverterModel().SetParallelSystem(9, 1));
    // Without a parallel system there is no unit 1 to switch off.
    EXPECT_FALSE(InverterModel().SetParallelUnitPresent(1, false)) << "standing alone: no unit 1";
}

TEST(InverterModel, AUnitOfAParallelSystemFallsIntoFaultAndLeavesAndComesBack)
{
    InverterModel model;
    // The second PV input is set before the system, so parallel replies carry its extra fields.
    model.SetSecondPv("01.0 202.0 00205");
    ASSERT_TRUE(model.SetParallelSystem(2, 1));
    // A fault code on unit 2 gives it fault mode with that code; unit 1 keeps 0.
    ASSERT_TRUE(model.SetParallelUnitFault(2, 83));
    auto units = parallelReplies(model);
    ASSERT_TRUE(units[2]);
    EXPECT_EQ(units[2]->Mode, InverterMode::Fault);
    EXPECT_EQ(units[2]->FaultCode, 83);
    EXPECT_EQ(units[1]->FaultCode, 0);
    EXPECT_TRUE(units[2]->Pv2VoltageV) << "29 fields from a unit with a second PV input";
    // With unit 2 switched off, unit 1 is the whole system and its system sum equals its own
    // apparent power.
    ASSERT_TRUE(model.SetParallelUnitPresent(2, false));
    units = parallelReplies(model);
    EXPECT_FALSE(units[2]->DescribesAUnit());
    EXPECT_EQ(units[1]->SystemOutputApparentPowerVa, units[1]->OutputApparentPowerVa) << "the system is one unit now";
    // Bringing unit 2 back and clearing its fault with 0 returns it to the system's mode.
    ASSERT_TRUE(model.SetParallelUnitPresent(2, true));
    ASSERT_TRUE(model.SetParallelUnitFault(2, 0));
    units = parallelReplies(model);
    EXPECT_TRUE(units[2]->DescribesAUnit());
    EXPECT_EQ(units[2]->Mode, ModeOfLetter(model.ModeLetter())) << "the mode of the system";
    // QPGS0 can be refused like any other command.
    model.SetRefused("QPGS0", true);
    EXPECT_EQ(answer(model, "QPGS0"), InverterModel::FrameReply("NAK")) << "a unit without the query";
}

namespace {

// Frames a "^" query, or a setting when setting is true, and reads the reply bytes as a caret
// reply.
CaretReply caretAnswer(InverterModel& model, std::string_view payload, bool setting = false)
{
    return ReadCaretReply(payloadOf(model.Answer(setting ? FrameCaretSetting(payload) : FrameCaretQuery(payload))));
}

} // namespace

// A unit of the "^" family answers from the same scenario: the same values, ratings and
// settings as the "(" family's replies hold, and "^0" to the other family's queries.
TEST(InverterModel, SpeaksTheCaretFamilyFromTheSameScenario)
{
    InverterModel model;
    model.SetFullSpeed(true);
    // QPIRI is asked while the model still speaks the "(" family; the rated payload lies between
    // the '(' and the last three bytes.
    const Bytes parenReply = answer(model, "QPIRI");
    const auto parenRated = DecodeRatedInfo(std::string(parenReply.begin() + 1, parenReply.end() - 3));
    ASSERT_TRUE(parenRated);
    // From here on, the same model answers in the "^" family.
    model.SetFamily(InverterModel::Family::Caret);

    EXPECT_EQ(caretAnswer(model, "PI").Fields, std::vector<std::string>{"18"});
    EXPECT_EQ(DecodeCaretSerialNumber(caretAnswer(model, "ID").Fields), model.SerialNumber());
    const auto status = DecodeCaretStatus(caretAnswer(model, "GS").Fields);
    ASSERT_TRUE(status);
    EXPECT_DOUBLE_EQ(status->GridVoltageV, 230.0);
    EXPECT_DOUBLE_EQ(status->BatteryVoltageV, 57.5);
    EXPECT_EQ(status->ChargingCurrentA, 12);
    EXPECT_EQ(status->BatteryCapacityPercent, 100);
    EXPECT_EQ(status->Pv1PowerW, 1453); // 14 A at 103.8 V
    EXPECT_EQ(status->Mppt1State, 2);   // charging from the sun, as the status bits say
    const auto rated = DecodeCaretRatings(caretAnswer(model, "PIRI").Fields);
    ASSERT_TRUE(rated);
    // Ratings from PIRI, converted with RatedInfoOfCaret, must match the "(" family's rated
    // information.
    EXPECT_EQ(RatedInfoOfCaret(*rated), *parenRated);
    // Each mode letter set on the model comes back decoded as the matching mode in the MOD reply.
    for (const auto& [letter, mode] : {std::pair{'L', InverterMode::Line}, std::pair{'B', InverterMode::Battery},
                                        std::pair{'F', InverterMode::Fault}, std::pair{'S', InverterMode::StandBy}}) {
        model.SetModeLetter(letter);
        EXPECT_EQ(DecodeCaretMode(caretAnswer(model, "MOD").Fields), mode) << letter;
    }
    EXPECT_TRUE(DecodeCaretFaultStatus(caretAnswer(model, "FWS").Fields));
    EXPECT_TRUE(DecodeCaretEnergy(caretAnswer(model, "EY2024").Fields));
    EXPECT_EQ(DecodeCaretCurrentSteps(caretAnswer(model, "MCHGCR").Fields)->front(), 10);

    // Each of these requests gets a refusal: a "(" family query, an unknown query, and EY without
    // its date.
    const struct {
        const char* what;
        Bytes request;
    } refusals[] = {
        {"the other family's query", FrameCommand("QPI")},
        {"a query it lacks", FrameCaretQuery("XYZ")},
        {"an energy query without its date", FrameCaretQuery("EY")},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(ReadCaretReply(payloadOf(model.Answer(r.request))).Kind, CaretReplyKind::Refused) << r.what;
}

TEST(InverterModel, TakesTheCaretSettingsByTheSameRules)
{
    InverterModel model;
    model.SetFullSpeed(true);
    model.SetFamily(InverterModel::Family::Caret);
    // Reads the current ratings through PIRI, converted to the "(" family's RatedInfo.
    const auto rated = [&model] { return RatedInfoOfCaret(*DecodeCaretRatings(caretAnswer(model, "PIRI").Fields)); };

    // The settings run in order on one model; after each refusal the ratings stay as they were.
    const struct {
        const char* setting;
        CaretReplyKind reply;
    } cases[] = {
        {"PCP0,1", CaretReplyKind::Accepted},   {"POP0", CaretReplyKind::Accepted},
        {"MCHGC0,030", CaretReplyKind::Accepted}, {"MUCHGC0,020", CaretReplyKind::Accepted},
        {"MCHGV560,540", CaretReplyKind::Accepted}, {"BUCD470,000", CaretReplyKind::Accepted},
        {"PSDV440", CaretReplyKind::Accepted},  {"PBT0", CaretReplyKind::Accepted},
        {"MCHGC0,065", CaretReplyKind::Refused}, // not a step the unit lists
        {"PCP1,1", CaretReplyKind::Refused},    // another machine
        {"MCHGV560,570", CaretReplyKind::Refused}, // float above bulk: neither is taken
        {"XYZ1", CaretReplyKind::Refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(caretAnswer(model, c.setting, true).Kind, c.reply) << c.setting;
    // The ratings show the accepted settings: PCP0,1 and POP0 set the priorities, MCHGV560,540
    // sets bulk 56.0 and float 54.0, BUCD470,000 sets re-charge 47.0 and re-discharge 0.0, and
    // PSDV440 sets cut-off 44.0.
    const RatedInfo now = rated();
    EXPECT_EQ(now.ChargerSource, ChargerPriority::SolarAndUtility);
    EXPECT_EQ(now.OutputSource, OutputPriority::SolarFirst);
    EXPECT_EQ(now.MaxChargingA, 30);
    EXPECT_EQ(now.MaxUtilityChargingA, 20);
    EXPECT_DOUBLE_EQ(now.BulkV, 56.0);
    EXPECT_DOUBLE_EQ(now.FloatV, 54.0);
    EXPECT_DOUBLE_EQ(now.RechargeV, 47.0);
    EXPECT_DOUBLE_EQ(*now.RedischargeV, 0.0);
    EXPECT_DOUBLE_EQ(now.CutOffV, 44.0);
    EXPECT_EQ(now.Battery, BatteryType::Agm);
}

// A unit that hears only requests without a CRC stays silent to framed ones and answers
// without a CRC.
TEST(InverterModel, ACaretUnitWithoutCrcAnswersOnlyRequestsWithoutOne)
{
    InverterModel model;
    model.SetFullSpeed(true);
    model.SetFamily(InverterModel::Family::CaretWithoutCrc);
    // A query framed with a CRC gets no bytes at all.
    EXPECT_TRUE(model.Answer(FrameCaretQuery("PI")).empty());
    const Bytes reply = payloadOf(model.Answer(FrameCaretQueryWithoutCrc("PI")));
    // The reply has no CRC between the payload and the CR.
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "^D00518\r");
    EXPECT_EQ(ReadCaretReply(reply, CaretCrc::Absent).Fields, std::vector<std::string>{"18"});
    const auto commands = model.ReceivedCommands();
    // Both requests are recorded, the silent one as well, and the one without a CRC is marked as
    // such.
    EXPECT_EQ(commands, (std::vector<std::string>{"^P005PI", "^P005PI without CRC"}));
}

// A unit that answers Modbus only: a read at its address gets data, the text families'
// queries and reads at other addresses get nothing.
TEST(InverterModel, AModbusOnlyUnitAnswersReadsAtItsAddressAndNothingElse)
{
    InverterModel model;
    model.SetFullSpeed(true);
    model.SetFamily(InverterModel::Family::ModbusOnly);
    // The first probe's request, recorded below as "modbus read 1 201 1": address 1, register 201,
    // one register.
    const ModbusProbe& probe = ModbusProbes()[0];
    const Bytes reply = payloadOf(model.Answer(ModbusReadRequest(probe.Address, probe.FirstRegister, probe.RegisterCount)));
    EXPECT_EQ(RecognizeModbusReply(probe.Address, reply), ModbusAnswer::Data);
    // Seven bytes for one register read; byte 4 holds the mode register's value, 3.
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[4], 3) << "the mode register says off-grid";
    // A "(" query, a "^" query and a read at address 5 each get an empty schedule.
    for (const Bytes& silent : {FrameCommand("QPI"), FrameCaretQuery("PI"), ModbusReadRequest(5, 4501, 1)})
        EXPECT_TRUE(model.Answer(silent).empty());
    EXPECT_EQ(model.ReceivedCommands().front(), "modbus read 1 201 1");
}
