/*
 * Checks the main-values (QPIGS) query against the simulated inverter supplied by QueryFixture.
 * Each test arranges the reply first, with a length, raw bytes, stale bytes or an injected fault
 * set on `model`, and then calls `queries.QueryMainValues()` or a driver's read steps. It then
 * judges the result through the shared `record`, the reply slots, the poll counters and the
 * messages in `memo`. The fixture keeps one record for the whole test, so the loops reset or
 * recreate every field they go on to check. Accepted replies fill the record and step the line
 * counter. Rejected replies leave the readings, the poll time and the status bits as they were,
 * and count exactly one reason.
 */
#include "QueryFixture.h"

#include "inverter/FlowTexts.h"
#include "inverter/pi18/CaretDriver.h"
#include "inverter/pi30/Pi30Driver.h"
#include "inverter/pi30/Frame.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>

using namespace quorvane;
using namespace std::chrono_literals;
using quorvane::sim::Fault;
using quorvane::sim::FaultSpec;
using MainValuesQuery = quorvane::testsupport::QueryFixture;

namespace quorvane {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in namespace
// quorvane. It makes a failed comparison of `record.Polls` print every counter by name instead of
// raw bytes.
void PrintTo(const PollCounters& polls, std::ostream* out)
{
    *out << "requests " << polls.Requests << ", accepted " << polls.Accepted << ", send failed " << polls.SendFailed
         << ", no reply " << polls.NoReply << ", bad frame " << polls.BadFrame << ", refused " << polls.Refused
         << ", malformed " << polls.Malformed << ", reconnects " << polls.Reconnects;
}

} // namespace quorvane

namespace {

// ChargeOn, SolarCharging, LineCharging.
std::tuple<int, int, int> statusBits(const MeasurementRecord& record)
{
    // Packs the three flags into one tuple so a single EXPECT_EQ against `std::make_tuple` checks
    // all of them and reports them together.
    return {record.ChargeOn, record.SolarCharging, record.LineCharging};
}

} // namespace

TEST_F(MainValuesQuery, AnAcceptedReplyFillsTheRecord)
{
    // The flags (true, false, true) are expected back below as ChargeOn 1, SolarCharging 0 and
    // LineCharging 1.
    model.SetStatusBits(true, false, true);
    // The poll time is stamped and then the clock moves 10 s, so the accepted reply must yield
    // SecondsSincePrevPoll of exactly 10.0 and a new PollTime equal to now.
    record.PollTime = clock.now();
    clock.advance(10s);
    queries.QueryMainValues();

    EXPECT_TRUE(record.ValuesValid);
    // The first field of the reply lands in slot 1, not slot 0.
    EXPECT_EQ(queries.ReplyFields()[1], "230.0");
    EXPECT_EQ(record.AcVoltage, "230.0");
    // The display values drop leading zeros: "0161" becomes "161", and an all-zero "00000" keeps a
    // single "0".
    EXPECT_EQ(record.OutputApparentPower, "161");  // "0161"
    EXPECT_EQ(record.PvInputCurrent, "14");        // "0014"
    EXPECT_EQ(record.DischargeCurrent, "0");       // "00000"
    EXPECT_EQ(record.SccBatteryVoltage, "57.45");
    EXPECT_EQ(queries.ReplyFields()[21], "010"); // the last field as sent, nothing of the CRC and CR
    EXPECT_EQ(record.ChargeOn, 1);
    EXPECT_EQ(record.SolarCharging, 0);
    EXPECT_EQ(record.LineCharging, 1);
    EXPECT_TRUE(record.LinePresent);
    EXPECT_EQ(record.SecondsSincePrevPoll, 10.0);
    EXPECT_EQ(record.PollTime, clock.now());
    // An accepted reply writes nothing to the message memo.
    EXPECT_TRUE(memo.Lines().empty());
    EXPECT_EQ(model.ReceivedCommands(), std::vector<std::string>{"QPIGS"});
    // The designated initializer leaves every other counter at zero, so a success must not also
    // count as a failure of some kind.
    EXPECT_EQ(record.Polls, (PollCounters{.Requests = 1, .Accepted = 1}));
}

