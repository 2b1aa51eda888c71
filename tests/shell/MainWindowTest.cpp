// The desktop window on the offscreen platform, found by object names, over a core on its own
// thread with the simulator on the in-process line; the end-to-end run of the real program
// has it on a real pseudo-terminal.
#include "FakeUserNotifier.h"
#include "GatedPacer.h"
#include "ProgramInFolder.h"
#include "HttpClient.h"
#include "InProcessLine.h"
#include "InverterModel.h"
#include "NullCoreCommands.h"
#include "PtyInverter.h"
#include "WaitUntil.h"
#include "WindowOverSimulator.h"
#include "app/CoreHost.h"
#include "app/CoreParts.h"
#include "core/Clock.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QTableView>
#include <QTableWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

using namespace quorvane;
using namespace std::chrono_literals;
using fakes::kPatience;
using fakes::PumpUntil;

namespace {

// Answers the next message box with `button`, and remembers its text.
class BoxAnswerer {
public:
    // Polls every 20 ms for a modal message box. A box's own event loop keeps running timers, so
    // the answer arrives while the code that opened the box is still blocked in it. A box that
    // lacks `button` is not handled here.
    explicit BoxAnswerer(QMessageBox::StandardButton button)
    {
        // The lambda captures `this`, but the timer is a member and is destroyed with the
        // answerer, so it cannot fire after the answerer is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this, button] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text().toStdString();
                box->button(button)->click();
            }
        });
        m_timer.start(20);
    }
    // The text of the last box answered; it stays empty until one is answered, and each later box
    // overwrites it.
    std::string text;

private:
    QTimer m_timer;
};

// Gets the window, the simulator `model`, the core `host`, the `folder` and the fake `person` from
// `WindowOverSimulator`. An `ASSERT` failing in `SetUp` skips the test body.
class Shell : public ::testing::Test, protected fakes::WindowOverSimulator {
protected:
    // Attached, and the core's first picture of itself is on show.
    void SetUp() override { ASSERT_TRUE(ShowAndStart()); }
    // Searches the window's whole tree by object name. It returns null when no child has that
    // name, or when the child with that name is not a `Widget`.
    template <typename Widget = QWidget>
    Widget* find(const char* name) const
    {
        return window->findChild<Widget*>(name);
    }
    QLabel* label(const char* name) const { return find<QLabel>(name); }
    // Matches a substring of any one memo line, not a whole line, so the texts checked below may
    // be parts of longer lines.
    bool memoHas(const QString& text) const
    {
        for (const QString& line : window->Memo().Lines())
            if (line.contains(text))
                return true;
        return false;
    }
};

} // namespace

TEST_F(Shell, TheWindowHasItsComponents)
{
    // The title is compared exactly.
    EXPECT_EQ(window->windowTitle(), "Quorvane 1.2.0.0");
    // The form's sizes, grown where the texts need more room (TextsFitTest).
    const QSize client = window->centralWidget()->size();
    // Lower bounds only, since the form may grow beyond these sizes to fit its texts.
    EXPECT_GE(client.width(), 844);
    EXPECT_GE(client.height(), 551);
    for (const char* name : {"Connect1", "Label1", "Test", "Panel2", "Button4", "Button5", "Button6", "Button7",
                             "Button8", "Button1", "GroupBox1", "Panel3", "Memo1", "GroupBox7", "Label51", "GroupBox2",
                             "Label49", "Label50", "ReqByWeb", "Panel16", "Panel21", "Label4", "Panel14", "Panel22", "Panel4"})
        EXPECT_NE(find(name), nullptr) << name;
    // The connect button is pinned to a fixed corner and height, but may be wider for a longer
    // caption.
    const QRect connect = find<QPushButton>("Connect1")->geometry();
    EXPECT_EQ(connect.topLeft(), QPoint(8, 8));
    EXPECT_GE(connect.width(), 75);
    EXPECT_EQ(connect.height(), 29);
    // The memo beside the command panel, as tall as it.
    const QRect commands = find<QWidget>("Panel2")->geometry();
    const QRect memo = find<QWidget>("Memo1")->geometry();
    // `QRect::right()` is left + width - 1, so +1 is the first column past the panel, and the memo
    // starts 6 pixels later. For example, a panel at x 8 with width 300 has right 307, so the memo
    // is at 314.
    EXPECT_EQ(memo.topLeft(), QPoint(commands.right() + 1 + 6, 286));
    EXPECT_GE(memo.width(), 450);
    EXPECT_EQ(memo.height(), 252);
    EXPECT_EQ(commands.height(), 252);
    // The placeholder text of the output-source label before any command has set it.
    EXPECT_EQ(label("Label51")->text(), ".............");
    QStringList menus;
    // Only the menu bar's top-level actions are collected, so the submenus' entries are not part
    // of this list.
    for (QAction* action : window->menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, (QStringList{"File", "Options", "View", "?"}));
}

