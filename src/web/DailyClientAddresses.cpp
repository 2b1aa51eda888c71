/*
 * Decides which client addresses get their own memo line and turns the overflow into a few queued
 * notes.
 */
#include "web/DailyClientAddresses.h"

#include "core/LocaleFormats.h"

namespace quorvane {

bool DailyClientAddresses::Admit(const std::string& address, const QDate& day, std::int64_t count,
                                 std::int64_t msecsSinceEpoch)
{
    // The ended day's count is noted before m_day moves on, so its line names the old day.
    // m_lastNoteMs is not reset here.
    if (day != m_day) {
        noteCount(); // the day that ended
        m_day = day;
        m_listed.clear();
        m_unlisted = 0;
        m_unlistedNoted = 0;
    }
    if (m_listed.contains(address))
        return true;
    if (m_listed.size() < kListedPerDay) {
        m_listed.insert(address);
        return true;
    }
    // m_unlisted is still zero only for the first over-limit request of the day, so the limit line
    // is queued once per day.
    if (m_unlisted == 0) {
        m_notes.push_back("More than " + std::to_string(kListedPerDay)
                          + " client addresses requested the web page today: requests from further addresses are "
                            "counted, not listed.");
        m_lastNoteMs = msecsSinceEpoch;
    }
    m_unlisted += count;
    return false;
}

std::vector<std::string> DailyClientAddresses::TakeNotes(std::int64_t msecsSinceEpoch)
{
    // kCountNoteInterval is one hour, or 3,600,000 ms. noteCount still adds nothing if the count
    // has not grown since the last line.
    if (msecsSinceEpoch - m_lastNoteMs >= std::chrono::milliseconds(kCountNoteInterval).count() && m_unlisted > 0) {
        noteCount();
        m_lastNoteMs = msecsSinceEpoch;
    }
    return std::exchange(m_notes, {});
}

void DailyClientAddresses::noteCount()
{
    // An unchanged count gives no repeated line, including at a day change with nothing new since
    // the last note.
    if (m_unlisted == m_unlistedNoted)
        return;
    m_notes.push_back("Web page requests on " + m_formats.shortDate(m_day) + " from client addresses beyond the first "
                      + std::to_string(kListedPerDay) + ": " + std::to_string(m_unlisted) + ".");
    m_unlistedNoted = m_unlisted;
}

} // namespace quorvane
