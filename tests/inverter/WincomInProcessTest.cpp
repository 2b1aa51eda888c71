// The serial port with the simulator's logic behind it in-process: the same exchanges as on a
// real line, with virtual time, so whole days of polling can run in milliseconds.
#include "InProcessLine.h"
#include "InverterModel.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/FrameReader.h"
#include "inverter/Wincom.h"
#include "LinkResultPrinting.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

using namespace quorvane;
using namespace std::chrono_literals;
using quorvane::sim::Fault;

namespace {

// Builds a fixture whose model is reached through the in-process opener at "/sim/inverter", and
// whose port maps COM3 to that path. Members start in declaration order, so model and opener exist
// before comm takes the opener.
class WincomInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        opener.Attach("/sim/inverter", model);
        ASSERT_EQ(comm.Open("COM3"), LinkStatus::Done);
    }

    // The bytes of the reply.
    int exchangeQuiet(std::string_view command)
    {
        // Purging first drops bytes left by an earlier reply or fault, so the returned count
        // covers this reply alone; only the byte count is returned, not the read's status.
        comm.Purge();
        comm.Write(FrameCommand(command));
        return static_cast<int>(comm.ReadUntilQuiet(buffer).bytes);
    }

    sim::InverterModel model;
    sim::InProcessOpener opener;
    TComm comm{opener, PortMap({{3, "/sim/inverter"}})};
    // 200 bytes is room for the longest reply used here, the 110-byte main values reply plus a
    // stray byte.
    std::uint8_t buffer[200] = {};
};

} // namespace

// The bytes read must equal the model's own reply, and DevicePath gives the mapped path, not
// "COM3".
TEST_F(WincomInProcess, RepliesComeWholeAndCorrectlyFramed)
{
    const int n = exchangeQuiet("QPIGS");
    EXPECT_EQ(Bytes(buffer, buffer + n), model.MainValuesReply());
    EXPECT_EQ(comm.DevicePath(), "/sim/inverter");
}

// From the cases: a 5-byte block read allows 20 ms a byte plus 200 ms, 300 ms, so a 300 ms delay
// already returns nothing while 100 ms returns all 5; a 60 ms pause after 2 bytes ends a block
// read at 2; the quiet gap lies between 200 and 230 ms; with extra bytes a read until quiet takes
// 5 + 2 = 7.
TEST_F(WincomInProcess, TimeOutsEndReadsWhereARealLineWould)
{
    // Each case: the fault on the next reply, the read, and the bytes it returns.
    const struct {
        const char* name;
        sim::FaultSpec fault;
        bool untilQuiet;
        int count;
        int expected;
    } cases[] = {
        {"no answer, read until quiet", {.kind = Fault::NoAnswer}, true, 0, 0},
        {"no answer, block read", {.kind = Fault::NoAnswer}, false, 5, 0},
        {"answer later than 20 * 5 + 200 ms", {.kind = Fault::Delay, .duration = 300ms}, false, 5, 0},
        {"answer within the time-out", {.kind = Fault::Delay, .duration = 100ms}, false, 5, 5},
        {"a pause longer than 50 ms between bytes", {.kind = Fault::SplitWithPauses, .duration = 60ms, .chunk = 2}, false, 5, 2},
        {"a pause shorter than the quiet gap", {.kind = Fault::SplitWithPauses, .duration = 200ms, .chunk = 2}, true, 0, 5},
        {"a pause longer than the quiet gap", {.kind = Fault::SplitWithPauses, .duration = 230ms, .chunk = 2}, true, 0, 2},
        {"truncated", {.kind = Fault::Truncated}, false, 5, 2},
        {"extra bytes after the CR", {.kind = Fault::ExtraBytes, .extra = {0x0A, 'Z'}}, true, 0, 7},
    };
    // Purge before each case so leftovers of the previous one are not counted; the injected fault
    // applies to the next reply.
    for (const auto& c : cases) {
        comm.Purge();
        model.InjectFault(c.fault);
        comm.Write(FrameCommand("QMOD"));
        const LinkResult read =
            c.untilQuiet ? comm.ReadUntilQuiet(buffer) : comm.ReadBlock(std::span(buffer, static_cast<size_t>(c.count)));
        EXPECT_EQ(read, LinkResult::Of(static_cast<size_t>(c.expected))) << c.name;
    }
}

