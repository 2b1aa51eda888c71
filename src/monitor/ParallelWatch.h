#pragma once

#include "inverter/LineTask.h"
#include "inverter/ParallelUnit.h"

#include <QDateTime>

#include <chrono>
#include <vector>

namespace quorvane {

class Clock;
class ParallelUnitEvents;
class UnitEnergyBook;
class ProtocolDriver;

// Finds the units of a parallel system behind the link and reads each of them every cycle.
//
// At each connection every parallel id is asked once; the ids whose reply names a unit are
// kept. A unit that refuses or does not answer the first id, or names itself there as standing alone, is a
// single unit: nothing more is asked of it until the next connection. Ids without a unit are
// asked again every kRescanInterval, so a unit switched on later is found. A kept unit that
// is reported absent, or misses kMissesBeforeLost replies in a row, is marked so, once, with a memo line
// naming its serial number, and is asked every cycle until it answers again.
//
// Thread ownership: the core thread; the task's requests are carried out wherever the cycle
// is driven.
class ParallelWatch {
public:
    static constexpr int kHighestId = 8;
    static constexpr std::chrono::minutes kRescanInterval{10};
    static constexpr int kMissesBeforeLost = 2;

    ParallelWatch(ProtocolDriver& driver, ParallelUnitEvents& events, UnitEnergyBook& energy, const Clock& clock);

    // A connection was made: the units are looked for again at the next cycle.
    void LinkOpened();
    // One cycle's work: the search when it is due, then every kept unit not read by it.
    LineTask<> ReadUnits();

    // The kept units in the order of their ids; empty for a single unit.
    [[nodiscard]] const std::vector<ParallelUnitState>& Units() const { return m_units; }

private:
    enum class Search { Due, Found, SingleUnit };

    // Asks every id without a kept unit. False when the first id shows a single unit.
    LineTask<bool> search(std::vector<int>& readNow);
    LineTask<> readKeptUnit(int id);
    void keep(int id, const ParallelUnitReading& reading);
    [[nodiscard]] bool searchDue() const;

    ProtocolDriver& m_driver;
    ParallelUnitEvents& m_events;
    UnitEnergyBook& m_energy;
    const Clock& m_clock;
    Search m_search = Search::Due;
    QDateTime m_lastSearch; // invalid before the first search of the connection
    std::vector<ParallelUnitState> m_units;
    // Counts the connections: a task that waited for the line across a new one drops its reply.
    int m_connection = 0;
};

} // namespace quorvane
