/*
 * Turns each command into one lambda handed to Post, so the matching CoreApp method runs on the
 * core thread in posting order. Arguments are captured by value or moved, so the action owns its
 * data once the call returns. Commands that answer capture a QPointer to the caller's context and
 * pass the core's result through answer. The two history fetches only take the log base and locale
 * name from the core, then read the files on a worker of the global pool.
 */
#include "app/CoreCommandQueue.h"

#include "app/CoreApp.h"
#include "core/LocaleFormats.h"
#include "core/ThreadHandover.h"
#include "records/LogHistory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace quorvane {

namespace {

// Hands `value` to `done` on the thread of `context`, unless `context` is gone by then. Called
// on the core thread. A context on the core thread is reached directly: it cannot go away
// meanwhile, and a queued call to it is dropped when it does. One elsewhere (the main thread)
// is reached through the application object, which outlives every front end, and looked for
// there.
template <typename Value, typename Done>
void answer(const QPointer<QObject>& context, Value value, Done done)
{
    // A null context, or one already destroyed, gets no answer: done is never called.
    if (!context)
        return;
    // Posting to the context itself lets Qt drop the call if the context is destroyed first.
    if (context->thread() == QThread::currentThread()) {
        QMetaObject::invokeMethod(
            context.data(), [value = std::move(value), done = std::move(done)] { done(value); }, Qt::QueuedConnection);
        return;
    }
    AnnounceHandover();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, value = std::move(value), done = std::move(done)] {
            // Checked again where the call runs, on the application object's thread, because the
            // context may be destroyed after the post.
            if (context)
                done(value);
        },
        Qt::QueuedConnection);
}

// Reads with `read` on a worker of the global pool, once the core told where its logs are and
// in which locale; the value reaches `done` on the main thread, where `context` lives, unless
// `context` is gone by then. The worker keeps its own formats: the core may end before it does.
template <typename Value>
void readOnWorker(CoreCommandQueue& queue, QObject* context,
                  std::function<Value(const std::string& logBase, const LocaleFormats& formats)> read,
                  std::function<void(const Value&)> done)
{
    // The QPointer is made here, on the caller's thread. The core step only copies two values and
    // starts the worker, so the files are not read on the core thread.
    queue.Post([target = QPointer<QObject>(context), read = std::move(read), done = std::move(done)](CoreApp& core) {
        QThreadPool::globalInstance()->start(
            [target, read, done, logBase = core.LogBase(), localeName = core.LocaleName()] {
                const LocaleFormats formats(localeName);
                Value value = read(logBase, formats);
                AnnounceHandover();
                // Delivered like answer's second case, so done always runs on the application
                // object's thread, and only if the target still exists.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [target, done, value = std::move(value)] {
                        if (target)
                            done(value);
                    },
                    Qt::QueuedConnection);
            });
    });
}

} // namespace

// These commands return nothing to the caller. Under CoreHost's Post, an action posted while there
// is no core (before the core is built or after a failed start) is dropped.
void CoreCommandQueue::Begin()
{
    Post([](CoreApp& core) { core.Begin(); });
}

void CoreCommandQueue::ToggleConnection()
{
    Post([](CoreApp& core) { core.ToggleConnection(); });
}

void CoreCommandQueue::CheckConnection()
{
    Post([](CoreApp& core) { core.CheckConnection(); });
}

void CoreCommandQueue::RequestStatus(const UnitIdentity& unit)
{
    Post([unit](CoreApp& core) { core.RequestStatus(unit); });
}

void CoreCommandQueue::ChangeChargerSetting(ChargerSetting setting, double value, const UnitIdentity& unit)
{
    // Local changes are labelled "the window" as their origin. The remote variant passes the
    // caller's origin instead. The core takes the origin before the unit.
    Post([setting, value, unit](CoreApp& core) { core.ChangeChargerSetting(setting, value, "the window", unit); });
}

void CoreCommandQueue::ChangeChargerSettingRemotely(ChargerSetting setting, double value, const UnitIdentity& unit,
                                                    const std::string& origin)
{
    Post([setting, value, unit, origin](CoreApp& core) { core.ChangeChargerSettingRemotely(setting, value, origin, unit); });
}

void CoreCommandQueue::SetOutputPriority(OutputPriority priority, const UnitIdentity& unit)
{
    Post([priority, unit](CoreApp& core) { core.SetOutputPriority(priority, unit); });
}

void CoreCommandQueue::SetTestMode(bool on)
{
    Post([on](CoreApp& core) { core.TestClick(on); });
}