// ReadReply ends at the end of the frame, not at the expected length: QID expects 18 but gets 17
// or 20 for 13 or 16 digits. Bytes ahead of the reply count but don't start the wait between
// bytes: an LF plus QMOD is 1 + 5 = 6, an echo of the 6-byte request plus QID is 24, and an LF
// before a late reply gives just 1.
TEST_F(WincomInProcess, AReplyReadEndsAtItsFrameAndOnlyTheReplyItselfIsTimed)
{
    // At line pace in virtual time: the simulator answers 50 ms after the request is in, and
    // bytes it sends before the reply leave as soon as the request is in.
    const struct {
        const char* name;
        const char* command;
        std::optional<size_t> expectedLength; // none: read until quiet
        int serialDigits = 14;
        bool lineFeed = false;
        Bytes stale = {};
        std::optional<sim::FaultSpec> fault = std::nullopt;
        int received = 0;
    } cases[] = {
        {"the mode", "QMOD", 5, 14, false, {}, std::nullopt, 5},
        {"a shorter serial number than reckoned with", "QID", 18, 13, false, {}, std::nullopt, 17},
        {"a longer one", "QID", 18, 16, false, {}, std::nullopt, 20},
        {"a LF after the CR is not waited for", "QMOD", 5, 14, true, {}, std::nullopt, 5},
        {"a LF before the reply, 50 ms and more ahead of it", "QMOD", 5, 14, false, {0x0A}, std::nullopt, 6},
        {"an echo of the request before the reply", "QID", 18, 14, false, FrameCommand("QID"), std::nullopt, 6 + 18},
        {"bytes after the CR are not waited for", "QMOD", 5, 14, false, {},
         sim::FaultSpec{.kind = Fault::ExtraBytes, .extra = {'Z'}}, 5},
        {"no answer", "QMOD", 5, 14, false, {}, sim::FaultSpec{.kind = Fault::NoAnswer}, 0},
        {"half a reply", "QMOD", 5, 14, false, {}, sim::FaultSpec{.kind = Fault::Truncated}, 2},
        {"a damaged reply is read to its end", "QMOD", 5, 14, false, {}, sim::FaultSpec{.kind = Fault::WrongCrc}, 5},
        {"a reply later than 20 * 5 + 200 ms", "QMOD", 5, 14, false, {},
         sim::FaultSpec{.kind = Fault::Delay, .duration = 300ms}, 0},
        {"bytes before a reply that comes too late", "QMOD", 5, 14, false, {0x0A},
         sim::FaultSpec{.kind = Fault::Delay, .duration = 300ms}, 1},
        {"a pause longer than 50 ms inside the reply", "QMOD", 5, 14, false, {},
         sim::FaultSpec{.kind = Fault::SplitWithPauses, .duration = 60ms, .chunk = 2}, 2},
        {"main values end at the CR", "QPIGS", std::nullopt, 14, false, {},
         sim::FaultSpec{.kind = Fault::ExtraBytes, .extra = {'Z'}}, 110},
        {"main values with a LF after the CR", "QPIGS", std::nullopt, 14, true, {0x0A}, std::nullopt, 111},
        {"a damaged reply is read until the line is quiet", "QPIGS", std::nullopt, 14, false, {},
         sim::FaultSpec{.kind = Fault::WrongCrc}, 110},
        {"a pause shorter than the quiet gap", "QPIGS", std::nullopt, 14, false, {},
         sim::FaultSpec{.kind = Fault::SplitWithPauses, .duration = 200ms, .chunk = 40}, 110},
        {"a pause longer than the quiet gap", "QPIGS", std::nullopt, 14, false, {},
         sim::FaultSpec{.kind = Fault::SplitWithPauses, .duration = 230ms, .chunk = 40}, 40},
    };
    // Every case sets serial length, line feed and stale bytes, so no setting from an earlier case
    // leaks in; only the fault is optional.
    for (const auto& c : cases) {
        model.SetSerialNumberLength(c.serialDigits);
        model.SetLineFeedAfterCr(c.lineFeed);
        model.SetStaleBytes(c.stale);
        if (c.fault)
            model.InjectFault(*c.fault);
        comm.Purge();
        comm.Write(FrameCommand(c.command));
        // A known length uses ReadReply; with none, the read runs until the line is quiet, still
        // ending at the frame by FrameReplyRule.
        const LinkResult read = c.expectedLength ? comm.ReadReply(buffer, *c.expectedLength, FrameReplyRule())
                                                 : comm.ReadReplyUntilQuiet(buffer, FrameReplyRule());
        EXPECT_EQ(read, LinkResult::Of(static_cast<size_t>(c.received))) << c.name;
    }
}

// Each content fault must give a reply that fails the CRC check, and the clean exchange after them
// must pass, so a fault lasts one reply only.
TEST_F(WincomInProcess, ContentFaultsBreakTheCrc)
{
    for (const Fault kind : {Fault::WrongCrc, Fault::Garbage, Fault::Truncated}) {
        model.InjectFault({.kind = kind});
        const int n = exchangeQuiet("QPIGS");
        // The n >= 3 guard keeps n - 3 from going negative when a reply is empty or nearly so.
        EXPECT_FALSE(n >= 3 && ReplyCrcOk(std::span(buffer, static_cast<size_t>(n)), n - 3)) << static_cast<int>(kind);
    }
    const int n = exchangeQuiet("QPIGS");
    EXPECT_TRUE(ReplyCrcOk(std::span(buffer, static_cast<size_t>(n)), n - 3));
}

