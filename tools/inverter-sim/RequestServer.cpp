/*
 * Serves one line on its own thread: it waits for input on the device end and reads what arrived.
 * It cuts the bytes into requests with the model's EndsRequest and passes each model Answer to the
 * reply step. Stop, also run by the destructor, joins the thread and then closes the device end; a
 * second Stop finds nothing to join or close.
 */
#include "RequestServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace quorvane::sim {

RequestServer::RequestServer(InverterModel& model, ReadStep read, ReplyStep reply)
    : m_model(model), m_read(std::move(read)), m_reply(std::move(reply))
{
}

RequestServer::~RequestServer()
{
    Stop();
}

void RequestServer::Start(int deviceEnd)
{
    m_deviceEnd = deviceEnd;
    ::fcntl(m_deviceEnd, F_SETFL, ::fcntl(m_deviceEnd, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

void RequestServer::Stop()
{
    // The flag is set before Wake so the woken thread sees it.
    m_stop = true;
    m_waiter.Wake();
    if (m_thread.joinable())
        m_thread.join();
    closeDeviceEnd();
}

bool RequestServer::SleepUntil(std::chrono::steady_clock::time_point due)
{
    return m_waiter.SleepUntil(due, [this] { return stopped(); });
}

bool RequestServer::stopped() const
{
    return m_stop || m_model.Unplugged();
}

void RequestServer::closeDeviceEnd()
{
    if (m_deviceEnd >= 0)
        ::close(m_deviceEnd);
    // -1 marks the end closed, so a later call closes nothing.
    m_deviceEnd = -1;
}

void RequestServer::run()
{
    Bytes request;
    while (!m_stop) {
        if (m_model.Unplugged()) {
            // Closing the end makes the other side's reads and writes fail, as a pulled cable
            // would.
            closeDeviceEnd();
            return;
        }
        const LineWaiter::Event event = m_waiter.WaitForInput(m_deviceEnd);
        if (event == LineWaiter::Event::Failed)
            return;
        // A wake-up loops back to check the stop flag and the unplug again.
        if (event == LineWaiter::Event::WokenUp)
            continue;
        const Bytes arrived = m_read(m_deviceEnd);
        if (arrived.empty())
            continue;
        m_model.NoteReceivedBytes(arrived.size());
        // Checking after each byte answers several requests in one read in order, and bytes after
        // a request's end begin the next.
        for (const std::uint8_t byte : arrived) {
            request.push_back(byte);
            if (!m_model.EndsRequest(request))
                continue;
            const ReplySchedule reply = m_model.Answer(request);
            request.clear();
            // If the reply step fails, the rest of this read's bytes are dropped.
            if (!m_reply(m_deviceEnd, reply))
                break;
        }
    }
}

} // namespace quorvane::sim
