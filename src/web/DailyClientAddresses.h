#pragma once

#include <QDate>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvane {

class LocaleFormats;

// Which client addresses get a memo line of their own for their page requests: the first
// kListedPerDay distinct addresses of a day. Requests from further addresses are only
// counted, so a flood of addresses grows neither the memo (and the event log) nor this
// object: one line says when the day's limit is passed, then one with the count at most every
// kCountNoteInterval while it grows, and a last one when the next day's first request comes.
//
// Thread ownership: the core thread (the page requests are recorded there).
class DailyClientAddresses {
public:
    static constexpr std::size_t kListedPerDay = 1000;
    static constexpr std::chrono::hours kCountNoteInterval{1};

    explicit DailyClientAddresses(const LocaleFormats& formats) : m_formats(formats) {}

    // `count` requests from `address` on `day`, the last at `msecsSinceEpoch`: true when they
    // go on the address's own line.
    bool Admit(const std::string& address, const QDate& day, std::int64_t count, std::int64_t msecsSinceEpoch);
    // The memo lines due since the last call, in order.
    [[nodiscard]] std::vector<std::string> TakeNotes(std::int64_t msecsSinceEpoch);

private:
    void noteCount();

    const LocaleFormats& m_formats;
    QDate m_day;
    std::unordered_set<std::string> m_listed; // at most kListedPerDay
    std::int64_t m_unlisted = 0;      // requests from further addresses on m_day
    std::int64_t m_unlistedNoted = 0; // the count the last line gave
    std::int64_t m_lastNoteMs = 0;
    std::vector<std::string> m_notes;
};

} // namespace quorvane