// While comm holds the device a second port can't see it; after an unplug an exchange yields 0
// bytes, writes and reads fail as Lost, and even after Close the device stays gone.
TEST_F(WincomInProcess, OneOpenPortPerDeviceAndUnplugEndsTheLine)
{
    TComm second{opener, PortMap({{3, "/sim/inverter"}})};
    EXPECT_FALSE(second.PortExists("COM3"));
    model.InjectFault({.kind = Fault::Unplug});
    EXPECT_EQ(exchangeQuiet("QID"), 0);
    EXPECT_EQ(comm.Write(FrameCommand("QID")), LinkResult::Failure(LinkStatus::Lost));
    EXPECT_EQ(comm.ReadBlock(std::span(buffer, 18)), LinkResult::Failure(LinkStatus::Lost));
    comm.Close();
    EXPECT_FALSE(second.PortExists("COM3"));
}

// The transport read is called directly: the limits allow two hours, but the completion check ends
// it at 40 bytes without waiting out the hour-long pause.
TEST(InProcessLineRead, AReadEndsWhenItsCompletionCheckSaysTheReplyIsWhole)
{
    // Forty bytes now, the rest an hour later: a read that waited for its gaps would take the
    // hour (virtual here) and return everything.
    sim::InverterModel model;
    sim::InProcessLine line(model);
    model.InjectFault({.kind = Fault::SplitWithPauses, .duration = 1h, .chunk = 40});
    line.write(FrameCommand("QPIGS"), 1s);
    std::uint8_t buffer[200] = {};
    const ReadLimits limits{.firstByte = 2h, .interByte = 2h, .total = {}, .complete = [](auto received) {
                                return received.size() >= 40;
                            }};
    EXPECT_EQ(line.read(buffer, limits), LinkResult::Of(40));
}

namespace {

// A port whose driver reports line errors on demand, for what a pty cannot produce.
class ErrorReportingLine final : public SerialTransport {
public:
    // Holds a reference to the opener's deque, so the test can queue statuses after the port is
    // open.
    explicit ErrorReportingLine(std::deque<LineStatus>& statuses) : m_statuses(statuses) {}
    LinkResult write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override
    {
        return LinkResult::Of(bytes.size());
    }
    LinkResult read(std::span<std::uint8_t> buffer, const ReadLimits&) override
    {
        std::fill(buffer.begin(), buffer.end(), 'x');
        return LinkResult::Of(buffer.size());
    }
    void purge() override {}
    LineStatus takeLineStatus() override
    {
        // With no queued status the default is returned, which the test's second read shows counts
        // as no error.
        if (m_statuses.empty())
            return {};
        const LineStatus status = m_statuses.front();
        m_statuses.pop_front();
        return status;
    }

private:
    std::deque<LineStatus>& m_statuses;
};

// Each line it opens shares the opener's deque, so the opener must outlive those lines.
class ErrorReportingOpener final : public SerialOpener {
public:
    OpenedPort open(const std::string&) override { return {std::make_unique<ErrorReportingLine>(statuses)}; }
    std::deque<LineStatus> statuses;
};

} // namespace

// A framing and break error fails one read with 0 bytes and both flags; the status is consumed, so
// the next read returns all 5 bytes. A failed status query fails the read as StatusUnknown.
TEST(WincomLineErrors, AFramingErrorFailsOneBlockReadOnly)
{
    ErrorReportingOpener opener;
    TComm comm{opener};
    comm.Open("/dev/anything");
    std::uint8_t buffer[5];

    opener.statuses = {{.queryFailed = false, .errors = LineErrorFlags::Framing | LineErrorFlags::Break}};
    EXPECT_EQ(comm.ReadBlock(buffer),
              (LinkResult{LinkStatus::LineErrors, 0, LineErrorFlags::Framing | LineErrorFlags::Break}));
    EXPECT_EQ(comm.ReadBlock(buffer), LinkResult::Of(5));

    opener.statuses = {{.queryFailed = true, .errors = 0}};
    EXPECT_EQ(comm.ReadBlock(buffer), LinkResult::Failure(LinkStatus::StatusUnknown));
}

// ShownReadCount gives the byte count on success, -1 for Failed and Lost, -3 for line errors and
// -4 for StatusUnknown and NotOpen.
TEST(LinkResultShown, AReadOfKnownLengthShowsTheNumbersTheMemoAlwaysShowed)
{
    // "Error receiving status (n/5)": the bytes, or the codes of the reads that were not made.
    const struct {
        LinkResult read;
        int shown;
    } cases[] = {
        {LinkResult::Of(0), 0},
        {LinkResult::Of(3), 3},
        {LinkResult::Failure(LinkStatus::Failed), -1},
        {LinkResult::Failure(LinkStatus::Lost), -1},
        {{LinkStatus::LineErrors, 0, LineErrorFlags::Parity}, -3},
        {LinkResult::Failure(LinkStatus::StatusUnknown), -4},
        {LinkResult::Failure(LinkStatus::NotOpen), -4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownReadCount(c.read), c.shown) << ::testing::PrintToString(c.read);
}