TEST_F(MainValuesQuery, RejectedRepliesKeepTheRecordAndReportOnlyWhenAsked)
{
    // Dropping the last byte removes the final CR and leaves a frame one byte shorter than `full`.
    Bytes withoutCr = model.MainValuesReply();
    withoutCr.pop_back();
    Bytes crReplaced = model.MainValuesReply();
    crReplaced.back() = 'X';
    const Bytes usual = model.MainValuesReply();
    // The payload lies between the leading '(' and the last three bytes, the two CRC bytes and the
    // CR. A framed payload is therefore its size plus 4, as "NAK" gives 7.
    const std::string payload(usual.begin() + 1, usual.end() - 3);
    std::string nulInAField = payload;
    nulInAField[2] = '\0'; // "23\0.0": as the AC voltage, read as 0
    std::string letterInAField = payload;
    letterInAField[2] = 'A';
    // Cutting just before the status-bit field leaves the sixteen measurements without the status
    // bits.
    const std::string sixteenFields = payload.substr(0, payload.find(" 00110110"));
    // The length of a usual frame is the received count that most cases expect.
    const size_t full = model.MainValuesReply().size();
    const struct {
        const char* name;
        std::optional<FaultSpec> fault;
        Bytes raw;
        size_t received;
        // A pointer to the PollCounters member this case must raise by exactly one, applied below
        // with `.*`.
        std::uint64_t PollCounters::*reason; // the rejection it counts as
        // Only the NAK case sets this, and it is the only case that prints the refusal sentence
        // before the receive error.
        bool refused = false;
    } cases[] = {
        {"no answer", FaultSpec{.kind = Fault::NoAnswer}, {}, 0, &PollCounters::NoReply},
        {"wrong CRC", FaultSpec{.kind = Fault::WrongCrc}, {}, full, &PollCounters::BadFrame},
        {"truncated", FaultSpec{.kind = Fault::Truncated}, {}, full / 2, &PollCounters::BadFrame},
        {"line noise", FaultSpec{.kind = Fault::Garbage}, {}, full, &PollCounters::BadFrame},
        {"no final CR", std::nullopt, withoutCr, full - 1, &PollCounters::BadFrame},
        {"the CR replaced by another byte", std::nullopt, crReplaced, full, &PollCounters::BadFrame},
        // Frames whose CRC holds but which are no main-values reply.
        {"a refusal", std::nullopt, sim::InverterModel::FrameReply("NAK"), 7, &PollCounters::Refused, true},
        {"two fields", std::nullopt, sim::InverterModel::FrameReply("230.0 50.0"), 14, &PollCounters::Malformed},
        {"sixteen fields", std::nullopt, sim::InverterModel::FrameReply(sixteenFields), sixteenFields.size() + 4,
         &PollCounters::Malformed},
        // The frame reader takes printable payloads only.
        {"a NUL inside a field", std::nullopt, sim::InverterModel::FrameReply(nulInAField), full,
         &PollCounters::BadFrame},
        {"a letter where a number belongs", std::nullopt, sim::InverterModel::FrameReply(letterInAField), full,
         &PollCounters::Malformed},
    };
    // Every case runs twice: once with ShowAllErrors off, when no message may appear, and once
    // with it on.
    for (const bool showAllErrors : {false, true}) {
        link.ShowAllErrors = showAllErrors;
        for (const auto& c : cases) {
            memo.Clear();
            // Sentinel values that an accepted parse would overwrite; they must still read
            // "previous" afterwards.
            record.AcVoltage = record.AcFrequency = "previous";
            const ReplySlots fieldsBefore = queries.ReplyFields();
            // Status bits (1, 1, 0) and a present line are planted so the test can see that a
            // rejected reply leaves both alone.
            record.ChargeOn = record.SolarCharging = 1;
            record.LineCharging = 0;
            record.LinePresent = record.LinePresentPrev = true;
            record.LineTransition = 0;
            const QDateTime pollTime = record.PollTime;
            const int readings = record.ValidReadings;
            // The expected counters are the current ones plus one request and one of this case's
            // reason.
            PollCounters counted = record.Polls;
            ++counted.Requests;
            ++(counted.*c.reason);
            // Raw replies from the previous case are cleared, so a case without `raw` gets the
            // model's usual reply or its fault.
            model.ClearRawReplies();
            if (!c.raw.empty())
                model.SetRawReply("QPIGS", c.raw);
            if (c.fault)
                model.InjectFault(*c.fault);
            // The port is purged between cases, so leftovers from a truncated or garbage reply are
            // not read as part of this case.
            comm.Purge();
            // The clock moves 1 s, so a rejected reply that wrongly restamped PollTime would no
            // longer match `pollTime`.
            clock.advance(1s);
            queries.QueryMainValues();

            EXPECT_FALSE(record.ValuesValid) << c.name;
            EXPECT_EQ(record.ValidReadings, readings) << c.name;
            EXPECT_EQ(record.Polls, counted) << c.name;
            EXPECT_EQ(record.AcVoltage, "previous") << c.name;
            EXPECT_EQ(record.AcFrequency, "previous") << c.name;
            EXPECT_EQ(queries.ReplyFields(), fieldsBefore) << c.name;
            EXPECT_EQ(record.PollTime, pollTime) << c.name; // the reading time stays with the last reading
            EXPECT_EQ(statusBits(record), std::make_tuple(1, 1, 0)) << c.name;
            // No line fault out of a reply that was no reading.
            EXPECT_TRUE(record.LinePresent) << c.name;
            EXPECT_EQ(record.LineTransition, 0) << c.name;
            // The error message shows the received byte count twice, as "n/n". For "no final CR"
            // that reads (full-1)/(full-1).
            const std::string n = std::to_string(c.received);
            std::vector<std::string> expected;
            // The refusal adds its own line, "Inverter refused QPIGS (NAK).", ahead of the generic
            // receive error, and only when errors are shown.
            if (showAllErrors && c.refused)
                expected.push_back("Inverter refused QPIGS (NAK).");
            if (showAllErrors)
                expected.push_back("Error receiving main values (" + n + "/" + n + ")");
            EXPECT_EQ(messages(), expected) << c.name;
        }
    }
}

