/*
 * Keeps the program's records on disk and fills the lists that show them. These are the daily
 * basic and computed sample logs, the monthly energy log, the event log held by the memo, and the
 * totals file that carries the two running energy totals from one run to the next. Paths come from
 * the LogTree member, and StartUp rolls every path to today before any file is read. Each write
 * first makes sure its day log is named for the day passed in. Whole files are written through
 * WriteFileAtomically and sample rows through AppendDurably; a failure becomes a memo line, a
 * warning to the user or, from SaveProgress, a returned text.
 */
#include "records/LogBook.h"

#include "config/Settings.h"
#include "core/AtomicFile.h"
#include "core/EventMemo.h"
#include "core/LocaleFormats.h"
#include "core/NumberText.h"
#include "core/UserNotifier.h"
#include "core/ComputedValues.h"
#include "core/FileText.h"

#include <optional>

namespace quorvane {

namespace {

// A totals line has four fields, in the order writeTotals writes them: the start date of the
// totals, the date of the save, the total solar energy and the total line energy.
constexpr int kTotalsFields = 4;

// The last non-empty line of a text.
std::string_view lastLine(std::string_view content)
{
    // Line ends are stripped first, so a file that ends in CR LF gives its last row rather than an
    // empty line. For example, "a CR LF b CR LF" becomes "a CR LF b"; its last '\n' is at index 2,
    // so the result is "b". Empty content gives an empty view.
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.remove_suffix(1);
    const auto start = content.rfind('\n');
    return start == std::string_view::npos ? content : content.substr(start + 1);
}

// A reading that stops at the first bad field; what was read before it stays.
class ReadError {};

double numberOrThrow(std::string_view text)
{
    // A failed ParseNumber becomes a ReadError, so a loader's try block stops at the first bad
    // field. Values assigned before that field are not rolled back.
    const auto value = ParseNumber(text);
    if (!value)
        throw ReadError{};
    return *value;
}

} // namespace

// Only references are kept to the settings, computed values, memo, formats and notifier, so each
// of them must outlive the log book. The tree gets the same notifier for its folder messages.
LogBook::LogBook(std::string base, const TDati& settings, ComputedValues& computed, EventMemo& memo,
                 const LocaleFormats& formats, UserNotifier& person)
    : m_tree(std::move(base), person)
    , m_settings(settings)
    , m_values(computed)
    , m_memo(memo)
    , m_formats(formats)
    , m_person(person)
{
}

RestoredEnergies LogBook::StartUp(const QDate& today)
{
    // The restored flags are reset first, then every log is named for today before anything is
    // loaded. The root folder comes first because each roll makes its folders under it, and the
    // totals path is set before LoadTotals reads it. The returned flags tell the caller whether
    // the totals and today's energies were taken from the files.
    m_restored = {};
    m_tree.CreateLogRoot();
    m_tree.RollEnergyLogName(today);
    m_tree.RollBasicLogName(today);
    m_tree.RollEventLogName(today);
    m_tree.RollComputedLogName(today);
    m_tree.SetTotalsPath();
    LoadTotals(today);
    LoadEventLog();
    ReloadBasicList();
    ReloadComputedList();
    ReloadEnergyList(today);
    return m_restored;
}

void LogBook::reportFileError(const std::string& path, const char* what)
{
    // The failure goes to the event memo as one line, such as "Error writing <path>: <error
    // text>.", not to a dialog.
    m_memo.AddEventLine(std::string("Error writing ") + path + ": " + what + ".");
}

void LogBook::writeDayLog(LogList& list, const std::string& path)
{
    // The list's whole text replaces the file in one step. A failure is only reported; the rows in
    // memory stay as they are.
    const FileWriteError error = WriteFileAtomically(path, list.FileText());
    if (error != FileWriteError::None)
        reportFileError(path, toString(error));
}

void LogBook::WriteBasicLog(const QDate& day)
{
    // The name is checked first, so a write after a day change goes to the file of `day` and not
    // to the one named at the last roll.
    m_tree.EnsureDayLogName(DayLog::Basic, day);
    writeDayLog(m_basic, m_tree.BasicLogPath());
}

void LogBook::WriteComputedLog(const QDate& day)
{
    m_tree.EnsureDayLogName(DayLog::Computed, day);
    writeDayLog(m_computed, m_tree.ComputedLogPath());
}

void LogBook::AppendSampledRows(const QDate& day)
{
    // Both sample logs share one loop. Each entry holds whether the settings log it, its list, and
    // which day log it is.
    const std::pair<bool, std::pair<LogList*, DayLog>> logs[] = {
        {m_settings.LogBasic, {&m_basic, DayLog::Basic}},
        {m_settings.LogComputed, {&m_computed, DayLog::Computed}},
    };
    for (const auto& [enabled, target] : logs) {
        const auto [list, log] = target;
        // A log that is switched off or has no rows appends nothing. Otherwise only its last row
        // is appended, so each call adds one row to the file.
        if (!enabled || list->RowCount() == 0)
            continue;
        m_tree.EnsureDayLogName(log, day);
        // The path is read after EnsureDayLogName because a roll may have changed it.
        const std::string& path = log == DayLog::Basic ? m_tree.BasicLogPath() : m_tree.ComputedLogPath();
        const FileWriteError error = AppendDurably(path, list->LastRowLine());
        if (error != FileWriteError::None)
            reportFileError(path, toString(error));
    }
}

std::string LogBook::energyRow(const QDate& day) const
{
    // The columns follow the names set in ReloadEnergyList: the date, then Aux1, Aux3 and Aux4 for
    // the day's solar energy, apparent line energy and actual line energy, then the two totals
    // Aux5 and Aux6. Each value goes through FormatFixed3, and the row ends in CR LF.
    return m_formats.shortDate(day) + "," + FormatFixed3(m_values.Aux1) + "," + FormatFixed3(m_values.Aux3) + ","
           + FormatFixed3(m_values.Aux4) + "," + FormatFixed3(m_values.Aux5) + "," + FormatFixed3(m_values.Aux6)
           + "\r\n";
}

void LogBook::AppendEnergyRow(const QDate& day)
{
    // The row goes to the energy log as the final one. A failure warns the user instead of writing
    // to the memo.
    if (m_energyRows.WriteFinal(m_tree.EnergyLogPath(), energyRow(day)) != FileWriteError::None)
        m_person.showWarning("Error writing Energy Log.");
}

std::optional<std::string> LogBook::SaveProgress(const QDate& day, const QDate& today)
{
    // Every write is tried even after one fails, but only the first failure's text is returned; an
    // empty result means all writes succeeded. The energy row is written only when the energy log
    // is on, the event log only when it is on, and the totals every time.
    std::optional<std::string> failure;
    const auto note = [&failure](const std::string& path, FileWriteError error) {
        if (error != FileWriteError::None && !failure)
            failure = "Error writing " + path + ": " + toString(error) + ".";
    };
    if (m_settings.LogEnergy)
        note(m_tree.EnergyLogPath(), m_energyRows.WriteOpen(m_tree.EnergyLogPath(), energyRow(day)));
    note(m_tree.TotalsPath(), writeTotals(today));
    if (m_settings.LogEvent)
        note(m_tree.EventLogPath(), writeEventLog(day));
    return failure;
}

FileWriteError LogBook::writeEventLog(const QDate& day)
{
    // The name is rolled first, so the memo is saved into the event file of `day`.
    m_tree.EnsureDayLogName(DayLog::Event, day);
    return m_memo.SaveToFile(m_tree.EventLogPath());
}

void LogBook::SaveEventLog(const QDate& day)
{
    const FileWriteError error = writeEventLog(day);
    if (error != FileWriteError::None)
        reportFileError(m_tree.EventLogPath(), toString(error));
}

bool LogBook::LoadEventLog()
{
    // Returns false when the file is missing or the memo cannot load it; this method adds no
    // message in either case.
    const std::string& path = m_tree.EventLogPath();
    if (!RegularFileExists(path))
        return false;
    // Every line saved ends with CR LF: a last line without its end is the part of an append
    // that a crash or a power cut stopped. It is no line of the log, and the next save
    // replaces the file whole, so nothing is appended onto it either.
    const bool cutOff = !LastLineEnded(path);
    if (!m_memo.LoadFromFile(path, cutOff ? EventMemo::UnfinishedLine::LeftOut : EventMemo::UnfinishedLine::Kept))
        return false;
    if (cutOff)
        m_memo.AddEventLine("The event log's last line was cut off when the program stopped; it is left out.");
    return true;
}

std::string LogBook::ComputedHeading() const
{
    // The start date comes from LoadTotals or writeTotals; before either has run it is empty.
    return "Computed values ( [A] and [B] from " + m_totalsStartDate + " )";
}

bool LogBook::LoadTotals(const QDate& today)
{
    const auto content = ReadFileText(m_tree.TotalsPath());
    // A missing or unreadable totals file means the totals start today. This returns false with no
    // warning, which is what happens on a first start.
    if (!content) {
        m_totalsStartDate = m_formats.shortDate(today);
        return false;
    }
    try {
        // Whole lines; the last one wins.
        const auto fields = LogList::SplitFields(lastLine(*content), kTotalsFields);
        // The start date is taken before the field count is checked, so a short line still sets it
        // but restores no totals. Field 1, the date of the last save, is not read back. For
        // example, "D1,D2,12.500,30.000" gives start date D1, Aux5 12.5 and Aux6 30.
        m_totalsStartDate = std::string(fields[0]);
        if (fields.size() < kTotalsFields)
            throw ReadError{};
        m_values.Aux5 = numberOrThrow(fields[2]);
        m_values.Aux6 = numberOrThrow(fields[3]);
        // Set only when both totals parsed. If Aux5 parses and Aux6 does not, Aux5 keeps its new
        // value.
        m_restored.Totals = true;
    } catch (const ReadError&) {
        m_person.showWarning("Error reading Total Energy Log."); // also on record in the memo
        return false;
    }
    return true;
}

FileWriteError LogBook::writeTotals(const QDate& today)
{
    const std::string todayText = m_formats.shortDate(today);
    // A start date that is still empty, because no totals were loaded, becomes today.
    if (m_totalsStartDate.empty())
        m_totalsStartDate = todayText;
    // When the totals file no longer exists, the line starts at today instead of the remembered
    // start date. The file holds this single line and is replaced whole each time.
    const std::string start = RegularFileExists(m_tree.TotalsPath()) ? m_totalsStartDate : todayText;
    const std::string line =
        start + "," + todayText + "," + FormatFixed3(m_values.Aux5) + "," + FormatFixed3(m_values.Aux6) + "\r\n";
    return WriteFileAtomically(m_tree.TotalsPath(), line);
}

void LogBook::SaveTotals(const QDate& today)
{
    if (writeTotals(today) != FileWriteError::None)
        m_person.showWarning("Error writing Total Energy Log.");
}

bool LogBook::ReloadBasicList()
{
    // The rows are cleared first, so a missing or unreadable file leaves the list empty. A missing
    // file is silent; an existing file that cannot be read warns the user.
    m_basic.ClearRows();
    if (!RegularFileExists(m_tree.BasicLogPath()))
        return false;
    const auto content = ReadFileText(m_tree.BasicLogPath());
    if (!content) {
        m_person.showWarning("Error reading Variables Log.");
        return false;
    }
    m_basic.Load(*content);
    VAR names;
    // The column names are the settings' captions, copied in order into the VAR's values.
    std::copy(m_settings.BasicCaptions.begin(), m_settings.BasicCaptions.end(), names.Values.begin());
    m_basic.SetColumnNames(names);
    return true;
}

bool LogBook::ReloadComputedList()
{
    m_computed.ClearRows();
    // Unlike the basic list, both a missing file and an unreadable one are silent here.
    const auto content = ReadFileText(m_tree.ComputedLogPath());
    if (!content)
        return false;
    m_computed.Load(*content);
    VAR_COMP names;
    std::copy(m_settings.Aux.begin(), m_settings.Aux.end(), names.Values.begin());
    m_computed.SetColumnNames(names);
    return true;
}

void LogBook::SetEnergyCaption()
{
    // The month shown is the one from the last energy roll.
    m_energy.SetCaption("Month = " + m_tree.MonthText() + " (updated at midnight)");
}

bool LogBook::ReloadEnergyList(const QDate& today)
{
    m_energy.ClearRows();
    const auto content = ReadFileText(m_tree.EnergyLogPath());
    if (!content)
        return false;
    // The names and the caption are set before the rows load, whatever the rows turn out to be.
    m_energy.SetColumnNames(std::vector<std::string>{"Date", "Sol. Energy", "Line. Energy (app)", "Line Energy (act)",
                                                     "Total Solar Energy", "Total Line Energy"});
    SetEnergyCaption();
    m_energy.Load(*content);
    try {
        const std::string_view last = lastLine(*content);
        // A file with no rows restores nothing but still counts as read.
        if (last.empty())
            return true;
        const auto fields = LogList::SplitFields(last, m_energy.ColumnCount());
        // The date must parse even when the row is from another day; a bad date is a read error.
        const auto date = m_formats.parseShortDate(fields[0]);
        if (!date)
            throw ReadError{};
        // The day's energies resume from the last row of today (the one a close wrote).
        if (*date == today && fields.size() >= 4 && !fields[1].empty()) {
            // A row from an earlier day, a row with fewer than four fields or one with an empty
            // solar field leaves the day's energies as they were. If Aux3 or Aux4 fails to parse,
            // Aux1 may already be set while Today stays false.
            m_values.Aux1 = numberOrThrow(fields[1]);
            m_values.Aux3 = numberOrThrow(fields[2]);
            m_values.Aux4 = numberOrThrow(fields[3]);
            m_restored.Today = true;
        }
    } catch (const ReadError&) {
        m_person.showWarning("Error reading Energy log file."); // also on record in the memo
        return false;
    }
    return true;
}

} // namespace quorvane