TEST_F(Shell, TestModeConnectShowsValuesAndDisconnectComesBack)
{
    // The test box has to be ticked before connecting, since it is disabled while connected.
    find<QCheckBox>("Test")->click();
    find<QPushButton>("Connect1")->click();
    // The mode and the values of the first test-mode cycle come with the same refresh.
    ASSERT_TRUE(PumpUntil([this] { return label("Label1")->text() == "Test Mode" && label("Panel22")->text() == "Test Mode"; }));
    EXPECT_EQ(find<QPushButton>("Connect1")->text(), "Disconnect");
    EXPECT_FALSE(find<QCheckBox>("Test")->isEnabled());
    // `toInt` gives 0 for text that is not a number, so a missing value fails the lower bound.
    // Only this range is checked, because test mode invents its values.
    const int acVoltage = label("Label4")->text().toInt();
    EXPECT_GE(acVoltage, 200);
    EXPECT_LE(acVoltage, 239);
    EXPECT_EQ(label("Panel22")->text(), "Test Mode");

    // The same button now disconnects, since its caption has turned to "Disconnect".
    find<QPushButton>("Connect1")->click();
    ASSERT_TRUE(PumpUntil([this] { return find<QPushButton>("Connect1")->text() == "Connect"; }));
    // After disconnecting, the mode label keeps showing test mode rather than a disconnected
    // state.
    EXPECT_EQ(label("Label1")->text(), "Test Mode");
    // The memo publishes its lines after the command, so they may come after the state.
    EXPECT_TRUE(PumpUntil([this] { return memoHas("Disconnected in Test Mode."); }));
}

// Each button follows its own command: one that followed another's would stay disabled.
TEST_F(Shell, EachCommandButtonStaysDisabledUntilTheCoreServedIt)
{
    // A normal connection, with the test box left as it was, to the simulator on the in-process
    // line.
    find<QPushButton>("Connect1")->click();
    ASSERT_TRUE(PumpUntil([this] { return label("Label1")->text() == "Connected"; }));
    struct Case {
        const char* button;
        const char* memoLine; // none for "Status"
        const char* label51;
    };
    // The order of the cases matters. "Button8" sets nothing, so its expected label is the one
    // "Button7" left behind.
    const Case cases[] = {
        {"Button5", "SBU source priority successfully set.", "Output source = SBU"},
        {"Button6", "Solar source priority successfully set.", "Output source = SOLAR"},
        {"Button7", "Utility source priority successfully set.", "Output source = UTIL"},
        {"Button8", nullptr, "Output source = UTIL"},
    };
    // The cases share one connection, so each button runs after the previous one has been served.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = find<QPushButton>(c.button);
        button->click();
        // Checked right after `click()`, before any event is pumped, so the button must be
        // disabled synchronously by the click itself.
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return button->isEnabled(); }));
        if (c.memoLine != nullptr) {
            // On failure, prints the whole memo to show what did arrive.
            EXPECT_TRUE(PumpUntil([&] { return memoHas(c.memoLine); })) << window->Memo().Lines().join("\n").toStdString();
        }
        EXPECT_EQ(label("Label51")->text(), c.label51);
    }
}

TEST_F(Shell, TheWindowShowsLiveValuesFromTheInverter)
{
    find<QPushButton>("Connect1")->click();
    // Waits for a real voltage and for "Panel16" to leave its "---" placeholder. These come from
    // different fields, and reading one too early would make the checks below flaky.
    ASSERT_TRUE(PumpUntil([this] { return label("Label4")->text() == "230.0" && label("Panel16")->text() != "---"; }));
    // The exact texts the window derives from the simulator's default answers.
    EXPECT_EQ(label("Panel7")->text(), "57.50[57.45]");
    EXPECT_EQ(label("Panel22")->text(), "Line (bypass)");
    EXPECT_EQ(label("Label1")->text(), "Connected");
}

namespace {

// The window over a command face that does nothing, fed with published states by hand.
class WindowOverNothing : public ::testing::Test {
protected:
    template <typename Widget = QWidget>
    Widget* find(const char* name) const
    {
        return window.findChild<Widget*>(name);
    }

    // `commands` and `person` are declared before `window`, so they are built before it and
    // destroyed after it. `window` is given references to both.
    testsupport::NullCoreCommands commands;
    fakes::FakeUserNotifier person;
    TForm1 window{commands, person};
};

} // namespace