// A click on the box goes to ReqByWebClick, while SetRequestedByWeb below only sets the box
// through SetReqByWebBox.
void CoreCommandQueue::RequestedByWebClicked(bool ticked)
{
    Post([ticked](CoreApp& core) { core.ReqByWebClick(ticked); });
}

void CoreCommandQueue::SetRequestedByWeb(bool ticked)
{
    Post([ticked](CoreApp& core) { core.SetReqByWebBox(ticked); });
}

void CoreCommandQueue::ClearMemo()
{
    Post([](CoreApp& core) { core.ClearMemo(); });
}

void CoreCommandQueue::ApplySettings(const TDati& edited)
{
    // The edited settings are copied into the action, so the caller may change or drop its TDati
    // right away.
    Post([edited](CoreApp& core) { core.ApplyEditedSettings(edited); });
}

void CoreCommandQueue::ReloadSettings()
{
    Post([](CoreApp& core) { core.ReloadSettings(); });
}

void CoreCommandQueue::SetShowAllErrors(bool show)
{
    Post([show](CoreApp& core) { core.SetShowAllErrors(show); });
}

void CoreCommandQueue::SetServerEnabled(bool enabled)
{
    Post([enabled](CoreApp& core) { core.SetServerEnabled(enabled); });
}

void CoreCommandQueue::SendTestMail()
{
    Post([](CoreApp& core) { core.SendTestMail(); });
}

void CoreCommandQueue::NoteEvent(const std::string& line)
{
    Post([line](CoreApp& core) { core.NoteEvent(line); });
}

void CoreCommandQueue::Close()
{
    Post([](CoreApp& core) { core.CloseSequence(); });
}

void CoreCommandQueue::ApplyTimerForm(const TimerFormPost& post, const std::string& client, QObject* context,
                                      std::function<void(TimerFormOutcome)> done)
{
    // The form is applied on the core thread whether or not the context still exists. Only the
    // outcome is dropped when the context is gone.
    Post([post, client, target = QPointer<QObject>(context), done = std::move(done)](CoreApp& core) {
        answer(target, core.ApplyTimerForm(post, client), done);
    });
}

void CoreCommandQueue::SwitchOutputs(const std::array<bool, 8>& requested, const std::string& client)
{
    Post([requested, client](CoreApp& core) { core.SwitchOutputs(requested, client); });
}

void CoreCommandQueue::RecordPageRequests(std::vector<ClientPageRequests> requests)
{
    // Taken by value and moved into the action, so a caller that moves its vector in pays no copy.
    Post([requests = std::move(requests)](CoreApp& core) { core.RecordPageRequests(requests); });
}

void CoreCommandQueue::FetchSettings(QObject* context, std::function<void(const TDati&)> done)
{
    Post([target = QPointer<QObject>(context), done = std::move(done)](CoreApp& core) {
        // answer takes its value by value, so the settings are copied here on the core thread.
        // done later sees that copy, not the live settings.
        answer(target, core.Settings(), done);
    });
}

void CoreCommandQueue::ListHidDevices(QObject* context,
                                      std::function<void(const std::vector<HidrawDevice>&)> done)
{
    Post([target = QPointer<QObject>(context), done = std::move(done)](CoreApp& core) {
        answer(target, core.HidDevices(), done);
    });
}

void CoreCommandQueue::ListSerialDevices(QObject* context,
                                         std::function<void(const std::vector<StableSerialName>&)> done)
{
    Post([target = QPointer<QObject>(context), done = std::move(done)](CoreApp& core) {
        answer(target, core.SerialDevices(), done);
    });
}

void CoreCommandQueue::FetchMemoLines(QObject* context, std::function<void(const std::vector<std::string>&)> done)
{
    Post([target = QPointer<QObject>(context), done = std::move(done)](CoreApp& core) {
        answer(target, core.MemoLines(), done);
    });
}

void CoreCommandQueue::FetchDayHistory(QDate day, std::size_t maxPoints, QObject* context,
                                       std::function<void(const DayHistory&)> done)
{
    // The value type is given explicitly because a lambda cannot deduce the Value of a
    // std::function parameter.
    readOnWorker<DayHistory>(
        *this, context,
        [day, maxPoints](const std::string& logBase, const LocaleFormats& formats) {
            return ReadDayHistoryFiles(logBase, day, formats, maxPoints);
        },
        std::move(done));
}

void CoreCommandQueue::FetchMonthHistory(QDate dayInMonth, QObject* context,
                                         std::function<void(const MonthHistory&)> done)
{
    readOnWorker<MonthHistory>(
        *this, context,
        [dayInMonth](const std::string& logBase, const LocaleFormats& formats) {
            return ReadMonthHistoryFile(logBase, dayInMonth, formats);
        },
        std::move(done));
}

} // namespace quorvane
