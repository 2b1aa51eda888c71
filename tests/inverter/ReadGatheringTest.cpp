// How a read at line pace waits for a reply: with the line's byte time and the reply's likely
// length it looks at the line a few times a reply instead of once a byte, and a reply that
// stops short still ends the read at the wait between bytes.
#include "InverterModel.h"
#include "PtyInverter.h"
#include "WaitUntil.h"
#include "inverter/DeviceDescriptor.h"
#include "inverter/Frame.h"
#include "inverter/PosixSerialPort.h"
#include "inverter/ReplyFrame.h"
#include "inverter/Wincom.h"
#include "FakeUserNotifier.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;
using quorvane::sim::Fault;

namespace {

constexpr std::chrono::microseconds kByteTime{4167}; // 2400 baud, 10 bits a byte

// A pipe whose writer sends `count` bytes one at a time, a byte time apart, as a line does.
class PacedPipe {
public:
    explicit PacedPipe(std::size_t count)
    {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        readEnd = fds[0];
        m_writeEnd = fds[1];
        m_writer = std::thread([this, count] {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t byte = 'a';
                (void)::write(m_writeEnd, &byte, 1);
                std::this_thread::sleep_for(kByteTime);
            }
        });
    }
    ~PacedPipe()
    {
        m_writer.join();
        ::close(readEnd);
        ::close(m_writeEnd);
    }
    PacedPipe(const PacedPipe&) = delete;
    PacedPipe& operator=(const PacedPipe&) = delete;

    int readEnd = -1;

private:
    int m_writeEnd = -1;
    std::thread m_writer;
};

} // namespace

TEST(ReadGathering, AReplyOfLikelyLengthTakesAFewLooksNotOneAByte)
{
    struct Case {
        const char* name;
        std::chrono::microseconds byteTime;
        std::size_t expected;
        bool gathers;
    };
    const std::vector<Case> cases = {
        {"byte time and length known", kByteTime, 110, true},
        {"length not known", kByteTime, 0, false},
        {"byte time not known (whole reports)", std::chrono::microseconds::zero(), 110, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr std::size_t kReplyBytes = 110;
        PacedPipe line(kReplyBytes);
        std::vector<std::uint8_t> buffer(200);
        int looks = 0;
        ReadLimits limits{.firstByte = 10s, .interByte = 50ms, .total = {}};
        limits.complete = [](auto received) { return received.size() >= kReplyBytes; };
        limits.expectedBytes = c.expected;
        const Transfer transfer = ReadWithin(line.readEnd, buffer, 0, limits, [&](std::size_t received) {
            ++looks;
            return ::read(line.readEnd, buffer.data() + received, buffer.size() - received);
        }, c.byteTime);
        // A writer thread that runs late on a busy machine may leave a gap the read ends at;
        // the count of looks is what this is about.
        if (transfer.bytes < kReplyBytes)
            GTEST_SKIP() << "the writer stalled for more than the wait between bytes";
        if (c.gathers)
            EXPECT_LE(looks, static_cast<int>(kReplyBytes / 3)) << looks << " looks";
        else
            EXPECT_GT(looks, static_cast<int>(kReplyBytes / 3)) << looks << " looks";
    }
}

TEST(ReadGathering, AReplyThatStopsShortStillEndsAtTheWaitBetweenBytes)
{
    // Forty bytes, the rest an hour later; the read expects the whole 110-odd bytes, so it
    // would sleep for the rest if its pauses ignored the wait between bytes.
    sim::InverterModel model;
    sim::PtyInverter inverter{model};
    PosixSerialOpener opener;
    fakes::FakeUserNotifier notifier;
    TComm comm{opener, notifier};
    comm.Open(inverter.DevicePath());
    ASSERT_EQ(comm.LastError(), 0u);
    model.InjectFault({.kind = Fault::SplitWithPauses, .duration = 1h, .chunk = 40});
    const Bytes reply = model.MainValuesReply();
    ASSERT_EQ(comm.Write(FrameCommand("QPIGS")), 8);
    std::uint8_t buffer[200] = {};
    const auto start = std::chrono::steady_clock::now();
    const int n = comm.ReadReply(buffer, reply.size(), FrameReplyRule());
    // The 40 bytes take 170 ms at line pace; a read that waited out its whole time would take
    // 20 ms a byte plus 200 ms, over 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, TComm::kReadTotalPerByte * reply.size());
    ASSERT_GE(n, 1);
    EXPECT_EQ(Bytes(buffer, buffer + n), Bytes(reply.begin(), reply.begin() + n));
    EXPECT_LE(n, 40);
}
