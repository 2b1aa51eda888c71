/*
 * Runs posted jobs one at a time, in order: inline on the caller, or on a thread started by the
 * first Post. Each job gets a hand-off that runs pieces on the core thread through CoreHandOff and
 * reports what they throw. Post counts a job as begun before queueing it, and the worker ends it
 * after it returns, so Busy and WaitFor cover jobs not yet picked up.
 */
#include "acquisition/ConnectWorker.h"

#include <utility>

namespace quorvane {

ConnectWorker::ConnectWorker(Drive drive) : m_drive(drive) {}

ConnectWorker::~ConnectWorker()
{
    // The remaining jobs' hand-offs need this thread, so they are served before the worker is told
    // to stop.
    WaitFor();
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_posted.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ConnectWorker::Post(Job job)
{
    if (m_drive == Drive::CallingThread) {
        job([this](const std::function<void()>& piece) { runReported(piece); });
        return;
    }
    m_coreSide.Begin();
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_posted.notify_all();
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

bool ConnectWorker::Busy() const
{
    return !m_coreSide.Idle();
}

void ConnectWorker::WaitFor()
{
    m_coreSide.WaitFor();
}

void ConnectWorker::run()
{
    const StepHandOff core = [this](const std::function<void()>& piece) { handOff(piece); };
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_posted.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Reached only when stopping with an empty queue: queued jobs still run first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(core);
        m_coreSide.End();
    }
}

void ConnectWorker::handOff(const std::function<void()>& piece)
{
    m_coreSide.HandOff([this, &piece] { runReported(piece); });
}

void ConnectWorker::runReported(const std::function<void()>& piece)
{
    try {
        piece();
    } catch (...) {
        ReportCurrentFailure(m_reportFailure);
    }
}

} // namespace quorvane