// Every shape must be accepted on both polls and must give the same readings, so field positions
// hold across lengths and across what earlier bytes leave behind.
TEST_F(MainValuesQuery, EveryShapeOfReplyAndHabitOfUnitIsRead)
{
    // In virtual time at line pace: a LF after the CR, or bytes before the reply, that come
    // 50 ms and more away from it.
    const struct {
        const char* name;
        int length;
        bool lineFeed;
        Bytes stale;
    } cases[] = {
        {"110 bytes", 110, false, {}},
        {"17 fields of older firmware", 94, false, {}},
        {"five-digit power fields", 112, false, {}},
        {"24 fields", 119, false, {}},
        {"24 fields, a longer last one", 120, false, {}},
        {"24 fields, five-digit power fields", 122, false, {}},
        {"a LF after the CR", 110, true, {}},
        {"the tail of an earlier reply first", 110, false, sim::InverterModel::kDefaultStaleBytes},
        {"a LF first", 122, true, {0x0A}},
        {"an echo of the request first", 110, false, FrameCommand("QPIGS")},
        {"an earlier partial frame first", 110, false, {'(', '2', '3', '0', '.', '0', ' '}},
    };
    for (const auto& c : cases) {
        // The case stops early if the model cannot produce this length, since the later checks
        // would then test the wrong shape.
        ASSERT_TRUE(model.SetMainValuesLength(c.length)) << c.name;
        model.SetLineFeedAfterCr(c.lineFeed);
        model.SetStaleBytes(c.stale);
        ASSERT_EQ(model.MainValuesReply().size(), static_cast<size_t>(c.length)) << c.name;
        // A fresh record per case keeps values from an earlier case from satisfying this case's
        // checks.
        record = MeasurementRecord();
        // Two polls run because stale bytes or a trailing LF from the first reply are still there
        // when the second one is read.
        for (int poll = 0; poll < 2; ++poll) { // the second after whatever the first left behind
            queries.QueryMainValues();
            EXPECT_TRUE(record.ValuesValid) << c.name << ", poll " << poll;
        }
        EXPECT_EQ(record.AcVoltage, "230.0") << c.name;
        EXPECT_EQ(record.OutputApparentPower, "161") << c.name; // "0161" or "00161"
        EXPECT_EQ(record.OutputActivePower, "119") << c.name;
        EXPECT_EQ(record.DischargeCurrent, "0") << c.name;
        // The status bits sit in slot 17 in every shape, right after the sixteen measurements.
        EXPECT_EQ(queries.ReplyFields()[17], "00110110") << c.name;
        EXPECT_EQ(statusBits(record), std::make_tuple(1, 1, 0)) << c.name;
    }
    EXPECT_TRUE(memo.Lines().empty());
}

