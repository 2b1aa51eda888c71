/*
 * Writes one CSV row per parallel unit per log sample into that unit's own day file: PathFor gives
 * the file, Row the line, and Header goes first when the file is missing or empty. AppendRows
 * alone holds state, the paths whose writes failed on the current log day, so each failing file
 * reaches the memo once a day.
 */
#include "monitor/UnitDayLog.h"

#include "core/AtomicFile.h"
#include "core/EventMemo.h"
#include "face/StateIds.h"
#include "records/LogTree.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace quorvane {

namespace {

// The shortest text that reads back as the same double, from std::to_chars, so the decimal
// separator is a point in every locale; 32 characters hold any double.
std::string number(double value)
{
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

// An absent value gives an empty field, so the row keeps its column count.
std::string optionalNumber(const std::optional<double>& value)
{
    return value ? number(*value) : std::string();
}

} // namespace

UnitDayLog::UnitDayLog(std::string base, EventMemo& memo) : m_base(std::move(base)), m_memo(memo) {}

// Folders run year/month/day while the file name runs day-month-year, each part from
// std::to_string and so without leading zeros.
std::string UnitDayLog::PathFor(const std::string& base, const std::string& serialNumber, const QDate& day)
{
    const std::string d = std::to_string(day.day());
    const std::string m = std::to_string(day.month());
    const std::string y = std::to_string(day.year());
    return LogTree::RootFolder(base) + "/LogUnits/" + y + "/" + m + "/" + d + "/UnitLog_" + serialNumber + "_" + d + "-"
           + m + "-" + y + ".csv";
}

const std::string& UnitDayLog::Header()
{
    static const std::string kHeader =
        "Time,Parallel id,Serial number,Answering,Mode,Fault code,Output mode,Grid voltage (V),"
        "Grid frequency (Hz),Output voltage (V),Output frequency (Hz),Output apparent power (VA),"
        "Output active power (W),Load (%),Battery voltage (V),Charging current (A),Discharge current (A),"
        "Battery capacity (%),PV input voltage (V),PV input current (A),PV input power (W),"
        "PV2 input voltage (V),PV2 input current (A)\r\n";
    return kHeader;
}

std::string UnitDayLog::Row(const QDateTime& time, const ParallelUnitState& unit, bool fresh)
{
    const ParallelUnitReading& r = unit.Reading;
    std::string row = time.toString("yyyy-MM-dd HH:mm:ss").toStdString() + "," + std::to_string(unit.ParallelId) + ","
                      + r.SerialNumber + "," + (fresh ? "1" : "0");
    // Nineteen commas are the nineteen fields after Answering, Mode to PV2 input current, so a
    // stale row still has the header's 23 columns.
    if (!fresh) {
        // The columns stay, empty: values that are not this cycle's are no reading.
        row += std::string(19, ',');
        return row + "\r\n";
    }
    // Mode, fault code and output mode, then fourteen measurements, then the two optional PV2
    // values: the header's order.
    row += std::string(",") + IdOf(r.Mode) + "," + std::to_string(r.FaultCode) + "," + std::to_string(r.OutputMode);
    for (const double value : {r.LineVoltageV, r.LineFrequencyHz, r.OutputVoltageV, r.OutputFrequencyHz,
                               r.OutputApparentPowerVa, r.OutputActivePowerW, r.LoadPercent, r.BatteryVoltageV,
                               r.ChargingCurrentA, r.DischargeCurrentA, r.BatteryCapacityPercent, r.PvInputVoltageV,
                               r.PvInputCurrentA, r.PvInputPowerW()})
        row += "," + number(value);
    row += "," + optionalNumber(r.Pv2VoltageV) + "," + optionalNumber(r.Pv2CurrentA);
    return row + "\r\n";
}

void UnitDayLog::AppendRows(const QDate& day, const QDateTime& time, const std::vector<ParallelUnitState>& units,
                            bool current)
{
    // A new log day forgets the last day's failures, so its files are reported afresh.
    if (day != m_failedDay) {
        m_failed.clear();
        m_failedDay = day;
    }
    for (const ParallelUnitState& unit : units) {
        const std::string path = PathFor(m_base, unit.Reading.SerialNumber, day);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        const bool fresh = current && unit.Answering && unit.Fresh();
        std::string text = Row(time, unit, fresh);
        // A missing file sets the error code and an empty one has size 0; both get the header
        // first, so each file has it once.
        if (std::filesystem::file_size(path, ignored) == 0 || ignored)
            text = Header() + text;
        const FileWriteError error = AppendDurably(path, text);
        // insert(...).second is true only for a path's first failure, so the memo gets one line
        // per failing file per day.
        if (error != FileWriteError::None && m_failed.insert(path).second)
            m_memo.AddEventLine("Error writing " + path + ": " + toString(error) + ".");
    }
}

} // namespace quorvane
