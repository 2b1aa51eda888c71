#pragma once

#include "inverter/ParallelUnit.h"

#include <QDate>
#include <QDateTime>

#include <set>
#include <string>
#include <vector>

namespace quorvane {

class EventMemo;

// The day's log of each unit of a parallel system, beside the other logs:
//   Log/LogUnits/Y/M/D/UnitLog_<serial number>_D-M-Y.csv
// (no leading zeros, as the others), a header naming the columns, then one row per log sample.
// Numbers are written with a point whatever the locale, so any program reads them; a unit whose
// reading is not this cycle's gets its row with the values left empty. Each row is on disk
// before the next is sampled, whole or not at all.
// Thread ownership: the core thread.
class UnitDayLog {
public:
    // `base` is the folder that holds "Log".
    UnitDayLog(std::string base, EventMemo& memo);

    // One row for each unit, sampled at `time`, into the files of `day` (the log's day, which
    // a row sampled just after midnight still belongs to). `current`: the link reads now.
    void AppendRows(const QDate& day, const QDateTime& time, const std::vector<ParallelUnitState>& units,
                    bool current);

    [[nodiscard]] static std::string PathFor(const std::string& base, const std::string& serialNumber, const QDate& day);
    [[nodiscard]] static const std::string& Header();
    [[nodiscard]] static std::string Row(const QDateTime& time, const ParallelUnitState& unit, bool fresh);

private:
    std::string m_base;
    EventMemo& m_memo;
    // Files a write failed on today, each said once.
    std::set<std::string> m_failed;
    QDate m_failedDay;
};

} // namespace quorvane
