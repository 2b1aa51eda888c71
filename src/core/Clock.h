#pragma once

#include <QDateTime>

namespace quorvane {

// The one source of "now" for the whole core. Production uses the system clock; tests
// inject a clock they move by hand, so a simulated day runs in milliseconds.
// Implementations must be safe to call from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time, millisecond resolution.
    [[nodiscard]] virtual QDateTime now() const = 0;
    // The same instant as milliseconds since the epoch. Cheaper than now() where no local
    // date is needed: the system clock then skips the time-zone lookup, which costs a file
    // check per call.
    [[nodiscard]] virtual qint64 nowMSecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }
};

class SystemClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTime(); }
    [[nodiscard]] qint64 nowMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

} // namespace quorvane
