#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace quorvane {

// The way from a worker thread to the core thread: the worker hands a piece of its work over
// and waits until the core thread has run it, so everything the pieces touch stays the core
// thread's alone. The core thread serves the pieces from its event loop, or directly while it
// waits for the worker's work to end.
//
// Thread ownership: the object lives on the core thread, which calls Begin, Serve and WaitFor;
// HandOff and End come from the worker threads.
class CoreHandOff final : public QObject {
    Q_OBJECT
public:
    explicit CoreHandOff(QObject* parent = nullptr);

    // Core side: a piece of work for the worker, from now until its End.
    void Begin();
    // Worker side: the work Begin announced is over.
    void End();
    // Worker side: runs `piece` on the core thread and returns once it has run. The piece
    // must not throw: whoever hands it over catches and reports what it has to.
    void HandOff(const std::function<void()>& piece);
    // Core side: serves hand-offs until every piece of work begun has ended. Blocks without
    // spinning.
    void WaitFor();
    // Any thread but the core thread: waits until every piece of work begun has ended, while
    // the core thread serves the hand-offs from its event loop.
    void WaitUntilIdle();
    // No work begun is still under way.
    [[nodiscard]] bool Idle() const;

private:
    // Core side: runs the piece handed over, if one waits.
    void servePending();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;           // a piece handed over, a piece run, work ended
    const std::function<void()>* m_pending = nullptr; // guarded by m_mutex
    bool m_pieceRun = false;                          // guarded by m_mutex
    int m_workUnderWay = 0;                           // guarded by m_mutex
};

} // namespace quorvane
