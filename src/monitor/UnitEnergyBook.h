#pragma once

#include "inverter/ParallelUnit.h"

#include <QDateTime>

#include <chrono>
#include <map>
#include <string>

namespace quorvane {

class EventMemo;

// The energy counters of each unit of a parallel system: its PV power and its output active
// power added up over the real time between two readings of it in a row, for the day and in
// all. A gap longer than kLongestGap (the unit or the link away) adds nothing, as no reading
// says what happened in it. The counters are kept in Log/LogUnits/UnitEnergy.csv, replaced
// whole with every log sample and read back at start, so a restart loses at most what came
// since the last sample.
// Thread ownership: the core thread.
class UnitEnergyBook {
public:
    static constexpr std::chrono::minutes kLongestGap{5};

    // `base` is the folder that holds "Log".
    UnitEnergyBook(std::string base, EventMemo& memo);

    // The counters kept from earlier runs; a file that cannot be read is said in the memo and
    // counting starts afresh beside it.
    void Load();
    // A unit was read now (its ReadingTime); `previous` is the time of the reading before, when
    // that one was of the cycle before (invalid otherwise). The unit's counters are updated.
    void Count(ParallelUnitState& unit, const QDateTime& previous);
    // The counters kept for `unit` (a unit just found), the day's reset when the day changed.
    void Attach(ParallelUnitState& unit);
    // The counters on disk, when they changed since the last save.
    void Save();

    [[nodiscard]] static std::string PathFor(const std::string& base);

private:
    UnitEnergy& energyOf(const std::string& serialNumber, const QDate& day);

    std::string m_base;
    EventMemo& m_memo;
    std::map<std::string, UnitEnergy> m_energies;
    bool m_changed = false;
    bool m_failureSaid = false; // a failing disk is said once, until a save succeeds again
};

} // namespace quorvane
