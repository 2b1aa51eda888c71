#include "monitor/ParallelWatch.h"

#include "core/Clock.h"
#include "inverter/ProtocolDriver.h"
#include "monitor/ParallelUnitEvents.h"
#include "monitor/UnitEnergyBook.h"

#include <algorithm>

namespace quorvane {

ParallelWatch::ParallelWatch(ProtocolDriver& driver, ParallelUnitEvents& events, UnitEnergyBook& energy,
                             const Clock& clock)
    : m_driver(driver), m_events(events), m_energy(energy), m_clock(clock)
{
}

void ParallelWatch::LinkOpened()
{
    // Another unit, or another system, may be at the other end now.
    m_search = Search::Due;
    m_lastSearch = QDateTime();
    m_units.clear();
    ++m_connection;
}

bool ParallelWatch::searchDue() const
{
    if (m_search == Search::SingleUnit)
        return false;
    if (m_search == Search::Due || !m_lastSearch.isValid())
        return true;
    const qint64 sinceLast = m_lastSearch.msecsTo(m_clock.now());
    // A clock set back makes the search due at once rather than after the lost time.
    return sinceLast < 0 || sinceLast >= std::chrono::milliseconds(kRescanInterval).count();
}

LineTask<> ParallelWatch::ReadUnits()
{
    std::vector<int> readNow;
    if (searchDue()) {
        const bool parallel = co_await search(readNow);
        if (!parallel)
            co_return;
    }
    std::vector<int> kept;
    for (const ParallelUnitState& unit : m_units) {
        if (std::find(readNow.begin(), readNow.end(), unit.ParallelId) == readNow.end())
            kept.push_back(unit.ParallelId);
    }
    for (const int id : kept)
        co_await readKeptUnit(id);
}

LineTask<bool> ParallelWatch::search(std::vector<int>& readNow)
{
    const bool firstOfConnection = m_search == Search::Due;
    m_lastSearch = m_clock.now();
    m_search = Search::Found;
    for (int id = 0; id <= kHighestId; ++id) {
        const bool kept = std::any_of(m_units.begin(), m_units.end(),
                                      [id](const ParallelUnitState& unit) { return unit.ParallelId == id; });
        if (kept)
            continue;
        m_driver.PurgeBeforeNextRequest();
        const int connection = m_connection;
        const auto result = co_await m_driver.ReadParallelUnit(id);
        if (connection != m_connection)
            co_return false; // a new connection began meanwhile: its own search follows
        const bool namesAUnit = result.Result == QueryOutcome::Answered && result.Reading.DescribesAUnit();
        if (firstOfConnection && m_units.empty()) {
            // A unit that does not know the query (it refuses it, or swallows it: each further
            // id would cost a time-out), or that says it stands alone, is a single unit:
            // nothing changes for it.
            const bool notKnownFirst = id == 0 && result.Result != QueryOutcome::Answered;
            if (notKnownFirst || (namesAUnit && !result.Reading.InParallel)) {
                m_search = Search::SingleUnit;
                co_return false;
            }
        }
        if (namesAUnit) {
            keep(id, result.Reading);
            readNow.push_back(id);
        }
    }
    if (firstOfConnection && m_units.empty()) {
        // No id names a unit, not even the one on the cable: it reads as a single unit.
        m_search = Search::SingleUnit;
        co_return false;
    }
    co_return true;
}

void ParallelWatch::keep(int id, const ParallelUnitReading& reading)
{
    const bool serialKept = std::any_of(m_units.begin(), m_units.end(), [&](const ParallelUnitState& unit) {
        return unit.Reading.SerialNumber == reading.SerialNumber;
    });
    if (serialKept)
        return; // a unit reported under two ids is kept under the first
    ParallelUnitState unit{.ParallelId = id, .Reading = reading, .ReadingTime = m_clock.now()};
    m_energy.Attach(unit);
    m_events.Found(unit);
    const auto place = std::find_if(m_units.begin(), m_units.end(),
                                    [id](const ParallelUnitState& kept) { return kept.ParallelId > id; });
    m_units.insert(place, std::move(unit));
}

LineTask<> ParallelWatch::readKeptUnit(int id)
{
    m_driver.PurgeBeforeNextRequest();
    const int connection = m_connection;
    const auto result = co_await m_driver.ReadParallelUnit(id);
    // Nothing is held across the wait: the units may have been dropped for a new connection.
    const auto kept = std::find_if(m_units.begin(), m_units.end(),
                                   [id](const ParallelUnitState& unit) { return unit.ParallelId == id; });
    if (connection != m_connection || kept == m_units.end())
        co_return;
    ParallelUnitState& unit = *kept;
    if (result.Result == QueryOutcome::Answered && result.Reading.DescribesAUnit()) {
        const ParallelUnitState before = unit;
        unit.Reading = result.Reading;
        unit.ReadingTime = m_clock.now();
        unit.Answering = true;
        unit.Misses = 0;
        // Energy only over the time since a reading of the cycle before.
        m_energy.Count(unit, before.Answering && before.Fresh() ? before.ReadingTime : QDateTime());
        if (!before.Answering)
            m_events.Back(unit);
        m_events.Read(before, unit);
        co_return;
    }
    // Reported as absent: the unit left the system. No reply: lost only when the next one
    // is missing too, so one garbled reply does not make a line.
    const bool absent = result.Result == QueryOutcome::Answered;
    ++unit.Misses;
    if (unit.Answering && (absent || unit.Misses >= kMissesBeforeLost)) {
        unit.Answering = false;
        m_events.Lost(unit);
    }
}

} // namespace quorvane
