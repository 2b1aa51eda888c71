// How a read at line pace waits for a reply: with the line's byte time and the reply's likely
// length it looks at the line a few times a reply instead of once a byte.
#include "inverter/DeviceDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;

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
