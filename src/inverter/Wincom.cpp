/*
 * Wraps the SerialTransport the opener gives for a port name and turns the time-out constants into
 * read and write limits. Each public method takes the one mutex and calls private helpers that
 * assume it is held. A transport that reports the line lost is dropped at once through loseLine.
 * From then on, reads and writes report Lost until Open or Close resets the state. Open closes any
 * port it holds first, so at most one transport is owned at a time.
 */
#include "inverter/Wincom.h"

namespace quorvane {

namespace {

std::chrono::milliseconds totalFor(size_t count, std::chrono::milliseconds perByte, std::chrono::milliseconds constant)
{
    // 10 bytes at 20 ms each plus 200 ms gives 400 ms.
    return perByte * static_cast<long>(count) + constant;
}

ReadLimits blockLimits(std::size_t count)
{
    const auto total = totalFor(count, TComm::kReadTotalPerByte, TComm::kReadTotalConstant);
    // The first byte may take the whole total: a 30-byte block allows 800 ms both for the first
    // byte and for the block.
    return {.firstByte = total, .interByte = TComm::kReadInterval, .total = total};
}

ReadLimits quietLimits()
{
    // The 220 ms gap (kReadTotalPerByte plus kReadTotalConstant) bounds the wait for the first
    // byte and each later silence; the total stays at its zero default.
    return {.firstByte = TComm::kQuietGap, .interByte = TComm::kQuietGap, .total = {}};
}

// A read that ends as soon as `rule` says the reply is whole, and for which bytes before the
// reply are no part of its timing.
ReadLimits endingBy(ReadLimits limits, const ReplyRule& rule)
{
    limits.complete = rule.complete;
    limits.begun = rule.begun;
    return limits;
}

} // namespace

TComm::TComm(SerialOpener& opener, PortMap ports) : m_opener(opener), m_ports(std::move(ports))
{
}

TComm::~TComm() = default;

bool TComm::PortExists(std::string_view portName)
{
    const std::string device = m_ports.DevicePath(portName);
    // This opens a second transport of its own, which is released when the temporary result is
    // destroyed.
    return !device.empty() && m_opener.open(device).transport != nullptr;
}

LinkStatus TComm::Open(std::string_view portName, int, int, int, int)
{
    const std::lock_guard lock(m_mutex);
    // Cleared before anything can fail, so a failed Open reports no setup problem left over from
    // an earlier one.
    m_setupProblem = LineSetupProblem::None;
    close(); // never more than one port held
    const std::string device = m_ports.DevicePath(portName);
    OpenedPort opened = device.empty() ? OpenedPort{} : m_opener.open(device);
    if (!opened.transport)
        return LinkStatus::NotOpen;
    m_port = std::move(opened.transport);
    m_devicePath = device;
    m_state = PortState::Open;
    m_setupProblem = opened.setupProblem;
    return LinkStatus::Done;
}

void TComm::loseLine()
{
    // Letting the descriptor go frees the device name: an adapter that is plugged in again
    // gets its old name back instead of the next free one.
    m_port.reset();
    m_state = PortState::Lost;
}

LinkResult TComm::noPort() const
{
    // A lost line lets its port go at once (loseLine): no port is either lost or not opened.
    return LinkResult::Failure(m_state == PortState::Lost ? LinkStatus::Lost : LinkStatus::NotOpen);
}

LinkResult TComm::Write(std::span<const std::uint8_t> bytes)
{
    const std::lock_guard lock(m_mutex);
    if (!m_port)
        return noPort();
    const LinkResult written = m_port->write(bytes, totalFor(bytes.size(), kWriteTotalPerByte, kWriteTotalConstant));
    // A write that failed for another reason may still mean the line went away, so the transport's
    // status is asked before the failure is returned.
    if (written.status == LinkStatus::Lost)
        loseLine();
    else if (!written.Done() && m_port->takeLineStatus().connectionLost)
        loseLine();
    // A write found this way to have lost the line reports Lost, not its own failure.
    return m_state == PortState::Lost ? LinkResult::Failure(LinkStatus::Lost) : written;
}

LinkResult TComm::ReadReply(std::span<std::uint8_t> buffer, std::size_t expectedLength, const ReplyRule& rule)
{
    ReadLimits limits = endingBy(blockLimits(expectedLength), rule);
    limits.expectedBytes = expectedLength;
    const std::lock_guard lock(m_mutex);
    return readBlock(buffer, limits);
}

LinkResult TComm::ReadReplyUntilQuiet(std::span<std::uint8_t> buffer, const ReplyRule& rule, std::size_t likelyLength)
{
    ReadLimits limits = endingBy(quietLimits(), rule);
    limits.expectedBytes = likelyLength;
    const std::lock_guard lock(m_mutex);
    return readUntilQuiet(buffer, limits);
}

LinkResult TComm::ReadBlock(std::span<std::uint8_t> buffer)
{
    const std::lock_guard lock(m_mutex);
    return readBlock(buffer, blockLimits(buffer.size()));
}

LinkResult TComm::ReadUntilQuiet(std::span<std::uint8_t> buffer)
{
    const std::lock_guard lock(m_mutex);
    return readUntilQuiet(buffer, quietLimits());
}

LinkResult TComm::readBlock(std::span<std::uint8_t> buffer, const ReadLimits& limits)
{
    if (!m_port)
        return noPort();
    // Checked in order (loss, then a failed query, then error flags), and no bytes are read when
    // any of them is set.
    const LineStatus status = m_port->takeLineStatus();
    if (status.connectionLost) {
        loseLine();
        return LinkResult::Failure(LinkStatus::Lost);
    }
    if (status.queryFailed)
        return LinkResult::Failure(LinkStatus::StatusUnknown);
    if (status.errors != 0) {
        // The flags are cleared by having been taken; the next read goes ahead normally.
        return {.status = LinkStatus::LineErrors, .bytes = 0, .lineErrors = status.errors};
    }
    return readFromPort(buffer, limits);
}

LinkResult TComm::readUntilQuiet(std::span<std::uint8_t> buffer, const ReadLimits& limits)
{
    if (!m_port)
        return noPort();
    // No line status is taken here, so line errors go unreported by this read.
    return readFromPort(buffer, limits);
}

LinkResult TComm::readFromPort(std::span<std::uint8_t> buffer, const ReadLimits& limits)
{
    const LinkResult received = m_port->read(buffer, limits);
    if (received.status == LinkStatus::Lost)
        loseLine();
    return received;
}

void TComm::Purge()
{
    const std::lock_guard lock(m_mutex);
    if (m_port)
        m_port->purge();
}

LinkStatus TComm::SetSpeed(int baud)
{
    const std::lock_guard lock(m_mutex);
    if (!m_port)
        return LinkStatus::NotOpen;
    return m_port->setSpeed(baud) ? LinkStatus::Done : LinkStatus::Failed;
}

void TComm::Close()
{
    const std::lock_guard lock(m_mutex);
    close();
}

void TComm::close()
{
    // Releasing the transport closes it; the state becomes Closed even after a loss, which is how
    // Close clears Lost.
    m_port.reset();
    m_devicePath.clear();
    m_state = PortState::Closed;
}

} // namespace quorvane
