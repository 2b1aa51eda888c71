/*
 * Connects a port directly to an InverterModel with no real device. Writes collect bytes until the
 * model says a request has ended, then queue the model's reply bytes, each stamped with its due
 * time. Reads deliver those bytes against a virtual clock, m_now, which only moves forward as
 * reads take bytes or give up waiting, so nothing sleeps. InProcessOpener maps device names to
 * models and allows one open port per name; ClaimedLine frees the name when it is destroyed.
 */
#include "InProcessLine.h"

namespace quorvane::sim {

using std::chrono::microseconds;

InProcessLine::InProcessLine(InverterModel& model) : m_model(model) {}

bool InProcessLine::lost()
{
    // A line whose device went away stays dead, also when the cable comes back.
    m_lost = m_lost || m_model.Unplugged();
    return m_lost;
}

// Several requests in one write are each answered, and reply times are counted from m_now at the
// moment of the write.
LinkResult InProcessLine::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds)
{
    if (lost())
        return LinkResult::Failure(LinkStatus::Lost);
    m_model.NoteReceivedBytes(bytes.size());
    for (const std::uint8_t byte : bytes) {
        m_request.push_back(byte);
        if (!m_model.EndsRequest(m_request))
            continue;
        for (const TimedByte& reply : m_model.Answer(m_request))
            m_pending.push_back({m_now + reply.at, reply.value});
        m_request.clear();
    }
    return LinkResult::Of(bytes.size());
}

LinkResult InProcessLine::read(std::span<std::uint8_t> buffer, const ReadLimits& limits)
{
    if (lost())
        return LinkResult::Failure(LinkStatus::Lost);
    const microseconds start = m_now;
    microseconds lastByte = start;
    size_t received = 0;
    // Before the first byte, or when the limits say there is no wait between bytes, the deadline
    // counts firstByte from the start of the read; after that it counts interByte from the last
    // byte, and total caps both.
    auto giveUpAt = [&] {
        microseconds limit = limits.WaitsBetweenBytes(buffer.first(received)) ? lastByte + limits.interByte
                                                                               : start + limits.firstByte;
        if (limits.total)
            limit = std::min(limit, start + microseconds(*limits.total));
        return limit;
    };
    while (received < buffer.size()) {
        const microseconds limit = giveUpAt();
        // On a timeout the clock jumps to the deadline, as if the read had waited. With a
        // first-byte limit of 500 and the next byte due at 700, the read returns 0 bytes and the
        // clock stands at 500.
        if (m_pending.empty() || m_pending.front().at > limit) {
            m_now = std::max(m_now, limit);
            return LinkResult::Of(received);
        }
        // The max keeps the clock from going back when a byte was due before now.
        m_now = std::max(m_now, m_pending.front().at);
        lastByte = m_now;
        buffer[received++] = m_pending.front().value;
        m_pending.pop_front();
        // Stopping at a complete reply leaves any later bytes queued for the next read.
        if (limits.complete && limits.complete(buffer.first(received)))
            break;
    }
    return LinkResult::Of(received);
}

void InProcessLine::purge()
{
    // The clock is left where it is; only the queued replies and any partial request are dropped.
    m_pending.clear();
    m_request.clear();
}

LineStatus InProcessLine::takeLineStatus()
{
    return {.connectionLost = lost()};
}

// An InProcessLine that frees its device name when the port is closed.
class ClaimedLine final : public SerialTransport {
public:
    ClaimedLine(InProcessOpener& opener, std::string device, InverterModel& model)
        : m_opener(opener), m_device(std::move(device)), m_line(model)
    {
    }
    // The opener must outlive every port it opened, since the destructor calls back into it.
    ~ClaimedLine() override { m_opener.release(m_device); }
    ClaimedLine(const ClaimedLine&) = delete;
    ClaimedLine& operator=(const ClaimedLine&) = delete;

    LinkResult write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds total) override
    {
        return m_line.write(bytes, total);
    }
    LinkResult read(std::span<std::uint8_t> buffer, const ReadLimits& limits) override { return m_line.read(buffer, limits); }
    void purge() override { m_line.purge(); }
    LineStatus takeLineStatus() override { return m_line.takeLineStatus(); }

private:
    InProcessOpener& m_opener;
    std::string m_device;
    InProcessLine m_line;
};

void InProcessOpener::Attach(const std::string& device, InverterModel& model)
{
    const std::lock_guard lock(m_mutex);
    // A second Attach with the same name replaces the model. Only a pointer is stored, so the
    // model must outlive any use of the opener.
    m_models[device] = &model;
}

OpenedPort InProcessOpener::open(const std::string& device)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_models.find(device);
    // Short-circuiting means a name is claimed only for a known, plugged-in model; a name that is
    // already claimed makes insert report false and yields an empty port.
    if (found == m_models.end() || found->second->Unplugged() || !m_claimed.insert(device).second)
        return {};
    OpenedPort opened;
    opened.transport = std::make_unique<ClaimedLine>(*this, device, *found->second);
    return opened;
}

void InProcessOpener::release(const std::string& device)
{
    const std::lock_guard lock(m_mutex);
    m_claimed.erase(device);
}

} // namespace quorvane::sim
