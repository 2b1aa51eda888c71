/*
 * Exercises LogBook against real files in a per-test temporary folder: the basic and computed day
 * logs, the energy log with its totals file, and the event log written from the memo. Each test
 * gets a fresh fixture whose ManualClock reads 07:00 on 5 March 2015 and whose StartUp has already
 * run. Tests write through LogBook and read the bytes back with plain streams. Expected contents
 * come from files under QUORVANE_RECORDS_GOLDEN_DIR or from literal CRLF-ended strings. Failures
 * show up as the fake notifier's warnings and as memo messages.
 */
#include "FakeUserNotifier.h"
#include "MemoMessages.h"
#include "config/Settings.h"
#include "core/AtomicFile.h"
#include "core/ComputedValues.h"
#include "core/EventMemo.h"
#include "core/LocaleFormats.h"
#include "core/ManualClock.h"
#include "core/MemoNotifier.h"
#include "records/LogBook.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

using namespace quorvane;

namespace {

// Reads in binary so CRLF line ends reach the comparison unchanged; a file that cannot be opened
// gives an empty string, the same as an empty file.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& content)
{
    // Makes the parent folders first so a file can be planted where LogBook has not yet created
    // its tree.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string golden(const char* name)
{
    // The expected file is read the same way as the written one, so any difference down to the
    // line ends fails the comparison.
    return readAll(std::string(QUORVANE_RECORDS_GOLDEN_DIR) + "/" + name);
}

class LogBookTest : public ::testing::Test {
protected:
    // Every test starts as if the program had just started on today's date, with the Tree paths
    // already set up.
    void SetUp() override { book.StartUp(today); }

    // Only the first field changes, as 229 + minute, so minute 1 gives "230.0" and rows stay
    // distinct; the time text is only well formed for minutes 0 to 9.
    VAR basicRow(int minute) const
    {
        VAR row{"07:0" + std::to_string(minute) + ":00", "03/05/15",
                {std::to_string(229 + minute) + ".0", "50.0", "103.8", "14", "57.50[57.45]", "100", "12", "0", "49.9",
                 "230.0", "161", "119", "3", "69", "460"}};
        return row;
    }
    // Two fields follow the minute: 0.125 × minute and 1234.375 + 0.125 × minute. Minute 1 gives
    // "0.125" and "1234.500", the values the 1600-row test expects in its appended line.
    VAR_COMP computedRow(int minute) const
    {
        return {"07:0" + std::to_string(minute) + ":00", "03/05/15",
                {FormatFixed(0.125 * minute), "500.000", "0.000", "0.000", FormatFixed(1234.375 + 0.125 * minute), "98.765"}};
    }
    // Gives three decimals, as in the expected file lines, e.g. 0.375 becomes "0.375" and 1234.5
    // becomes "1234.500".
    static std::string FormatFixed(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", value);
        return text;
    }
    // Lets tests check which notices reached the memo, compared by message only.
    [[nodiscard]] std::vector<std::string> memoMessages() const { return fakes::MessagesOf(memo.Lines()); }

    // Each test gets its own folder, and QTemporaryDir deletes it afterwards, so no file carries
    // over into the next test.
    QTemporaryDir folder;
    // Declared after folder so the folder exists by the time its path is read; members are
    // initialised in declaration order.
    std::string base = folder.path().toStdString();
    QDate today{2015, 3, 5};
    // Fixed at 07:00 so every event line is stamped "[03/05/15 07:00:00]" until a test advances
    // it.
    ManualClock clock{QDateTime(today, QTime(7, 0, 0))};
    LocaleFormats formats{"C"};
    EventMemo memo{clock, formats};
    TDati settings{today};
    ComputedValues values;
    fakes::FakeUserNotifier person;
    MemoNotifier notices{person, memo}; // as the core gives it: every notice also in the memo
    // Declared last because it holds references to every member above, which must already be
    // built.
    LogBook book{base, settings, values, memo, formats, notices};
};

} // namespace

// Each list is written whole to its day file. Three rows give the expected file byte for byte, and
// the rewrite after clearing must leave zero bytes rather than the old rows.
TEST_F(LogBookTest, DayListsWriteExactlyTheirRows)
{
    for (int minute = 1; minute <= 3; ++minute) {
        book.BasicList().AddRow(basicRow(minute));
        book.ComputedList().AddRow(computedRow(minute));
    }
    book.WriteBasicLog(today);
    book.WriteComputedLog(today);
    EXPECT_EQ(readAll(book.Tree().BasicLogPath()), golden("BasicLog_three-rows.csv"));
    EXPECT_EQ(readAll(book.Tree().ComputedLogPath()), golden("ComputedLog_three-rows.csv"));

    book.BasicList().ClearRows();
    book.WriteBasicLog(today);
    EXPECT_EQ(readAll(book.Tree().BasicLogPath()), "");
    // Neither a rewrite nor emptying a file counts as a failure worth a warning.
    EXPECT_TRUE(person.warnings.empty());
}

TEST_F(LogBookTest, EnergyRowAndTotalsLine)
{
    // The six values are assigned in field order; the appended row must match the expected energy
    // log row.
    values = {12.3456, 777, 3.5, 2.75, 1234.5678, 98};
    book.AppendEnergyRow(today);
    EXPECT_EQ(readAll(book.Tree().EnergyLogPath()), golden("EnergyLog_row.csv"));

    // Plants a totals line with an older start date so the save can be checked against that loaded
    // state.
    writeFile(book.Tree().TotalsPath(), "01/02/14,01/02/14,1.000,2.000\r\n");
    ASSERT_TRUE(book.LoadTotals(today));
    // LoadTotals replaced Aux5 and Aux6 with the file's numbers, so they are set again to the
    // values the save should write.
    values.Aux5 = 1234.5678;
    values.Aux6 = 98;
    book.SaveTotals(today);
    EXPECT_EQ(readAll(book.Tree().TotalsPath()), golden("EnergyTotalSolar.csv"));
}

TEST_F(LogBookTest, WithoutATotalsFileTotalsStartTodayAtZero)
{
    // With no file the load fails, but the start date falls back to today and the value starts at
    // zero; the heading quotes that date.
    EXPECT_FALSE(book.LoadTotals(today));
    EXPECT_EQ(book.TotalsStartDate(), "03/05/15");
    EXPECT_EQ(book.ComputedHeading(), "Computed values ( [A] and [B] from 03/05/15 )");
    EXPECT_EQ(values.Aux5, 0.0);
    // Saved a day later, both date fields read 03/06/15 and both numbers 0.000.
    book.SaveTotals(today.addDays(1));
    EXPECT_EQ(readAll(book.Tree().TotalsPath()), "03/06/15,03/06/15,0.000,0.000\r\n");
}

// Each case rewrites the totals file and reloads it. The last line decides and a missing final
// CRLF is accepted. A field that is not a number fails the load but still keeps that line's start
// date and leaves the values at zero. An empty file fails with an empty start date. Each failure
// gives exactly one warning, which also reaches the memo.
TEST_F(LogBookTest, TotalsReload)
{
    const struct {
        const char* name;
        std::string file;
        bool loaded;
        const char* start;
        double aux5, aux6;
        bool warned;
    } cases[] = {
        {"the last line wins", "01/01/14,02/01/14,1.000,2.000\r\n01/02/14,03/04/15,10.500,20.250\r\n", true, "01/02/14",
         10.5, 20.25, false},
        {"a line without its end", "01/02/14,03/04/15,10.500,20.250", true, "01/02/14", 10.5, 20.25, false},
        {"a field that is no number", "01/02/14,03/04/15,ten,20.250\r\n", false, "01/02/14", 0, 0, true},
        {"an empty file", "", false, "", 0, 0, true},
    };
    for (const auto& c : cases) {
        // Values, warnings and memo are reset so each case is judged on its own file alone.
        values = {};
        person.warnings.clear();
        memo.Clear();
        writeFile(book.Tree().TotalsPath(), c.file);
        EXPECT_EQ(book.LoadTotals(today), c.loaded) << c.name;
        EXPECT_EQ(book.TotalsStartDate(), c.start) << c.name;
        EXPECT_EQ(values.Aux5, c.aux5) << c.name;
        EXPECT_EQ(values.Aux6, c.aux6) << c.name;
        const auto expected = c.warned ? std::vector<std::string>{"Error reading Total Energy Log."} : std::vector<std::string>{};
        EXPECT_EQ(person.warnings, expected) << c.name;
        EXPECT_EQ(memoMessages(), expected) << c.name;
    }
}

// Only a last energy row dated today brings Aux1, Aux3 and Aux4 back. When two rows carry today's
// date the later one wins, and a row from yesterday loads but leaves them at zero. A date that
// cannot be read fails the load with one warning.
TEST_F(LogBookTest, TodaysEnergiesResumeFromTheLastEnergyRowOfToday)
{
    const struct {
        const char* name;
        std::string file;
        bool loaded;
        double aux1, aux3, aux4;
        bool warned;
    } cases[] = {
        {"last row today", "03/04/15,9.000,9.000,9.000,1.000,1.000\r\n03/05/15,1.500,2.500,3.500,4.000,5.000\r\n", true, 1.5,
         2.5, 3.5, false},
        {"two rows today: the last one", "03/05/15,1.000,1.000,1.000,1,1\r\n03/05/15,2.000,3.000,4.000,1,1\r\n", true, 2, 3, 4,
         false},
        {"last row yesterday", "03/04/15,1.500,2.500,3.500,4.000,5.000\r\n", true, 0, 0, 0, false},
        {"an unreadable date", "5 March,1.500,2.500,3.500,4.000,5.000\r\n", false, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        values = {};
        person.warnings.clear();
        writeFile(book.Tree().EnergyLogPath(), c.file);
        EXPECT_EQ(book.ReloadEnergyList(today), c.loaded) << c.name;
        EXPECT_EQ(values.Aux1, c.aux1) << c.name;
        EXPECT_EQ(values.Aux3, c.aux3) << c.name;
        EXPECT_EQ(values.Aux4, c.aux4) << c.name;
        EXPECT_EQ(person.warnings.size(), c.warned ? 1u : 0u) << c.name;
        // Caption and column names are only checked when the load succeeded.
        if (c.loaded) {
            EXPECT_EQ(book.EnergyList().Caption(), "Month = 3 (updated at midnight)");
            EXPECT_EQ(book.EnergyList().ColumnNames().at(1), "Sol. Energy");
        }
    }
    // Warnings are cleared at the top of each case, so only the last case's message is left here.
    EXPECT_EQ(person.warnings, std::vector<std::string>{"Error reading Energy log file."});
}

TEST_F(LogBookTest, WithoutAnEnergyLogTheListKeepsItsDesignCaption)
{
    // No energy log: the load fails and the list keeps its design caption with no columns.
    EXPECT_FALSE(book.ReloadEnergyList(today));
    EXPECT_EQ(book.EnergyList().Caption(), "ListEnergy");
    EXPECT_TRUE(book.EnergyList().ColumnNames().empty());
}

// 1600 rows are loaded but only 1500 are shown, and the rewrite still keeps all 1600 lines ahead
// of the new row.
TEST_F(LogBookTest, ADayFileOfSixteenHundredRowsShowsFifteenHundredAndKeepsThemAll)
{
    std::string file;
    for (int row = 0; row < 1600; ++row)
        file += std::to_string(row) + ",1,2,3,4,5,6\r\n";
    writeFile(book.Tree().ComputedLogPath(), file);
    ASSERT_TRUE(book.ReloadComputedList());
    EXPECT_EQ(book.ComputedList().LinesText(), "Lines = 1500");
    EXPECT_EQ(book.ComputedList().ColumnNames().at(1), "Solar Energy (24h)");
    book.ComputedList().AddRow(computedRow(1));
    book.WriteComputedLog(today);
    const std::string written = readAll(book.Tree().ComputedLogPath());
    // The new row is written without its date field, after every line that was already in the
    // file.
    EXPECT_EQ(written, file + "07:01:00,0.125,500.000,0.000,0.000,1234.500,98.765\r\n");
}

TEST_F(LogBookTest, SampledRowsAreOnDiskAsTheyComeAndTheRewriteMatches)
{
    for (int minute = 1; minute <= 3; ++minute) {
        book.BasicList().AddRow(basicRow(minute));
        book.ComputedList().AddRow(computedRow(minute));
        // Appending after each sample puts every row on disk as it comes. The result must equal
        // what one whole rewrite produces.
        book.AppendSampledRows(today);
    }
    EXPECT_EQ(readAll(book.Tree().BasicLogPath()), golden("BasicLog_three-rows.csv"));
    EXPECT_EQ(readAll(book.Tree().ComputedLogPath()), golden("ComputedLog_three-rows.csv"));

    // After a power cut the next start reloads every sampled row.
    LogBook restarted{base, settings, values, memo, formats, person};
    restarted.StartUp(today);
    EXPECT_EQ(restarted.BasicList().RowCount(), 3u);
    // Rewriting from the reloaded rows gives the same bytes, so the reload lost nothing.
    restarted.WriteBasicLog(today);
    EXPECT_EQ(readAll(book.Tree().BasicLogPath()), golden("BasicLog_three-rows.csv"));

    // With LogComputed off, appending leaves the computed log exactly as it was.
    settings.LogComputed = false;
    book.ComputedList().AddRow(computedRow(4));
    book.AppendSampledRows(today);
    EXPECT_EQ(readAll(book.Tree().ComputedLogPath()), golden("ComputedLog_three-rows.csv"));
}

TEST_F(LogBookTest, ALogSwitchedOffOverADayChangeNeverOverwritesAnEarlierDay)
{
    book.BasicList().AddRow(basicRow(1));
    book.WriteBasicLog(today);
    const std::string earlierDay = book.Tree().BasicLogPath();
    const std::string earlierContent = readAll(earlierDay);

    // The log was off at midnight: neither written nor rolled. Switched on the next day,
    // its rows go to that day's file.
    book.BasicList().AddRow(basicRow(2));
    // Writing with tomorrow's date goes to that day's file. The earlier day's bytes stay as they
    // were.
    book.WriteBasicLog(today.addDays(1));
    EXPECT_EQ(readAll(earlierDay), earlierContent);
    EXPECT_NE(book.Tree().BasicLogPath(), earlierDay);
    // The day file's name uses day-month-year without leading zeros, e.g. 6-3-2015 for 6 March.
    EXPECT_NE(book.Tree().BasicLogPath().find("BasicLog_6-3-2015.csv"), std::string::npos);
}

TEST_F(LogBookTest, AFailedRewriteLeavesTheOldFileAndIsReported)
{
    book.BasicList().AddRow(basicRow(1));
    book.WriteBasicLog(today);
    const std::string before = readAll(book.Tree().BasicLogPath());
    // A folder at the ".tmp" path blocks the temporary file the rewrite needs.
    ASSERT_EQ(::mkdir((book.Tree().BasicLogPath() + ".tmp").c_str(), 0755), 0); // stops root too
    book.BasicList().AddRow(basicRow(2));
    book.WriteBasicLog(today);
    // The old content survives, and the single memo message starts with "Error writing " and
    // contains the file's path.
    EXPECT_EQ(readAll(book.Tree().BasicLogPath()), before);
    ASSERT_EQ(memoMessages().size(), 1u);
    EXPECT_NE(memoMessages()[0].find(book.Tree().BasicLogPath()), std::string::npos);
    EXPECT_TRUE(memoMessages()[0].starts_with("Error writing "));

    // With a folder at the energy log's path, AppendEnergyRow fails and warns the person with a
    // fixed text.
    ASSERT_TRUE(QDir(QString::fromStdString(book.Tree().EnergyLogPath())).mkpath("."));
    book.AppendEnergyRow(today); // the energy log's path is a folder now
    EXPECT_EQ(person.warnings, std::vector<std::string>{"Error writing Energy Log."});
}

TEST_F(LogBookTest, ACrashBetweenTheTemporaryFileAndTheRenameKeepsTheOldTotals)
{
    values.Aux5 = 100;
    book.SaveTotals(today);
    const std::string before = readAll(book.Tree().TotalsPath());

    // The hook returning false stops the save after the temporary file is written and before the
    // rename.
    SetBeforeRenameHookForTests([](const std::string&) { return false; });
    values.Aux5 = 200;
    book.SaveTotals(today);
    // Cleared right after the blocked save so later writes rename normally.
    SetBeforeRenameHookForTests(nullptr);
    EXPECT_EQ(readAll(book.Tree().TotalsPath()), before);
    values = {};
    // Reloading gives 100, the value before the blocked save, not 200.
    ASSERT_TRUE(book.LoadTotals(today));
    EXPECT_EQ(values.Aux5, 100.0);

    book.SaveTotals(today); // the stale temporary file is simply replaced
    EXPECT_EQ(readAll(book.Tree().TotalsPath()), before);
}

TEST_F(LogBookTest, TheEventLogIsTheMemo)
{
    memo.AddEventLine("first");
    memo.AddEventLine("second");
    book.SaveEventLog(today);
    // Each memo line becomes "[date time] message " with a space before the CRLF.
    EXPECT_EQ(readAll(book.Tree().EventLogPath()), "[03/05/15 07:00:00] first \r\n[03/05/15 07:00:00] second \r\n");
    memo.Clear();
    EXPECT_TRUE(book.LoadEventLog());
    EXPECT_EQ(memo.Lines().size(), 2u);
}

namespace {

// If stat fails the zeroed struct comes back, so a missing file shows inode 0.
struct stat statusOf(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

// Bytes this process has handed to write() so far.
std::optional<long long> bytesWritten()
{
    // Linux only; wchar counts the bytes this process has passed to write calls.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    // No file or no wchar entry: the byte check below is skipped.
    return std::nullopt;
}

} // namespace

TEST_F(LogBookTest, ASaveAppendsOnlyTheLinesAddedSinceTheLastSave)
{
    for (int line = 0; line < 1000; ++line)
        memo.AddEventLine("a line of the morning, number " + std::to_string(line));
    // 1000 morning lines make the file large, so a full rewrite would show plainly in the byte
    // count.
    ASSERT_EQ(book.SaveProgress(today, today), std::nullopt);
    const std::string path = book.Tree().EventLogPath();
    const std::string morning = readAll(path);
    const ino_t inode = statusOf(path).st_ino;

    // New lines are stamped 07:01:00, set apart from the morning's 07:00:00.
    clock.advance(std::chrono::minutes(1));
    memo.AddEventLine("fourth");
    memo.AddEventLine("fifth");
    const std::string added = "[03/05/15 07:01:00] fourth \r\n[03/05/15 07:01:00] fifth \r\n";
    const auto before = bytesWritten();
    ASSERT_EQ(book.SaveProgress(today, today), std::nullopt);
    const auto after = bytesWritten();
    EXPECT_EQ(readAll(path), morning + added); // what a rewrite would have written
    EXPECT_EQ(readAll(path), memo.Text());
    EXPECT_EQ(statusOf(path).st_ino, inode); // the same file, not a new one renamed over it
    if (before && after) {
        // The save's own writes: the new lines (and the totals and energy row, a line each).
        EXPECT_LT(*after - *before, static_cast<long long>(morning.size()) / 4);
    }

    // Nothing new: the file is not touched.
    const auto changed = statusOf(path).st_ctim;
    book.SaveEventLog(today);
    EXPECT_EQ(statusOf(path).st_ctim.tv_nsec, changed.tv_nsec);
    EXPECT_EQ(statusOf(path).st_ctim.tv_sec, changed.tv_sec);

    // A restart reads the file back, and the next save goes on appending to it.
    memo.Clear();
    // After a reload the next save still appends to the same inode.
    ASSERT_TRUE(book.LoadEventLog());
    memo.AddEventLine("after the restart");
    book.SaveEventLog(today);
    EXPECT_EQ(readAll(path), morning + added + "[03/05/15 07:01:00] after the restart \r\n");
    EXPECT_EQ(statusOf(path).st_ino, inode);
}

// Each case makes the file differ from what was last saved. The next save must then write it whole
// to equal memo.Text(), and the save after that goes back to appending.
TEST_F(LogBookTest, AnEventLogNoLongerAsLastSavedIsWrittenWholeAgain)
{
    const struct {
        const char* name;
        std::function<void(EventMemo&, const std::string& path)> change;
    } cases[] = {
        // A page request line moves to the end: the file held it where it no longer is.
        {"a web request line moved", [](EventMemo& m, const std::string&) { m.LogWebRequest("10.0.0.1", "s2"); }},
        {"the event log deleted (Clear)", [](EventMemo& m, const std::string&) { m.Clear(); }},
        {"removed from outside", [](EventMemo&, const std::string& path) { std::remove(path.c_str()); }},
        {"appended to from outside", [](EventMemo&, const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << "by hand\r\n";
         }},
        {"replaced from outside", [](EventMemo&, const std::string& path) {
             writeFile(path + ".new", "another\r\n");
             std::rename((path + ".new").c_str(), path.c_str());
         }},
        {"edited in place, size kept", [](EventMemo&, const std::string& path) {
             // Changes one byte but keeps the size and sets the modification time an hour back.
             // Neither size nor time points to a change, yet the file must still come out equal to
             // the memo.
             std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).put('X');
             const timespec anHourAgo[2] = {{0, UTIME_OMIT}, {statusOf(path).st_mtim.tv_sec - 3600, 0}};
             ::utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0);
         }},
    };
    const std::string path = book.Tree().EventLogPath();
    // Each case starts from a fresh memo with a web request line between two events.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memo.Clear();
        memo.AddEventLine("start");
        memo.LogWebRequest("10.0.0.1", "s1");
        memo.AddEventLine("between");
        book.SaveEventLog(today);
        // Baseline: the first save must already match the memo before the case changes anything.
        ASSERT_EQ(readAll(path), memo.Text());

        c.change(memo, path);
        memo.AddEventLine("new");
        book.SaveEventLog(today);
        EXPECT_EQ(readAll(path), memo.Text());
        memo.AddEventLine("newer"); // and it is appended to again
        book.SaveEventLog(today);
        EXPECT_EQ(readAll(path), memo.Text());
    }
}