// Three captured payloads of different lengths check that the flags come from the status field and
// not from a fixed byte offset.
TEST_F(MainValuesQuery, TheStatusBitsAreTheStatusFieldsWhateverTheReplysLength)
{
    // Captured replies: the same status field in replies of 110, 112 and 122 bytes.
    const struct {
        const char* payload;
        size_t length;
        int chargeOn, solar, line;
        const char* chargeState;
    } cases[] = {
        {"238.3 50.0 230.2 50.0 0322 0205 005 422 53.20 000 050 0056 02.1 224.7 00.00 00000 00010110 00 00 00473 010",
         110, 1, 1, 0, "Solar charge"},
        {"243.0 49.8 230.1 50.0 00276 00147 002 375 53.20 000 050 0032 00.8 091.5 00.00 00000 00010110 00 00 00080 "
         "010 0 00 0000",
         122, 1, 1, 0, "Solar charge"},
        {"201.6 50.0 201.6 50.0 03749 03724 034 435 55.60 001 100 0046 00.0 000.0 00.00 00000 00010101 00 00 00000 110",
         112, 1, 0, 1, "Line charge"},
    };
    for (const auto& c : cases) {
        const Bytes reply = sim::InverterModel::FrameReply(c.payload);
        // The assertion confirms that the framed capture really has the length the case names.
        ASSERT_EQ(reply.size(), c.length);
        model.SetRawReply("QPIGS", reply);
        queries.QueryMainValues();
        ASSERT_TRUE(record.ValuesValid) << c.length;
        EXPECT_EQ(statusBits(record), std::make_tuple(c.chargeOn, c.solar, c.line))
            << c.length;
        // QueryMode then derives the charge state from the flags: solar set gives "Solar charge",
        // line set gives "Line charge".
        queries.QueryMode();
        EXPECT_EQ(ChargeStateText(record.Flow.Charge), c.chargeState) << c.length;
    }
}

// With no line, the first valid poll steps the counter to -1. A later rejected poll still steps
// it, reusing the flags the last valid reply left.
TEST_F(MainValuesQuery, LineAbsenceCountsAlsoOnRejectedPolls)
{
    model.SetLinePresent(false);
    queries.QueryMainValues();
    EXPECT_FALSE(record.LinePresent);
    EXPECT_EQ(record.LineTransition, -1);
    model.InjectFault({.kind = Fault::WrongCrc});
    queries.QueryMainValues(); // rejected: the step repeats with the flags as they are
    EXPECT_EQ(record.LineTransition, -1);
    // The next valid poll finds the line still gone, so the count goes one further down and
    // LastAbsenceCount follows it.
    queries.QueryMainValues();
    EXPECT_EQ(record.LineTransition, -2);
    EXPECT_EQ(record.LastAbsenceCount, -2);
}

// The front ends and the log sampler look at the record while a cycle waits for the line: the
// values and the mode in hand stand until the next reply is judged, in either family.
TEST_F(MainValuesQuery, TheReadingsInHandStandWhileTheNextRequestsAreUnderWay)
{
    using Family = sim::InverterModel::Family;
    // Each family pairs the simulator's reply style with the driver that speaks it: Paren with
    // Pi30Driver and Caret with CaretDriver.
    const struct {
        const char* name;
        Family family;
        std::function<std::unique_ptr<ProtocolDriver>(const DriverParts&)> make;
    } families[] = {
        {"(", Family::Paren, [](const DriverParts& parts) { return std::make_unique<Pi30Driver>(parts); }},
        {"^", Family::Caret, [](const DriverParts& parts) { return std::make_unique<CaretDriver>(parts); }},
    };
    // A snapshot of what a front end would see at the moment a request goes out.
    struct Seen {
        bool valuesValid;
        bool modeValid;
        std::optional<InverterMode> mode;
        // The defaulted comparison lets EXPECT_EQ compare whole vectors of snapshots.
        bool operator==(const Seen&) const = default;
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.name);
        model.SetFamily(family.family);
        record = MeasurementRecord{};
        // The driver is built over the fixture's own comm, record, memo, link and clock, so it
        // writes the same record the test reads.
        const auto driver = family.make(DriverParts{comm, record, memo, link, clock});
        const auto execute = [&](const LineRequest& request) { return driver->Execute(request); };
        // The driver must probe successfully before it reads; the test stops here otherwise.
        ASSERT_TRUE(RunHere(driver->Probe(), execute));
        // The main values and the mode, as a cycle reads them; what the record held meanwhile.
        const auto cycle = [&] {
            std::vector<Seen> seen;
            // The snapshot is taken before each request is executed, so it shows the record while
            // that request is still under way.
            const auto watched = [&](const LineRequest& request) {
                seen.push_back({record.ValuesValid, record.ModeValid, record.Flow.Mode});
                return execute(request);
            };
            RunHere(driver->ReadMainValues(), watched);
            RunHere(driver->ReadMode(), watched);
            return seen;
        };
        // The first cycle fills the values and the mode; its snapshots are not checked.
        cycle();
        ASSERT_TRUE(record.ValuesValid && record.ModeValid);
        const Seen held{true, true, record.Flow.Mode};
        // A cycle makes two requests, values then mode, and each must still see both valid flags
        // and the mode from before.
        EXPECT_EQ(cycle(), (std::vector<Seen>{held, held}));

        // Only the next main-values reply is corrupted.
        model.InjectFault({.kind = Fault::WrongCrc}); // the next main-values reply
        const std::vector<Seen> seen = cycle();
        ASSERT_FALSE(seen.empty());
        // The snapshot taken before the bad reply is judged still shows the held readings; only
        // once the reply is rejected does ValuesValid fall.
        EXPECT_EQ(seen.front(), held);
        EXPECT_FALSE(record.ValuesValid);
    }
}