TEST_F(WindowOverNothing, TheWarningStripListsFaultsFirstInRedAndWarningsInAmberAndGoesWhenAllIsWell)
{
    window.show();
    // Waits for the window to be shown, so that the sizes read next are those of the laid-out
    // form.
    ASSERT_TRUE(PumpUntil([this] { return window.isVisible(); }));
    // Baseline size and memo place with no warnings, compared against when the strip goes away
    // again.
    const QSize allWell = window.size();
    const QRect memo = find("Memo1")->geometry();
    auto* strip = find("WarningStrip");
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isHidden());

    // Two warnings and two faults. Their bit numbers put one fault after both warnings, so the
    // list cannot simply keep the reported order.
    const WarningCondition lineFail{5, "line_fail", "Line fail", WarningSeverity::Warning};
    const WarningCondition batteryLow{12, "battery_low", "Battery low", WarningSeverity::Warning};
    const WarningCondition overCurrent{18, "inverter_over_current", "Inverter over current", WarningSeverity::Fault};
    const WarningCondition busOver{2, "bus_over", "Bus over", WarningSeverity::Fault};
    const struct {
        const char* name;
        std::vector<WarningCondition> reported; // in bit order, as the core publishes them
        QStringList shown;
    } cases[] = {
        // The fault comes first although its bit comes last.
        {"a fault and two warnings", {lineFail, batteryLow, overCurrent},
         {"Fault: Inverter over current", "Warning: Line fail", "Warning: Battery low"}},
        {"faults in bit order", {busOver, batteryLow, overCurrent},
         {"Fault: Bus over", "Fault: Inverter over current", "Warning: Battery low"}},
        {"a warning alone", {batteryLow}, {"Warning: Battery low"}},
        {"all well", {}, {}},
    };
    // "all well" comes last, so it checks that a strip that was just shown hides again and gives
    // its room back.
    for (const auto& c : cases) {
        // A fresh state each time, so each case replaces the whole warning list instead of adding
        // to it.
        CoreState state;
        state.Warnings = c.reported;
        window.ShowState(state);
        // Only the strip's children named "WarningItem" count, so any other label in the strip is
        // ignored.
        const QList<QLabel*> items = strip->findChildren<QLabel*>("WarningItem");
        QStringList texts;
        for (const QLabel* item : items) {
            texts << item->text();
            // Red for a fault, amber for a warning (hues in degrees, red wrapping around 0).
            const QColor colour = item->palette().color(item->foregroundRole());
            // `hue()` runs 0 to 359, so a red of 355 becomes -5 and falls in the fault range of
            // -10 to 10. A grey has hue -1, which also lands in that range, but the saturation
            // check below rejects it.
            const int hue = colour.hue() > 180 ? colour.hue() - 360 : colour.hue();
            const bool fault = item->text().startsWith("Fault");
            EXPECT_GE(hue, fault ? -10 : 30) << c.name << ": " << item->text().toStdString() << " in " << colour.name().toStdString();
            EXPECT_LE(hue, fault ? 10 : 50) << c.name << ": " << item->text().toStdString() << " in " << colour.name().toStdString();
            EXPECT_GE(colour.saturation(), 150) << c.name << ": " << item->text().toStdString() << " in " << colour.name().toStdString();
        }
        // Compares texts and order: faults first, then, within each severity, the order in which
        // they were reported.
        EXPECT_EQ(texts, c.shown) << c.name;
        EXPECT_EQ(strip->isHidden(), c.shown.isEmpty()) << c.name;
        if (c.shown.isEmpty()) {
            // No room taken: the window as it was.
            EXPECT_EQ(window.size(), allWell) << c.name;
            EXPECT_EQ(find("Memo1")->geometry(), memo) << c.name;
            continue;
        }
        // Across the window between the value panels and the memo, which moved down for it.
        const QRect place = strip->geometry();
        // The strip lies strictly between the value boxes above and the lower group below.
        EXPECT_GT(place.top(), find("GroupBox7")->geometry().bottom()) << c.name;
        EXPECT_GT(find("GroupBox2")->geometry().top(), place.bottom()) << c.name;
        // The command panel moves down together with the memo, so the two stay level.
        EXPECT_EQ(find("Panel2")->geometry().top(), find("Memo1")->geometry().top()) << c.name;
        // The window grows by exactly the memo's shift. For example, a memo moved from y 286 to
        // 310 makes the window 24 pixels taller.
        EXPECT_EQ(window.height(), allWell.height() + find("Memo1")->y() - memo.y()) << c.name;
    }
}

