#include "acquisition/CoreHandOff.h"

#include <utility>

namespace quorvane {

CoreHandOff::CoreHandOff(QObject* parent) : QObject(parent) {}

void CoreHandOff::Begin()
{
    const std::lock_guard lock(m_mutex);
    ++m_workUnderWay;
}

void CoreHandOff::End()
{
    const std::lock_guard lock(m_mutex);
    --m_workUnderWay;
    m_changed.notify_all();
}

bool CoreHandOff::Idle() const
{
    const std::lock_guard lock(m_mutex);
    return m_workUnderWay == 0;
}

void CoreHandOff::HandOff(const std::function<void()>& piece)
{
    std::unique_lock lock(m_mutex);
    m_pending = &piece;
    m_pieceRun = false;
    m_changed.notify_all(); // a WaitFor in progress serves it directly
    lock.unlock();
    // The usual way: a queued call on the core thread. Deleting this object discards it.
    QMetaObject::invokeMethod(this, &CoreHandOff::servePending, Qt::QueuedConnection);
    lock.lock();
    m_changed.wait(lock, [this] { return m_pieceRun; });
}

void CoreHandOff::WaitFor()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_pending != nullptr || m_workUnderWay == 0; });
        if (m_pending == nullptr)
            return;
        lock.unlock();
        servePending();
        lock.lock();
    }
}

void CoreHandOff::WaitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_workUnderWay == 0; });
}

void CoreHandOff::servePending()
{
    std::unique_lock lock(m_mutex);
    const std::function<void()>* piece = std::exchange(m_pending, nullptr);
    if (piece == nullptr)
        return; // already served while the core thread waited for the work to end
    lock.unlock();
    (*piece)();
    lock.lock();
    m_pieceRun = true;
    m_changed.notify_all();
}

} // namespace quorvane
