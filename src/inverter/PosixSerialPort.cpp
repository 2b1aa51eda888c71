/*
 * Drives a serial device file as the inverter's line. The opener claims a descriptor exclusively,
 * sets it raw at 2400 baud 8N1 and hands it to a port object that closes it. Once the port is
 * marked lost, every call reports the loss without touching the descriptor. Line errors come from
 * the driver's cumulative counters, compared with those of the previous query.
 */
#include "inverter/PosixSerialPort.h"

#include "inverter/DeviceDescriptor.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane {

namespace {

using std::chrono::milliseconds;

// One byte on the line: a start bit, 8 data bits and a stop bit at 2400 baud.
constexpr std::chrono::microseconds kByteTime{10 * 1'000'000 / 2400};

// Sets the problem and returns false at the first step that fails; the caller keeps the port
// either way.
bool configureLine(int fd, LineSetupProblem& problem)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        problem = LineSetupProblem::ReadSettings;
        return false;
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B2400);
    ::cfsetospeed(&settings, B2400);
    // Eight data bits, no parity, one stop bit and no hardware flow control; CLOCAL ignores the
    // modem lines and CREAD enables the receiver.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Reads never block in the driver: poll() measures every time-out.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        problem = LineSetupProblem::WriteSettings;
        return false;
    }
    return true;
}

} // namespace

// Any rate other than these three is refused before the line is touched. TCSADRAIN lets queued
// output go out at the old speed first.
bool PosixSerialPort::setSpeed(int baud)
{
    speed_t speed = B0;
    switch (baud) {
    case 2400: speed = B2400; break;
    case 9600: speed = B9600; break;
    case 19200: speed = B19200; break;
    default: return false;
    }
    termios settings{};
    if (m_lost || ::tcgetattr(m_fd, &settings) != 0)
        return false;
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    return ::tcsetattr(m_fd, TCSADRAIN, &settings) == 0;
}

PosixSerialPort::PosixSerialPort(int fd) : m_fd(fd)
{
    // The driver's counters have been counting since before this open. Without this baseline, the
    // first query would report all of them as new errors.
    takeLineStatus(); // the counters start from here
}

PosixSerialPort::~PosixSerialPort()
{
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd); // also releases the flock claim
}

LinkResult PosixSerialPort::write(std::span<const std::uint8_t> bytes, milliseconds total)
{
    if (m_lost)
        return LinkResult::Failure(LinkStatus::Lost);
    const Transfer transfer = WriteWithin(m_fd, bytes.size(), total, [&](size_t written) {
        return ::write(m_fd, bytes.data() + written, bytes.size() - written);
    });
    return WriteResult(transfer, m_lost);
}

LinkResult PosixSerialPort::read(std::span<std::uint8_t> buffer, const ReadLimits& limits)
{
    if (m_lost)
        return LinkResult::Failure(LinkStatus::Lost);
    // kByteTime, 10,000,000 / 2400 = 4166 µs after integer division, is the byte time this read is
    // given.
    const Transfer transfer = ReadWithin(m_fd, buffer, 0, limits, [&](size_t received) {
        return ::read(m_fd, buffer.data() + received, buffer.size() - received);
    }, kByteTime);
    return ReadResult(transfer, m_lost);
}

void PosixSerialPort::purge()
{
    ::tcflush(m_fd, TCIOFLUSH);
}

LineStatus PosixSerialPort::takeLineStatus()
{
    if (m_lost)
        return {.connectionLost = true};
    // Once a port has shown it keeps no counters, later calls skip the ioctl and report no errors.
    if (!m_hasErrorCounters)
        return {};
    serial_icounter_struct counters{};
    if (::ioctl(m_fd, TIOCGICOUNT, &counters) != 0) {
        if (errno == ENOTTY || errno == EINVAL || errno == ENOTSUP) {
            // Pseudo-terminals and some adapters keep no counters: no error information.
            m_hasErrorCounters = false;
            return {};
        }
        if (MeansConnectionLost(errno)) {
            m_lost = true;
            return {.connectionLost = true};
        }
        return {.queryFailed = true};
    }
    const std::array<int, 5> counts = {counters.frame, counters.parity, counters.brk, counters.overrun,
                                       counters.buf_overrun};
    const std::array<std::uint32_t, 5> flags = {LineErrorFlags::Framing, LineErrorFlags::Parity,
                                                LineErrorFlags::Break, LineErrorFlags::Overrun,
                                                LineErrorFlags::ReceiveOverflow};
    LineStatus status;
    // A flag says a counter moved, not by how much: framing going from 3 to 5 sets Framing once.
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] != m_lastCounts[i])
            status.errors |= flags[i];
    }
    m_lastCounts = counts;
    return status;
}

OpenedPort PosixSerialOpener::open(const std::string& device)
{
    const int fd = OpenExclusively(device);
    return fd < 0 ? OpenedPort{} : OpenSerialLine(fd);
}

OpenedPort PosixSerialOpener::OpenSerialLine(int fd)
{
    // No sharing: besides the flock claim, TIOCEXCL keeps out every other non-root opener.
    ::ioctl(fd, TIOCEXCL);
    OpenedPort opened;
    // The port is made even when setup failed; the caller learns of it through setupProblem. From
    // here on, the new port owns and closes the descriptor.
    configureLine(fd, opened.setupProblem);
    opened.transport = std::make_unique<PosixSerialPort>(fd);
    return opened;
}

} // namespace quorvane