TEST_F(Shell, TheSecondPvInputShowsBesideTheFirstOnlyForAUnitThatHasOne)
{
    const char* const panels[] = {"Pv2VoltagePanel", "Pv2CurrentPanel", "Pv2PowerPanel"};
    const char* const captions[] = {"Pv2VoltageCaption", "Pv2CurrentCaption", "Pv2PowerCaption"};
    // Taken before connecting, to show below that the second column moves right once the second
    // input appears.
    const QRect outputColumn = label("Label11")->geometry(); // "Output Voltage", the second column
    find<QPushButton>("Connect1")->click();
    ASSERT_TRUE(PumpUntil([this] { return label("Label4")->text() == "230.0"; }));
    // The simulator starts without a second input, so its panels stay hidden and nothing moves.
    for (const char* name : panels)
        EXPECT_TRUE(label(name)->isHidden()) << name;
    EXPECT_EQ(label("Label11")->geometry(), outputColumn);
    // Without a second input, the basic log's name grid has 16 columns.
    EXPECT_EQ(find("VariablesList")->findChild<QTableWidget*>("NameGrid")->columnCount(), 16);

    // The core asks a unit that refused once only when it is connected again.
    find<QPushButton>("Connect1")->click();
    ASSERT_TRUE(PumpUntil([this] { return find<QPushButton>("Connect1")->text() == "Connect"; }));
    // In this answer, "01.5" is the current and "202.0" the voltage, and the panels show them as
    // "1.5" and "202.0". "00305" is shown as "305".
    model.SetSecondPv("01.5 202.0 00305");
    find<QPushButton>("Connect1")->click();
    // Waits for the voltage panel, because the second input is only asked for on this new
    // connection.
    ASSERT_TRUE(PumpUntil([this] { return label("Pv2VoltagePanel")->isVisible(); }));
    const char* const texts[] = {"202.0", "1.5", "305"};
    for (size_t i = 0; i < std::size(panels); ++i) {
        EXPECT_EQ(label(panels[i])->text(), texts[i]) << panels[i];
        EXPECT_EQ(label(captions[i])->text().toStdString(), kSecondPvCaptions[i]) << captions[i];
        EXPECT_TRUE(label(captions[i])->isVisible()) << captions[i];
    }
    // Beside "PV Input Voltage" and "PV Input Current", before the second column, which moved
    // over for them.
    EXPECT_EQ(label("Pv2VoltagePanel")->y(), label("Panel6")->y());
    EXPECT_EQ(label("Pv2CurrentPanel")->y(), label("Panel25")->y());
    EXPECT_GT(label("Pv2VoltageCaption")->x(), label("Panel6")->geometry().right());
    EXPECT_GT(label("Label11")->x(), label("Pv2VoltagePanel")->geometry().right());
    EXPECT_GT(label("Label11")->x(), outputColumn.x());

    // The basic log's list has the three further columns, named, in both of its grids.
    auto* names = find<QWidget>("VariablesList")->findChild<QTableWidget*>("NameGrid");
    // 16 + 3: the grid is rebuilt asynchronously once the second input is known, hence the wait.
    ASSERT_TRUE(PumpUntil([names] { return names->columnCount() == 19; }));
    EXPECT_EQ(find<QWidget>("VariablesList")->findChild<QTableView*>("Grid")->model()->columnCount(), 19);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(names->item(0, 16 + i)->text().toStdString(), kSecondPvCaptions[i]);
}