TEST_F(LogBookTest, TheDayChangeStartsTheNewDaysFileWholeAndLeavesTheOldOne)
{
    memo.AddEventLine("today");
    book.SaveEventLog(today);
    const std::string todaysPath = book.Tree().EventLogPath();
    const std::string todays = readAll(todaysPath);
    memo.AddEventLine("late");
    // The late line is appended to the ended day's file before the name rolls.
    book.SaveEventLog(today); // as the day change does, under the ended day's name
    // From here the Tree's event log path names the next day.
    book.Tree().RollEventLogName(today.addDays(1));
    memo.Clear();
    memo.AddEventLine("tomorrow");
    book.SaveEventLog(today.addDays(1));
    EXPECT_NE(book.Tree().EventLogPath(), todaysPath);
    EXPECT_EQ(readAll(book.Tree().EventLogPath()), memo.Text());
    // The old file ends with the late line and gains nothing from the new day.
    EXPECT_EQ(readAll(todaysPath), todays + "[03/05/15 07:00:00] late \r\n");
}

TEST_F(LogBookTest, ALastLineCutOffByACrashIsLeftOutAndTheNextSaveEndsTheFileCleanly)
{
    const std::string whole = "[03/05/15 06:59:58] first \r\n[03/05/15 06:59:59] second \r\n";
    // One cut stops inside the message. The other has the "\r" but not the "\n" that would end the
    // line.
    for (const std::string cut : {"[03/05/15 07:00:00] Inver", "[03/05/15 07:00:00] Inverter connected. \r"}) {
        SCOPED_TRACE(cut);
        writeFile(book.Tree().EventLogPath(), whole + cut);
        memo.Clear();
        ASSERT_TRUE(book.LoadEventLog());
        // The cut line is dropped and a note saying so is added after the whole lines.
        EXPECT_EQ(memoMessages(), (std::vector<std::string>{
                                      "first", "second",
                                      "The event log's last line was cut off when the program stopped; it is left out."}));
        memo.AddEventLine("next");
        book.SaveEventLog(today);
        // The save after a cut rewrites the file, so "next" starts on its own line.
        EXPECT_EQ(readAll(book.Tree().EventLogPath()), memo.Text()); // not glued onto the broken line
    }
}
