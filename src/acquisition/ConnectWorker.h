#pragma once

#include "acquisition/CoreHandOff.h"
#include "acquisition/DataRead.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvane {

// Where the connection does its work on the port: opening ports, the port search, the
// presence check. On a thread of its own, so that the core thread goes on serving the window,
// the pages and the commands while a search waits for one silent port after another; each job
// hands what belongs to the core (memo lines, the probe's code, the verdict) to the core thread
// and waits for it. Or, for tests that step the core on their own thread, on the calling
// thread, each job done before Post returns.
//
// Jobs run one at a time, in the order they were posted.
//
// Thread ownership: the object lives on the core thread, which calls every public function;
// its jobs run on its own thread (or the caller's), their hand-offs on the core thread.
class ConnectWorker {
public:
    enum class Drive { OwnThread, CallingThread };
    // A job: the work on the port, with the way to the core thread.
    using Job = std::function<void(const StepHandOff& core)>;

    explicit ConnectWorker(Drive drive);
    // Lets the jobs still queued or under way end (serving their hand-offs), then ends the
    // thread.
    ~ConnectWorker();
    ConnectWorker(const ConnectWorker&) = delete;
    ConnectWorker& operator=(const ConnectWorker&) = delete;

    void Post(Job job);
    // A job waits or runs.
    [[nodiscard]] bool Busy() const;
    // The jobs run on the worker's own thread, while the core thread runs its event loop.
    [[nodiscard]] bool OnOwnThread() const { return m_drive == Drive::OwnThread; }
    // Serves the jobs' hand-offs until none is left.
    void WaitFor();
    // Told what a hand-off threw: the job goes on.
    void SetFailureReport(StepFailureReport report) { m_reportFailure = std::move(report); }

private:
    void run();
    void handOff(const std::function<void()>& piece);
    // Runs a piece on the core thread; what it throws is reported.
    void runReported(const std::function<void()>& piece);

    Drive m_drive;
    StepFailureReport m_reportFailure;
    CoreHandOff m_coreSide;

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Job> m_jobs; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    std::thread m_thread;    // started with the first job
};

} // namespace quorvane