// "View" > "Units" appears only for a parallel system and lists its units live: a unit in fault
// in red, one that does not answer in grey.
TEST_F(Shell, TheUnitsWindowListsAParallelSystemsUnitsLive)
{
    // The action exists from the start and is only shown or hidden.
    auto* action = window->findChild<QAction*>("UnitsAction");
    ASSERT_NE(action, nullptr);
    find<QPushButton>("Connect1")->click();
    ASSERT_TRUE(PumpUntil([this] { return label("Label4")->text() == "230.0"; }));
    EXPECT_FALSE(action->isVisible()); // a single unit's menu as it was

    find<QPushButton>("Connect1")->click(); // off, and on again to a parallel system
    // The simulator is changed only after the window has left the connected state.
    ASSERT_TRUE(PumpUntil([this] { return label("Label1")->text() != "Connected"; }));
    // The second argument is passed through as is, and the rows below expect three units. Unit
    // numbers start at 1, so unit 2 is table row 1.
    ASSERT_TRUE(model.SetParallelSystem(3, 1));
    // Column 3 of that unit's row should then show 81.
    ASSERT_TRUE(model.SetParallelUnitFault(2, 81));
    find<QPushButton>("Connect1")->click();
    ASSERT_TRUE(PumpUntil([action] { return action->isVisible(); }));
    action->trigger();
    auto* units = window->findChild<QWidget*>("UnitsWindow");
    ASSERT_NE(units, nullptr);
    auto* table = units->findChild<QTableWidget*>("UnitsTable");
    ASSERT_TRUE(PumpUntil([&] { return units->isVisible() && table->rowCount() == 3; }));
    // The rows come before the unit in fault was read a second time: wait for its mode.
    ASSERT_TRUE(PumpUntil([&] { return table->item(1, 2)->text() == "fault"; }));
    EXPECT_EQ(table->item(0, 0)->text(), "1");
    // The first unit's serial number is the simulator's own.
    EXPECT_EQ(table->item(0, 1)->text().toStdString(), model.SerialNumber());
    EXPECT_EQ(table->item(1, 3)->text(), "81");
    EXPECT_EQ(table->item(1, 2)->text(), "fault");
    // Only the faulty unit's row is red; the others keep their normal colour.
    EXPECT_EQ(table->item(1, 1)->foreground().color(), QColor(Qt::red));
    EXPECT_NE(table->item(0, 1)->foreground().color(), QColor(Qt::red));

    // Changed while the window is open: the table has to update on its own, without being
    // reopened.
    ASSERT_TRUE(model.SetParallelUnitPresent(3, false));
    ASSERT_TRUE(PumpUntil([&] { return table->item(2, 2)->text() == "not answering"; }));
    EXPECT_EQ(table->item(2, 1)->foreground().color(), QColor(Qt::gray));
    // A unit that does not answer is still counted in the summary.
    EXPECT_TRUE(units->findChild<QLabel*>("UnitsSummary")->text().startsWith("3 units"));
}