// When disconnected, no bytes reach the model and no message appears even with all errors shown.
// The line step still runs: both flags clear give -1.
TEST_F(MainValuesQuery, DisconnectedMeansNoTrafficNoMessageButTheLineStep)
{
    link.LinkConnected = false;
    link.ShowAllErrors = true;
    record.LinePresentPrev = false;
    record.LinePresent = false;
    queries.QueryMainValues();
    EXPECT_FALSE(record.ValuesValid);
    EXPECT_EQ(record.LineTransition, -1);
    EXPECT_TRUE(memo.Lines().empty());
    EXPECT_EQ(model.ReceivedByteCount(), 0u);
}

// An unplugged port makes the send itself fail. That counts only SendFailed, shows the send error
// and leaves LineTransition at 0, unlike the disconnected case.
TEST_F(MainValuesQuery, ARequestThatCannotGoOutSkipsTheLineStep)
{
    link.ShowAllErrors = true;
    record.LinePresentPrev = false;
    record.LinePresent = false;
    model.Unplug();
    queries.QueryMainValues();
    EXPECT_EQ(messages(), std::vector<std::string>{"Error in send command."});
    EXPECT_EQ(record.LineTransition, 0);
    EXPECT_FALSE(record.ValuesValid);
    EXPECT_EQ(record.Polls, (PollCounters{.SendFailed = 1}));
}

// In test mode, every poll must come back valid with a present line and every value inside its
// range, without a byte on the port.
TEST_F(MainValuesQuery, TestModeMakesUpValuesWithoutTouchingThePort)
{
    link.Test = true;
    record.ChargeOn = 1;
    const struct {
        const ReportedValue& variable;
        int low, high;
    } ranges[] = {
        {record.AcVoltage, 200, 239},          {record.AcFrequency, 40, 54},        {record.OutputVoltage, 200, 239},
        {record.OutputFrequency, 40, 54},      {record.OutputApparentPower, 0, 3999}, {record.OutputActivePower, 0, 3999},
        {record.LoadPercent, 0, 99},           {record.BusVoltage, 380, 409},       {record.BatteryVoltage, 44, 54},
        {record.ChargingCurrent, 0, 19},       {record.BatteryCapacity, 0, 99},     {record.HeatSinkTemperature, 30, 59},
        {record.PvInputCurrent, 0, 39},        {record.PvInputVoltage, 40, 74},     {record.SccBatteryVoltage, 44, 54},
        {record.DischargeCurrent, 0, 99},
    };
    // Fifty polls are checked, each against every range.
    for (int poll = 0; poll < 50; ++poll) {
        queries.QueryMainValues();
        ASSERT_TRUE(record.ValuesValid);
        ASSERT_TRUE(record.LinePresent);
        for (const auto& range : ranges) {
            // std::stoi stops at the decimal point, so "49.9" is checked as 49 and each range
            // bounds the integer part.
            const int value = std::stoi(range.variable.Text());
            ASSERT_GE(value, range.low);
            ASSERT_LE(value, range.high);
        }
    }
    // The charge flag set before the loop survives the made-up readings.
    EXPECT_EQ(record.ChargeOn, 1);
    EXPECT_EQ(model.ReceivedByteCount(), 0u);
    EXPECT_TRUE(memo.Lines().empty());
}
