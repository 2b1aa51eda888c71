/*
 * Adds up each parallel unit's PV and output power into kWh counters kept per serial number in a
 * map and stored as one CSV file. Load fills the map once at start; Count and Attach then fetch a
 * unit's counters through energyOf, which zeroes the day's counters when the reading's date
 * differs and marks the map changed. Save rewrites the whole file only when something changed.
 */
#include "monitor/UnitEnergyBook.h"

#include "core/AtomicFile.h"
#include "core/EventMemo.h"
#include "records/LogTree.h"

#include <QString>
#include <QStringList>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace quorvane {

namespace {

// Six columns, which Load requires of every line after the first.
constexpr const char* kHeader = "Serial number,Day,PV today (kWh),PV total (kWh),Output today (kWh),Output total (kWh)";

std::string number(double value)
{
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

} // namespace

UnitEnergyBook::UnitEnergyBook(std::string base, EventMemo& memo) : m_base(std::move(base)), m_memo(memo) {}

std::string UnitEnergyBook::PathFor(const std::string& base)
{
    return LogTree::RootFolder(base) + "/LogUnits/UnitEnergy.csv";
}

void UnitEnergyBook::Load()
{
    const std::string path = PathFor(m_base);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return; // nothing counted yet
    std::string line;
    std::getline(file, line); // the header
    int bad = 0;
    while (std::getline(file, line)) {
        const QStringList fields = QString::fromStdString(line).trimmed().split(',');
        if (fields.size() != 6) {
            // A line without six fields is unreadable, except an empty one or a lone carriage
            // return at the end.
            bad += !line.empty() && line != "\r";
            continue;
        }
        bool ok[5] = {};
        UnitEnergy energy{.PvTodayKWh = fields[2].toDouble(&ok[0]),
                          .PvTotalKWh = fields[3].toDouble(&ok[1]),
                          .OutputTodayKWh = fields[4].toDouble(&ok[2]),
                          .OutputTotalKWh = fields[5].toDouble(&ok[3]),
                          .Day = QDate::fromString(fields[1], Qt::ISODate)};
        ok[4] = energy.Day.isValid() && !fields[0].isEmpty();
        if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4])) {
            ++bad;
            continue;
        }
        // A serial listed twice keeps its last line.
        m_energies[fields[0].toStdString()] = energy;
    }
    if (bad > 0)
        m_memo.AddEventLine("Error reading " + path + ": " + std::to_string(bad)
                            + " lines could not be read; those units count from 0.");
}

UnitEnergy& UnitEnergyBook::energyOf(const std::string& serialNumber, const QDate& day)
{
    // operator[] adds an unknown serial with default counters; on a new day only the day's two
    // counters are zeroed, the totals carry on.
    UnitEnergy& energy = m_energies[serialNumber];
    if (energy.Day != day) {
        energy.PvTodayKWh = 0.0;
        energy.OutputTodayKWh = 0.0;
        energy.Day = day;
        m_changed = true;
    }
    return energy;
}

void UnitEnergyBook::Attach(ParallelUnitState& unit)
{
    unit.Energy = energyOf(unit.Reading.SerialNumber, unit.ReadingTime.date());
}

void UnitEnergyBook::Count(ParallelUnitState& unit, const QDateTime& previous)
{
    // The day is settled before adding, so the interval that ends just after midnight counts into
    // the new day. Example: 1200 W of PV over a 30 s gap is 1200 × (30000 / 3.6e6) / 1000 = 0.01
    // kWh.
    UnitEnergy& energy = energyOf(unit.Reading.SerialNumber, unit.ReadingTime.date());
    const qint64 gapMs = previous.isValid() ? previous.msecsTo(unit.ReadingTime) : -1;
    // No previous reading (-1), a reading no later than the one before (0 or less) or a gap over
    // 300000 ms, say 6 minutes, adds nothing.
    if (gapMs > 0 && gapMs <= std::chrono::milliseconds(kLongestGap).count()) {
        const double hours = static_cast<double>(gapMs) / 3.6e6;
        const ParallelUnitReading& r = unit.Reading;
        const double pvKWh = (r.PvInputPowerW() + r.Pv2InputPowerW().value_or(0.0)) * hours / 1000.0;
        const double outputKWh = r.OutputActivePowerW * hours / 1000.0;
        energy.PvTodayKWh += pvKWh;
        energy.PvTotalKWh += pvKWh;
        energy.OutputTodayKWh += outputKWh;
        energy.OutputTotalKWh += outputKWh;
        m_changed = true;
    }
    // The unit is given its counters even when nothing was added.
    unit.Energy = energy;
}

void UnitEnergyBook::Save()
{
    if (!m_changed)
        return;
    std::string text = std::string(kHeader) + "\r\n";
    // std::map iterates in serial order, so the rows come out sorted by serial.
    for (const auto& [serial, energy] : m_energies)
        text += serial + "," + energy.Day.toString(Qt::ISODate).toStdString() + "," + number(energy.PvTodayKWh) + ","
                + number(energy.PvTotalKWh) + "," + number(energy.OutputTodayKWh) + ","
                + number(energy.OutputTotalKWh) + "\r\n";
    const std::string path = PathFor(m_base);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const FileWriteError error = WriteFileAtomically(path, text);
    if (error != FileWriteError::None) {
        // Only the first failure in a row reaches the memo; m_changed stays set, so the next Save
        // tries again.
        if (!std::exchange(m_failureSaid, true))
            m_memo.AddEventLine("Error writing " + path + ": " + toString(error) + ".");
        return; // tried again with the next sample
    }
    m_failureSaid = false;
    m_changed = false;
}

} // namespace quorvane