TEST_F(Shell, TheCloseButtonAsksNothingAndKeepsTheProgram)
{
    // Checks that closing by the window's close button neither asks nor quits.
    window->close(); // a question would have been a modal box, and close() would not return
    // The offscreen platform has no notification area: the window is minimised, not hidden.
    ASSERT_TRUE(PumpUntil([this] { return window->isMinimized(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // With no notification area, the tray tip reports that the program is not running.
    EXPECT_FALSE(window->TrayAvailable());
    EXPECT_EQ(window->TrayTip(), "Quorvane is NOT running");
}

TEST_F(Shell, CloseFromTheMenu)
{
    {
        BoxAnswerer no(QMessageBox::No);
        window->Close2Click();
        // The question's text is checked exactly.
        EXPECT_EQ(no.text, "Close Quorvane?");
    }
    // Answering "No" leaves the window open and writes the abort line to the memo.
    ASSERT_TRUE(PumpUntil([this] { return memoHas("Closing program aborted."); }));
    EXPECT_TRUE(window->isVisible());

    bool closed = false;
    // Connected before the click, so that the signal cannot be missed.
    QObject::connect(window.get(), &TForm1::closedForGood, [&] { closed = true; });
    BoxAnswerer yes(QMessageBox::Yes);
    window->Close2Click();
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    // The close sequence writes the energy total and event log into the fixture's folder.
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("Log/EnergyTotalSolar.csv")));
    EXPECT_TRUE(QDir(folder.filePath("Log/LogEvent")).exists());
}

namespace {

// The live page's address, as the program prints it once its web server listens.
std::string printedLivePage(QProcess& program)
{
    // Reads the program's output line by line until a line starts with the prefix, and returns the
    // rest of that line. It returns an empty string when the deadline passes, or when no more
    // output comes.
    const QString prefix = "Live page: ";
    QDeadlineTimer deadline(kPatience);
    for (;;) {
        // Lines that are already buffered are checked before waiting, since `waitForReadyRead`
        // only reports new data.
        while (program.canReadLine()) {
            const QString line = QString::fromUtf8(program.readLine()).trimmed();
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).toStdString();
        }
        // `waitForReadyRead` returns false on timeout and when the program exits. Either ends the
        // search.
        if (deadline.hasExpired() || !program.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return {};
    }
}

} // namespace

TEST(ShellEndToEnd, TheProgramServesLiveValuesAndWritesItsLogsWhenStopped)
{
    QTemporaryDir folder;
    sim::InverterModel model;
    // No pacing and no delay, so the first values reach the program quickly.
    model.SetFullSpeed(true);
    model.SetAnswerDelay(0ms);
    // The value that the live page is expected to show below.
    model.SetMainField(1, "231.7");
    sim::PtyInverter inverter{model};
    // Port 0: the system picks a free port and the program says which.
    std::ofstream(fakes::SettingsFileIn(folder.path()).toStdString())
        << "[Main]\nAutoSearch=0\nAutoConnect=1\nMeasTime=0\n[Http]\nPort=0\n[Ports]\nCOM1=" << inverter.DevicePath()
        << "\n";

    QProcess quorvane;
    // The timeout is passed in milliseconds, as `QProcess` expects.
    ASSERT_TRUE(fakes::StartProgramIn(quorvane, folder.path(),
                                      static_cast<int>(std::chrono::milliseconds(kPatience).count())));
    const std::string livePage = printedLivePage(quorvane);
    ASSERT_TRUE(livePage.starts_with("http://localhost:")) << livePage;
    // Port 0 in the settings must become the real port that the system picked, not be printed
    // back.
    EXPECT_NE(livePage, "http://localhost:0/");

    std::string page;
    // Fetches the page again on each pass until the value shows. The value must stand on a line of
    // its own, so a longer number containing it does not match.
    PumpUntil([&] {
        page = fakes::PerformHttp(livePage, "GET", "").Body;
        return page.find("\n231.7\n") != std::string::npos;
    }, kPatience);
    EXPECT_NE(page.find("\n231.7\n"), std::string::npos);

    quorvane.terminate(); // SIGTERM: the close sequence without asking
    // The program has to exit on its own within the wait, after running its close sequence.
    ASSERT_TRUE(quorvane.waitForFinished(static_cast<int>(std::chrono::milliseconds(kPatience).count())));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("Log/EnergyTotalSolar.csv")));
    // The variables log folder must hold at least one subfolder.
    EXPECT_FALSE(QDir(folder.filePath("Log/LogVariables")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// The settings dialog, over the same core.
#include "shell/SettingsDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Derives from `Shell`, so the window, the simulator and the core thread are all running.
class SettingsDialogTest : public Shell {
protected:
    // The dialog is owned by the window, so the same dialog is reused every time it is opened.
    TSetting& dialog() { return window->Settings(); }
    template <typename Widget = QWidget>
    Widget* control(const char* name) { return dialog().findChild<Widget*>(name); }
    // Opening goes through the menu handler, and then waits until the dialog is shown.
    void open()
    {
        window->Settings1Click();
        ASSERT_TRUE(PumpUntil([this] { return dialog().isVisible(); }));
    }
    // Waits until the core has run everything posted so far.
    // (The flag is atomic: what the core thread wrote before setting it is then seen here.)
    void settle()
    {
        // `done` lives on this stack frame. The posted lambda only sets it, so the core has run
        // everything posted before it once it is true.
        std::atomic<bool> done = false;
        host->Post([&done](CoreApp&) { done = true; });
        PumpUntil([&] { return done.load(); });
    }
    // Reads the core's settings in force on the core thread. `port` is written before `done` is
    // set, so it is complete when the loop ends.
    std::string appliedHttpPort()
    {
        std::string port;
        std::atomic<bool> done = false;
        host->Post([&](CoreApp& core) {
            port = core.ForTests().LiveDati().HttpPort;
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        return port;
    }
};

} // namespace

TEST_F(SettingsDialogTest, PortFields)
{
    const std::string below = "Pellmara: Value out of range; minimum value allowed = 0.";
    const std::string above = "Pellmara: Value out of range; maximum value allowed= 65535.";
    const struct {
        const char* typed;
        bool enter;
        // The silver flag is checked by whether the field's style sheet contains "192".
        std::string stored; // the edited port afterwards ("" = unchanged)
        std::vector<std::string> messages;
        bool silver;
    } cases[] = {
        {"8080", true, "8080", {}, false},
        {"8080", false, "", {}, true},
        {"", true, "0", {}, false},
        {"-", true, "0", {}, false},
        {"70000", true, "", {above}, true},
        {"-5", true, "", {below}, true},
        {"5-5", true, "", {"Pellmara: Wrong integer", below}, true},
        {"a.", true, "0", {}, false}, // the keys never reach the field: an empty field
    };
    open();
    auto* port = control<QLineEdit>("Edit20");
    ASSERT_NE(port, nullptr);
    for (const auto& c : cases) {
        // Refills the controls from the stored settings for each case, so nothing typed in one
        // case carries over into the next.
        dialog().FillDialog(dialog().EditDati());
        const std::string before = dialog().EditDati().HttpPort;
        // Only the warnings from this case's typing are compared.
        person.captionedWarnings.clear();
        port->clear();
        // Typing alone stores nothing, and Return is what applies the field. "8080" without Return
        // therefore leaves the port unchanged and marks the field silver.
        QTest::keyClicks(port, c.typed);
        if (c.enter)
            QTest::keyClick(port, Qt::Key_Return);
        // An empty field and a lone "-" both store "0". "5-5" gives two warnings, in order, and
        // stores nothing.
        EXPECT_EQ(dialog().EditDati().HttpPort, c.stored.empty() ? before : c.stored) << c.typed;
        EXPECT_EQ(person.captionedWarnings, c.messages) << c.typed;
        EXPECT_EQ(port->styleSheet().contains("192"), c.silver) << c.typed;
    }
}

TEST_F(SettingsDialogTest, APortTypedWithoutEnterIsNotApplied)
{
    open();
    // The port in force before the dialog's edits.
    const std::string applied = appliedHttpPort();
    QTest::keyClicks(control<QLineEdit>("Edit20"), "8080");
    // OK only applies what has already been stored. "8080" was typed without Return, so nothing
    // changed.
    dialog().Button1Click(); // OK
    settle();
    EXPECT_EQ(appliedHttpPort(), applied);
}

TEST_F(SettingsDialogTest, ChoosingCom4StoresItAndReopeningShowsIt)
{
    open();
    auto* ports = control<QComboBox>("COMPORT");
    // `findText` gives -1 for a missing entry: the list has "COM4" but no "COM3".
    const int com4 = ports->findText("COM4");
    ASSERT_EQ(ports->findText("COM3"), -1);
    ports->setCurrentIndex(com4);
    // `setCurrentIndex` does not emit `activated`, which Qt sends only for user choices, so the
    // test emits it by hand.
    emit ports->activated(com4);
    EXPECT_EQ(dialog().EditDati().ComPort, "COM4");
    EXPECT_EQ(dialog().EditDati().ComPortIndex, 4);
    // The last entry is empty, and choosing it leaves the stored index at 4.
    emit ports->activated(ports->count() - 1); // an empty entry stores nothing
    EXPECT_EQ(dialog().EditDati().ComPortIndex, 4);
    dialog().Button1Click();
    settle();
    open();
    // Reopening refills from the settings in force. There "COM4" appears as "/dev/ttyUSB3".
    EXPECT_EQ(ports->currentText(), "COM4");
    EXPECT_EQ(control<QLabel>("ComDevice")->text(), "/dev/ttyUSB3");
}

TEST_F(SettingsDialogTest, CancelDropsEditsAndOkWithoutChangesSavesNothing)
{
    open();
    // Any typing marks the dialog modified.
    QTest::keyClicks(control<QLineEdit>("Edit5"), " edited");
    EXPECT_TRUE(dialog().Modified());
    dialog().Button2Click(); // Cancel
    open();
    // Cancel drops the typed text, so reopening shows the stored welcome text again.
    EXPECT_EQ(control<QLineEdit>("Edit5")->text(), "Welcome to Home server");
    EXPECT_FALSE(dialog().Modified());

    // Content and modification time are both taken, so that a rewrite with the same content still
    // shows up in the time.
    const QDateTime before = QFileInfo(QString::fromStdString(settingsPath)).lastModified();
    const std::string content = [&] {
        std::ifstream in(settingsPath);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    // With nothing modified, OK must not touch the settings file at all.
    dialog().Button1Click(); // OK with "Apply" disabled
    settle();
    std::ifstream in(settingsPath);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), content);
    EXPECT_EQ(QFileInfo(QString::fromStdString(settingsPath)).lastModified(), before);
}

TEST_F(SettingsDialogTest, UpdateLogAndDisableHttp)
{
    open();
    // The third radio button in the refresh group, as the variable name says.
    auto* fiveMinutes = control<QGroupBox>("RefreshTime")->findChildren<QRadioButton*>().at(2);
    fiveMinutes->click();
    dialog().Button4Click(); // Apply
    int interval = 0;
    bool serving = true;
    // Read on the core thread. The `settle` posted after this waits until the read has run.
    host->Post([&](CoreApp& core) { interval = core.ForTests().Timer3().Interval(); });
    settle();
    EXPECT_EQ(interval, 350000);

    // Ticking the box stops the server at once, without Apply.
    control<QCheckBox>("HTTPdisable")->click();
    host->Post([&](CoreApp& core) { serving = core.ForTests().WebServer().Active(); });
    settle();
    EXPECT_FALSE(serving);
    // Marking the dialog modified lets Apply run. It restarts the server although the box stays
    // ticked.
    dialog().MarkModified();
    dialog().Button4Click(); // Apply starts it again, whatever the box shows
    host->Post([&](CoreApp& core) { serving = core.ForTests().WebServer().Active(); });
    settle();
    EXPECT_TRUE(serving);
    EXPECT_TRUE(control<QCheckBox>("HTTPdisable")->isChecked());
}

TEST_F(SettingsDialogTest, MailEnablingRules)
{
    open();
    auto* auth = control<QCheckBox>("CheckBox1");
    auto* direct = control<QCheckBox>("Useinternal");
    auto* user = control<QLineEdit>("Edit3");
    auto* server = control<QLineEdit>("Edit1");
    // The user name stays disabled until authentication is ticked.
    EXPECT_FALSE(user->isEnabled());
    auth->click();
    EXPECT_TRUE(user->isEnabled());
    // Direct sending disables the server, the user name and even the authentication box.
    direct->click();
    EXPECT_FALSE(user->isEnabled());
    EXPECT_FALSE(server->isEnabled());
    EXPECT_FALSE(auth->isEnabled());
    // Unticking restores the server, and the user name follows the authentication box, which kept
    // its tick.
    direct->click();
    EXPECT_TRUE(server->isEnabled());
    EXPECT_TRUE(user->isEnabled()); // authentication is still ticked
    EXPECT_FALSE(control<QCheckBox>("CheckBox19")->isEnabled()); // "Proxy required" stays disabled
}

TEST_F(SettingsDialogTest, EveryTabAsAPicture)
{
    open();
    auto* tabs = control<QTabWidget>("PageControl1");
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i) {
        names << tabs->tabText(i);
        tabs->setCurrentIndex(i);
        // `grab` renders the dialog offscreen. One picture per tab is saved into the build folder,
        // named by the tab's index.
        dialog().grab().save(QDir(QUORVANE_BUILD_DIR).filePath(QString("settings-tab-%1.png").arg(i)));
    }
    // The tab names are compared exactly, including the trailing space of the event log tab.
    EXPECT_EQ(names, (QStringList{"Main", "Mail", "Basic Info Log", "Computed info Log", "Energy/Event Log ", "Timer",
                                  "BlackList", "Ports", "MQTT", "Inverter", "Rules"}));
    EXPECT_GE(dialog().width(), 694);
    EXPECT_GE(dialog().height(), 354);
    EXPECT_EQ(dialog().windowTitle(), "Settings");
}

TEST_F(SettingsDialogTest, TheInverterTabShowsTheConnectedInvertersSettingsAndSetsThem)
{
    open();
    auto* bulk = control<QDoubleSpinBox>("InverterBulkVoltage");
    auto* setBulk = control<QPushButton>("InverterSetBulkVoltage");
    // Before connecting, the settings cannot be set, and the note asking for a connection is
    // shown.
    EXPECT_FALSE(bulk->isEnabled());
    EXPECT_FALSE(setBulk->isEnabled());
    EXPECT_FALSE(control("InverterConnectNote")->isHidden());

    find<QPushButton>("Connect1")->click();
    // The set buttons are enabled only once the inverter's settings have been read.
    ASSERT_TRUE(PumpUntil([&] { return setBulk->isEnabled(); }));
    EXPECT_TRUE(control("InverterConnectNote")->isHidden());
    // The simulator's settings, as its rated information gives them.
    const struct {
        const char* label;
        const char* text;
    } inForce[] = {
        {"InverterChargerPriorityInForce", "Only solar"}, {"InverterMaxChargingCurrentInForce", "60 A"},
        {"InverterMaxUtilityChargingCurrentInForce", "2 A"}, {"InverterRechargeVoltageInForce", "46.0 V"},
        {"InverterRedischargeVoltageInForce", "54.0 V"}, {"InverterCutOffVoltageInForce", "42.0 V"},
        {"InverterBulkVoltageInForce", "56.4 V"}, {"InverterFloatVoltageInForce", "54.0 V"},
        {"InverterBatteryTypeInForce", "User"},
    };
    for (const auto& shown : inForce)
        EXPECT_EQ(control<QLabel>(shown.label)->text(), shown.text) << shown.label;
    EXPECT_EQ(control<QComboBox>("InverterMaxChargingCurrent")->count(), 12); // 10 to 120 A

    // The core asks the person (the fake answers yes), sends it and reads it back.
    bulk->setValue(57.0);
    setBulk->click();
    QString outcome;
    // Scans the whole memo on each pass and keeps the last matching line, so the outcome checked
    // is the newest one.
    ASSERT_TRUE(PumpUntil([&] {
        for (const QString& line : window->Memo().Lines())
            if (line.contains("Inverter setting Bulk charging voltage 56.4 V -> 57.0 V"))
                outcome = line;
        return !outcome.isEmpty();
    }));
    // The line ends with "done." only when the setting was sent and accepted.
    EXPECT_TRUE(outcome.contains("): done.")) << outcome.toStdString();
    // The value in force is read back from the inverter, so the label changes only after that
    // read.
    EXPECT_TRUE(PumpUntil([this] { return control<QLabel>("InverterBulkVoltageInForce")->text() == "57.0 V"; }));
}
