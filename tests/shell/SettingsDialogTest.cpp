// The settings dialog over a core on its own thread: what Enter does in its fields, the keys
// its numeric fields take, and how its working copy follows changes made elsewhere while it
// is open. The MQTT tab on a dialog of its own: what it shows, what Apply hands on, which
// fields it offers when.
#include "FakeUserNotifier.h"
#include "GatedPacer.h"
#include "HttpClient.h"
#include "app/CoreHost.h"
#include "app/CoreParts.h"
#include "core/Clock.h"
#include "inverter/PosixSerialPort.h"
#include "shell/MainWindow.h"
#include "shell/SettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

using namespace quorvane;
using namespace std::chrono_literals;
using fakes::PumpUntil;

namespace {

// Closes every message box that opens (Cancel) and keeps its text.
class BoxWatcher {
public:
    // Each watcher polls the active modal widget every 10 ms. A modal box runs its own event loop,
    // so the timer still fires while the box is open, and each box is answered without the test
    // blocking.
    BoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Only message boxes are answered. Any other modal widget, such as a file dialog, is
            // left open.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text().toStdString());
                // Cancel is clicked when the box has one, so the code that opened it sees that
                // button's answer. A box without Cancel is rejected instead.
                box->button(QMessageBox::Cancel) != nullptr ? box->button(QMessageBox::Cancel)->click() : box->reject();
            }
        });
        m_timer.start(10);
    }
    // Texts are kept in the order the boxes appeared. An empty vector means no box opened while
    // this watcher lived and the event loop ran.
    std::vector<std::string> texts;

private:
    // The timer is a member, so it stops when the watcher goes out of scope. Each test case's
    // watcher records only its own boxes.
    QTimer m_timer;
};

// The core runs on its own thread inside CoreHost, the main window attaches once the host reports
// ready, and each test starts with the settings dialog already open.
class OpenSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file is written before the host starts, so the core reads it. AutoReConnect=1 is why
        // the auto-reconnect box starts ticked in the later test. The web port is read back from
        // the core rather than assumed.
        std::ofstream(settingsPath) << "[Main]\nAutoSearch=0\nAutoReConnect=1\n[Http]\nPort=0\n";
        // Two raw HID devices: 0665:5161 is marked as tried without any ids typed, and 1234:ABCD
        // only after its id is typed into the Ports tab.
        addHidDevice("hidraw0", "HID_ID=0003:00000665:00005161\nHID_NAME=Inverter USB\n");
        addHidDevice("hidraw1", "HID_ID=0003:00001234:0000ABCD\nHID_NAME=Other\n");
        CoreApp::Options options;
        options.SysfsRoot = sysfsRoot();
        options.SettingsPath = settingsPath;
        options.LogBase = folder.path().toStdString();
        options.LocaleName = "C";
        options.MailRoutes = {{"127.0.0.1", 9}, 25};
        // clock, opener and person are declared before host and window, so they are built first
        // and destroyed after both.
        host = std::make_unique<CoreHost>(options, clock, opener, person);
        window = std::make_unique<TForm1>(*host, person);
        // With the window as the context object, Attach runs in the window's thread, and the
        // connection is dropped if the window is destroyed first.
        QObject::connect(host.get(), &CoreHost::ready, window.get(), [this](CoreApp* core) { window->Attach(core); });
        window->show();
        // Start comes after the connect, so the ready signal cannot be missed.
        host->Start();
        ASSERT_TRUE(PumpUntil([this] { return host->Core() != nullptr; }));
        // Settings1Click toggles the dialog; calling it again would hide it.
        window->Settings1Click();
        ASSERT_TRUE(PumpUntil([this] { return dialog().isVisible(); }));
    }
    void TearDown() override
    {
        // The window goes before the host because the window was built over the host and attached
        // to its core.
        window.reset();
        host.reset();
    }

    // A raw HID device in the fake sysfs tree the core lists them from.
    void addHidDevice(const std::string& name, const std::string& uevent) const
    {
        // For example, "hidraw0" becomes <temp>/sys/class/hidraw/hidraw0/device/uevent, the tree
        // given to the core as SysfsRoot.
        const std::string device = sysfsRoot() + "/class/hidraw/" + name + "/device";
        std::filesystem::create_directories(device);
        std::ofstream(device + "/uevent") << uevent;
    }
    [[nodiscard]] std::string sysfsRoot() const { return QDir(folder.path()).filePath("sys").toStdString(); }

    TSetting& dialog() { return window->Settings(); }
    template <typename Widget = QWidget>
    Widget* control(const char* name)
    {
        // A missing control is reported with its name as a non-fatal failure, and nullptr is
        // returned.
        auto* widget = dialog().findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QCheckBox* windowReqByWeb() { return window->centralWidget()->findChild<QCheckBox*>("ReqByWeb"); }
    // Runs `read` on the core thread once everything posted before it has run.
    template <typename Read>
    auto onCore(Read read)
    {
        // The result is default-constructed and then assigned on the core thread, so Read's return
        // type must allow both.
        decltype(read(std::declval<CoreApp&>())) value{};
        // The flag is atomic because the core thread sets it while this thread polls it.
        std::atomic<bool> done = false;
        // Posts run in order, so this read sees everything posted before it.
        host->Post([&](CoreApp& core) {
            value = read(core);
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        return value;
    }
    // An edit of the user's own, then Apply.
    void editTitleAndApply()
    {
        // Typing into the field counts as the user's own edit, unlike changes that arrive from the
        // core.
        QTest::keyClicks(control<QLineEdit>("Edit5"), " edited");
        dialog().Button4Click();
        // The empty read returns only after everything posted earlier has run, so work Apply
        // handed to the core is done before the caller reads the live settings.
        onCore([](CoreApp&) { return true; });
    }

    // Members are built in declaration order. The folder must exist before settingsPath is derived
    // from its path.
    QTemporaryDir folder;
    std::string settingsPath = QDir(folder.path()).filePath("quorvane.INI").toStdString();
    SystemClock clock;
    PosixSerialOpener opener;
    fakes::FakeUserNotifier person;
    std::unique_ptr<CoreHost> host;
    std::unique_ptr<TForm1> window;
};

} // namespace

TEST_F(OpenSettings, EnterInAMailFieldRunsOnlyThatFieldsEntry)
{
    const struct {
        const char* field;
        const char* typed;
        // A pointer to a TDati member lets one loop check a different field of the working copy
        // for each case.
        std::string TDati::*setting;
    } cases[] = {
        {"Edit2", "2525", &TDati::MailPort}, // the SMTP port: Enter accepts the value, nothing more
        {"Edit1", "smtp.example.org", &TDati::Smtp},
        {"Edit29", "me@example.org", &TDati::Address},
    };
    // With the Mail tab on view, an Enter that fell through to its "Send Test Email" button would
    // open a box or change Label46.
    control<QTabWidget>("PageControl1")->setCurrentIndex(1); // "Mail": "Send Test Email" is on view
    for (const auto& c : cases) {
        // A fresh watcher per case keeps each field's boxes separate.
        BoxWatcher boxes;
        auto* field = control<QLineEdit>(c.field);
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return); // a button it clicked would have run by now
        EXPECT_EQ(boxes.texts, std::vector<std::string>{}) << c.field;
        EXPECT_EQ(dialog().EditDati().*c.setting, c.typed) << c.field;
        // Label46 keeping its caption shows that no test mail was started.
        EXPECT_EQ(control<QLabel>("Label46")->text().toStdString(), "Test mail progress") << c.field;
        EXPECT_TRUE(control<QPushButton>("btnSendMail")->isEnabled()) << c.field;
        // A default button would be clicked by the next Enter anywhere in the dialog, so none may
        // become default.
        for (const QPushButton* button : dialog().findChildren<QPushButton*>())
            EXPECT_FALSE(button->isDefault()) << c.field << " makes " << button->text().toStdString() << " the default";
    }
}

TEST_F(OpenSettings, TheTestMailsProgressIsSaidInLabel46AndTheButtonWaitsForTheOutcome)
{
    // Trying appears twice, after a failure, to show the label and button return to their underway
    // state each time.
    const struct {
        TestMailProgress progress;
        bool underWay;
        const char* text;
    } cases[] = {
        {TestMailProgress::NotAsked, false, "Test mail progress"}, // the dialog's own caption stays
        {TestMailProgress::Trying, true, "Try sending test message..."},
        {TestMailProgress::ServerUnreachable, false, "Failed in connecting to SMTP."},
        {TestMailProgress::Trying, true, "Try sending test message..."},
        {TestMailProgress::Failed, false, "Failed."},
        {TestMailProgress::Sent, false, "Success!"},
    };
    for (const auto& c : cases) {
        dialog().SetMailProgress(c.progress, c.underWay);
        EXPECT_EQ(control<QLabel>("Label46")->text().toStdString(), c.text);
        // The button is enabled exactly when no test mail is underway.
        EXPECT_EQ(control<QPushButton>("btnSendMail")->isEnabled(), !c.underWay) << c.text;
    }
}

TEST_F(OpenSettings, PortFieldsTakeEditingKeys)
{
    // X11 and Wayland deliver Delete with the text 0x7F; a letter never reaches the field.
    const struct {
        const char* name;
        Qt::Key key;
        QString text;
        int cursor;
        std::string after;
    } cases[] = {
        {"Delete", Qt::Key_Delete, QString(QChar(0x7F)), 0, "080"},
        {"Backspace", Qt::Key_Backspace, QString(QChar(0x08)), 1, "080"},
        {"a digit", Qt::Key_5, "5", 0, "58080"},
        {"a letter", Qt::Key_A, "a", 0, "8080"},
    };
    // The same key cases are applied to both port fields.
    for (const char* name : {"Edit20", "Edit2"}) {
        auto* port = control<QLineEdit>(name);
        for (const auto& c : cases) {
            // Text and cursor are reset for each case. Delete at 0 removes the first "8" (→
            // "080"), Backspace at 1 removes the same "8", and "5" at 0 gives "58080".
            port->setText("8080");
            port->setCursorPosition(c.cursor);
            // The event is built by hand so it carries exactly the case's text, as the platforms
            // deliver it.
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
            // sendEvent is synchronous, so the text can be checked right away.
            QApplication::sendEvent(port, &press);
            EXPECT_EQ(port->text().toStdString(), c.after) << name << ", " << c.name;
        }
    }

    // Tab leaves the field for the next control.
    auto* port = control<QLineEdit>("Edit20");
    // Focus goes only to a widget in the active window, and the change may arrive through the
    // event loop, hence the wait.
    dialog().activateWindow();
    port->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return port->hasFocus(); }));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
    QApplication::sendEvent(port, &tab);
    // Leaving the field shows Tab was not swallowed as input.
    EXPECT_FALSE(port->hasFocus());
}

TEST_F(OpenSettings, AWebTimerPostShowsInTheOpenDialogAndApplyKeepsIt)
{
    // The web server lives on the core, so its port is read there. The file asked for port 0, so
    // only the server knows the real one.
    const std::uint16_t port = onCore([](CoreApp& core) { return core.ForTests().WebServer().Port(); });
    ASSERT_NE(port, 0);
    // TA* sets timer A (index 0) to 06:00–18:00. C2TB=ON with TBON/TBOFF enables timer B (index 1)
    // at 07:00–19:00.
    const auto reply = fakes::Http("http://127.0.0.1:" + std::to_string(port) + "/Timer", "POST",
                                   "TAON=06.00.00&TAOFF=18.00.00&C2TB=ON&TBON=07.00.00&TBOFF=19.00.00&T2=");
    ASSERT_TRUE(reply.Ok);

    // The post is handled on the core thread, and the dialog follows through the event loop.
    ASSERT_TRUE(PumpUntil([this] { return control<QCheckBox>("CheckBox20")->isChecked(); }));
    EXPECT_EQ(control<QTimeEdit>("DateTimePicker3")->time(), QTime(7, 0));
    EXPECT_EQ(control<QTimeEdit>("DateTimePicker4")->time(), QTime(19, 0));
    EXPECT_EQ(control<QTimeEdit>("DateTimePicker1")->time(), QTime(6, 0));
    EXPECT_TRUE(control<QTimeEdit>("DateTimePicker3")->isEnabled()); // the group follows its box
    // The working copy changes too, not only the widgets, so Apply hands on the web's values.
    EXPECT_TRUE(dialog().EditDati().TimerEnabled[1]);
    EXPECT_EQ(dialog().EditDati().TimeOn[1].time(), QTime(7, 0));

    // Applying after an unrelated edit checks that the open dialog does not write back the timers
    // it showed before the post.
    editTitleAndApply();
    EXPECT_TRUE(onCore([](CoreApp& core) { return core.ForTests().LiveDati().TimerEnabled[1]; }));
    EXPECT_EQ(onCore([](CoreApp& core) { return core.ForTests().LiveDati().TimeOn[1].time(); }), QTime(7, 0));
    EXPECT_EQ(onCore([](CoreApp& core) { return core.ForTests().LiveDati().TimeOff[0].time(); }), QTime(18, 0));
}

TEST_F(OpenSettings, RequestedByWebFromTheWindowOrTimerAShowsInTheOpenDialog)
{
    // The cases alternate between the window's box and the core setting the box itself. Each round
    // is applied, so the next starts from live settings that match.
    const struct {
        const char* name;
        std::function<void()> change;
        bool ticked;
    } cases[] = {
        {"the window's box ticked", [this] { windowReqByWeb()->click(); }, true},
        {"timer A's OFF", [this] { host->Post([](CoreApp& core) { core.SetReqByWebBox(false); }); }, false},
        {"timer A's ON", [this] { host->Post([](CoreApp& core) { core.SetReqByWebBox(true); }); }, true},
        {"the window's box cleared", [this] { windowReqByWeb()->click(); }, false},
    };
    // This is the dialog's own ReqByWeb box; the window's box of the same name is found under its
    // central widget.
    auto* box = control<QCheckBox>("ReqByWeb");
    for (const auto& c : cases) {
        c.change();
        // ASSERT, because each later case depends on this state being reached.
        ASSERT_TRUE(PumpUntil([&] { return box->isChecked() == c.ticked; })) << c.name;
        EXPECT_EQ(dialog().EditDati().ReqByWeb, c.ticked) << c.name;
        editTitleAndApply();
        EXPECT_EQ(onCore([](CoreApp& core) { return core.ForTests().ReqByWebBox(); }), c.ticked) << c.name;
        EXPECT_EQ(onCore([](CoreApp& core) { return core.ForTests().LiveDati().ReqByWeb; }), c.ticked) << c.name;
    }
}

TEST_F(OpenSettings, LeavingRequestedByWebTicksAutoReconnectInTheOpenDialog)
{
    // The settings file gave AutoReConnect=1, so the box starts ticked.
    auto* autoReconnect = control<QCheckBox>("CheckBox29");
    ASSERT_TRUE(autoReconnect->isChecked());
    windowReqByWeb()->click();
    ASSERT_TRUE(PumpUntil([this] { return control<QCheckBox>("ReqByWeb")->isChecked(); }));
    // Only the working copy changes here; the core still has auto-reconnect on.
    autoReconnect->click(); // cleared in the dialog, not applied
    windowReqByWeb()->click();
    // Clearing ReqByWeb ticks auto-reconnect again in the open dialog, overriding the clear the
    // user made.
    ASSERT_TRUE(PumpUntil([&] { return autoReconnect->isChecked(); }));
    EXPECT_TRUE(dialog().EditDati().AutoReConnect);
    EXPECT_FALSE(dialog().EditDati().ReqByWeb);

    editTitleAndApply();
    EXPECT_TRUE(onCore([](CoreApp& core) { return core.ForTests().LiveDati().AutoReConnect; }));
}


TEST_F(OpenSettings, ThePortsTabShowsTheHidDevicesAndWhichOnesTheSearchTries)
{
    auto* devices = control<QTableWidget>("HidDevices");
    // The table fills from the fake sysfs tree through the event loop, so the two rows are waited
    // for.
    ASSERT_TRUE(PumpUntil([&] { return devices->rowCount() == 2; }));
    const auto cell = [&](int row, int column) {
        const QTableWidgetItem* item = devices->item(row, column);
        // A cell with no item reads as "", which is how an untried device's column 3 is checked.
        return item != nullptr ? item->text().toStdString() : std::string();
    };
    EXPECT_EQ(cell(0, 0), "/dev/hidraw0");
    // HID_ID parts are shown as their last four hex digits in lower case: 00000665 → "0665",
    // 0000ABCD → "abcd".
    EXPECT_EQ(cell(0, 1), "0665:5161");
    EXPECT_EQ(cell(0, 2), "Inverter USB");
    // With no ids typed, only the 0665:5161 device is marked as tried.
    EXPECT_EQ(cell(0, 3), "yes");
    EXPECT_EQ(cell(1, 1), "1234:abcd");
    EXPECT_EQ(cell(1, 3), "");

    // An id typed in marks its device at once and is in the working copy.
    QTest::keyClicks(control<QLineEdit>("HidIds"), "1234:ABCD");
    // The upper-case typed id matches the lower-case shown one, and the mark appears without Enter
    // or Apply.
    EXPECT_EQ(cell(1, 3), "yes");
    EXPECT_EQ(dialog().EditDati().HidIds, "1234:ABCD");

    // A device plugged in since shows after "Refresh".
    addHidDevice("hidraw4", "HID_ID=0003:00000665:00005161\nHID_NAME=Second Inverter\n");
    control<QPushButton>("HidRefresh")->click();
    // Refresh re-reads the tree; hidraw4 makes a third row.
    ASSERT_TRUE(PumpUntil([&] { return devices->rowCount() == 3; }));
    EXPECT_EQ(cell(2, 0), "/dev/hidraw4");
    // hidraw4 has the same 0665:5161 id as hidraw0, so it is marked as well.
    EXPECT_EQ(cell(2, 3), "yes");

    dialog().Button4Click();
    EXPECT_EQ(onCore([](CoreApp& core) { return core.ForTests().LiveDati().HidIds; }), "1234:ABCD");
}

// A port may stand for a serial-to-network bridge: its address is taken only whole (a host and
// a port, nothing after it), and one that is not is refused with the reason. The serial
// adapters present are offered by their stable names, and "Use" maps one to a port.
TEST_F(OpenSettings, ThePortsTabTakesABridgesWholeAddressAndOffersStableAdapterNames)
{
    auto* ports = control<QTableWidget>("PortsTable");
    // The ports table row is one less than the Ports index: row 2 is COM3, Ports.at(3); row 4 is
    // Ports.at(5).
    ASSERT_NE(ports->item(2, 1), nullptr);
    // A refused entry leaves the previous value: after the IPv6 address, both refusals keep it.
    const struct {
        const char* typed;
        const char* kept; // in the working copy for COM3 afterwards
        const char* refusal;
    } entries[] = {
        {"tcp://192.168.1.20:4001", "tcp://192.168.1.20:4001", nullptr},
        {"tcp://[fd00::20]:4001", "tcp://[fd00::20]:4001", nullptr},
        {"tcp://192.168.1.20", "tcp://[fd00::20]:4001", "(no port)"},
        {"tcp://bridge:4001/ttyS0", "tcp://[fd00::20]:4001", "(a path after the port)"},
        {"/dev/ttyUSB7", "/dev/ttyUSB7", nullptr},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.typed);
        person.warnings.clear();
        // Setting the item's text runs the dialog's check at once, with no Enter or Apply.
        ports->item(2, 1)->setText(entry.typed);
        EXPECT_EQ(dialog().EditDati().Ports.at(3), entry.kept);
        EXPECT_EQ(ports->item(2, 1)->text().toStdString(), entry.kept) << "the cell shows what is kept";
        if (entry.refusal == nullptr) {
            // gtest streams the message only when the check fails, so front() is read only when
            // there is a warning.
            EXPECT_TRUE(person.warnings.empty()) << person.warnings.front();
        } else {
            ASSERT_EQ(person.warnings.size(), 1u);
            EXPECT_NE(person.warnings.front().find(entry.refusal), std::string::npos) << person.warnings.front();
            EXPECT_NE(person.warnings.front().find("tcp://HOST:PORT"), std::string::npos) << person.warnings.front();
        }
    }
    ports->item(2, 1)->setText("tcp://192.168.1.20:4001");
    EXPECT_EQ(ports->item(2, 1)->toolTip().toStdString(), "A serial-to-network bridge: 192.168.1.20, port 4001.");
    // A bridge cell keeps the default brush, unlike a device path that is not present.
    EXPECT_EQ(ports->item(2, 1)->foreground(), QBrush()) << "a bridge is not a missing device";

    // Each pair is a stable name and the node it points to now. Row 1 is the adapter now at
    // /dev/ttyUSB0.
    dialog().ShowSerialDevices({{"/dev/serial/by-id/usb-Adapter_A1B2C3-if00-port0", "/dev/ttyUSB1"},
                                {"/dev/serial/by-id/usb-Adapter_D4E5F6-if00-port0", "/dev/ttyUSB0"}});
    auto* adapters = control<QTableWidget>("SerialDevices");
    ASSERT_EQ(adapters->rowCount(), 2);
    EXPECT_EQ(adapters->item(1, 1)->text().toStdString(), "/dev/ttyUSB0");
    adapters->selectRow(1);
    ports->setCurrentCell(4, 1);
    // "Use" writes the selected adapter's stable name, not its current node, into the current port
    // row (row 4, Ports.at(5)).
    control<QPushButton>("UseSerialDevice")->click();
    EXPECT_EQ(dialog().EditDati().Ports.at(5), "/dev/serial/by-id/usb-Adapter_D4E5F6-if00-port0");

    dialog().Button4Click();
    EXPECT_EQ(onCore([](CoreApp& core) { return core.ForTests().LiveDati().Ports.at(3); }), "tcp://192.168.1.20:4001");
}

namespace {

// The dialog alone, with the settings Apply hands on kept.
class MqttTab : public ::testing::Test {
protected:
    // Works as in OpenSettings, but on the dialog made here, not one opened from a window.
    template <typename Widget = QWidget>
    Widget* control(const char* name)
    {
        auto* widget = dialog.findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Replaces the field's text as typed keys do.
    void retype(const char* name, const QString& typed)
    {
        auto* field = control<QLineEdit>(name);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
    }
    void fillMqtt(const MqttSettings& mqtt)
    {
        live.Mqtt = mqtt;
        // FormShow reloads the dialog from the live copy, so each call starts the working copy
        // afresh.
        dialog.FormShow(live);
    }
    // The defaults but the few fields a case sets.
    void fillMqtt(bool enabled, bool tls = false, bool discovery = true, int port = MqttSettings{}.Port)
    {
        MqttSettings mqtt;
        mqtt.Enabled = enabled;
        mqtt.Tls = tls;
        mqtt.Discovery = discovery;
        mqtt.Port = port;
        fillMqtt(mqtt);
    }
    // Only Apply is set; every Apply appends a copy of the settings it was given.
    static TSetting::Actions keepingApplied(std::vector<TDati>& applied)
    {
        TSetting::Actions actions;
        actions.Apply = [&applied](const TDati& settings) { applied.push_back(settings); };
        return actions;
    }

    fakes::FakeUserNotifier person;
    std::vector<TDati> applied;
    // person and applied are declared first, so they exist when the dialog is built with them.
    TSetting dialog{keepingApplied(applied), person};
    TDati live{QDate(2026, 12, 10)};
};

} // namespace

TEST_F(MqttTab, ShowsTheSettingsAndApplyHandsOnTheEdits)
{
    // Designated initializers must follow MqttSettings' declaration order.
    fillMqtt({.Enabled = true,
              .Host = "broker.lan",
              .Port = 8883,
              .Username = "solar",
              .Password = "s3cret",
              .Tls = true,
              .CaFile = "/etc/ssl/ca.pem",
              .ClientId = "roof",
              .TopicPrefix = "home/inverter",
              .Retain = false,
              .Discovery = true,
              .DiscoveryPrefix = "ha",
              .AllowCommands = false,
              .DeviceId = "92931509101901"});
    const struct {
        const char* name;
        const char* shown;
        const char* typed;
    } fields[] = {
        {"MqttHost", "broker.lan", "10.0.0.7"},
        {"MqttUsername", "solar", ""},
        {"MqttPassword", "s3cret", "other"},
        {"MqttCaFile", "/etc/ssl/ca.pem", "/srv/ca.crt"},
        {"MqttClientId", "roof", ""},
        {"MqttTopicPrefix", "home/inverter", "solar/west"},
        {"MqttDiscoveryPrefix", "ha", "homeassistant"},
    };
    const struct {
        const char* name;
        bool shown;
    } boxes[] = {
        {"MqttEnabled", true}, {"MqttTls", true}, {"MqttRetain", false}, {"MqttDiscovery", true}, {"MqttAllowCommands", false},
    };
    for (const auto& f : fields)
        EXPECT_EQ(control<QLineEdit>(f.name)->text().toStdString(), f.shown) << f.name;
    for (const auto& b : boxes)
        EXPECT_EQ(control<QCheckBox>(b.name)->isChecked(), b.shown) << b.name;
    EXPECT_EQ(control<QLineEdit>("MqttPort")->text(), "8883");
    EXPECT_EQ(control<QLineEdit>("MqttPassword")->echoMode(), QLineEdit::Password);
    // Loading the settings with FormShow does not count as a modification.
    EXPECT_FALSE(dialog.Modified());

    for (const auto& f : fields)
        retype(f.name, f.typed);
    // Each click toggles a box: Retain and AllowCommands go from off to on, Tls from on to off.
    for (const char* name : {"MqttRetain", "MqttAllowCommands", "MqttTls"})
        control<QCheckBox>(name)->click();
    retype("MqttPort", "1884");
    // The port is committed only on Enter (see the next test).
    QTest::keyClick(control<QLineEdit>("MqttPort"), Qt::Key_Return);
    EXPECT_TRUE(dialog.Modified());
    dialog.Button4Click();

    // One Apply hands on exactly one copy of the settings.
    ASSERT_EQ(applied.size(), 1U);
    const MqttSettings expected{.Enabled = true,
                                .Host = "10.0.0.7",
                                .Port = 1884,
                                .Username = "",
                                .Password = "other",
                                .Tls = false,
                                .CaFile = "/srv/ca.crt",
                                .ClientId = "",
                                .TopicPrefix = "solar/west",
                                .Retain = true,
                                .Discovery = true,
                                .DiscoveryPrefix = "homeassistant",
                                .AllowCommands = true,
                                .DeviceId = "92931509101901"};
    EXPECT_EQ(applied[0].Mqtt, expected);
    // With Mqtt put back to the live value, the whole copy must equal the live settings.
    TDati rest = applied[0];
    rest.Mqtt = live.Mqtt;
    EXPECT_EQ(rest, live); // nothing outside the tab changed
}

TEST_F(MqttTab, ThePortTakesAWholeNumberFromOneTo65535OnEnter)
{
    const struct {
        const char* typed;
        int port; // 2000 when the entry is refused
        bool warned;
    } cases[] = {
        {"8883", 8883, false},
        {"65535", 65535, false},
        {"18x83", 1883, false}, // only digits reach the field
        {"", 1883, false}, // an empty field stands for the default, its placeholder
        {"0", 2000, true},
        {"65536", 2000, true},
    };
    for (const auto& c : cases) {
        // The start value is 2000, so a refused entry (kept at 2000) is told apart from the
        // default 1883.
        fillMqtt(true, false, true, 2000);
        person.captionedWarnings.clear();
        retype("MqttPort", c.typed);
        // Typing alone leaves the working copy as it was.
        EXPECT_EQ(dialog.EditDati().Mqtt.Port, 2000) << c.typed << ": a draft until Enter";
        QTest::keyClick(control<QLineEdit>("MqttPort"), Qt::Key_Return);
        EXPECT_EQ(dialog.EditDati().Mqtt.Port, c.port) << c.typed;
        // A refusal warns through a captioned warning, once per Enter.
        EXPECT_EQ(person.captionedWarnings.size(), c.warned ? 1U : 0U) << c.typed;
    }
}

TEST_F(MqttTab, FieldsAreOfferedOnlyWhenTheyApply)
{
    const struct {
        bool enabled, tls, discovery;
        // CA file needs Publish and TLS; the discovery prefix needs Publish and discovery. The
        // first case keeps both off though their boxes are ticked.
        bool host, caFile, discoveryPrefix; // besides Host: every field and box but "Publish"
    } cases[] = {
        {false, true, true, false, false, false},
        {true, false, false, true, false, false},
        {true, true, false, true, true, false},
        {true, false, true, true, false, true},
    };
    // The TLS and discovery boxes are in this list too: they follow Publish, while their own
    // fields follow them.
    const char* followingPublish[] = {"MqttHost",      "MqttPort",        "MqttUsername", "MqttPassword",
                                      "MqttTls",       "MqttClientId",    "MqttTopicPrefix", "MqttRetain",
                                      "MqttDiscovery", "MqttAllowCommands"};
    for (const auto& c : cases) {
        fillMqtt(c.enabled, c.tls, c.discovery);
        // This name is only for failure messages, e.g. "enabled 1, TLS 0, discovery 1".
        const std::string name = std::string("enabled ") + (c.enabled ? "1" : "0") + ", TLS " + (c.tls ? "1" : "0") +
                                 ", discovery " + (c.discovery ? "1" : "0");
        EXPECT_TRUE(control("MqttEnabled")->isEnabled()) << name;
        for (const char* field : followingPublish)
            EXPECT_EQ(control(field)->isEnabled(), c.host) << name << ": " << field;
        EXPECT_EQ(control("MqttCaFile")->isEnabled(), c.caFile) << name;
        EXPECT_EQ(control("MqttCaFileLabel")->isEnabled(), c.caFile) << name;
        EXPECT_EQ(control("MqttDiscoveryPrefix")->isEnabled(), c.discoveryPrefix) << name;
        EXPECT_EQ(control("MqttDiscoveryPrefixLabel")->isEnabled(), c.discoveryPrefix) << name;
    }

    // Ticking and clearing the boxes does the same at once.
    fillMqtt(false, false, false);
    control<QCheckBox>("MqttEnabled")->click();
    EXPECT_TRUE(control("MqttHost")->isEnabled());
    EXPECT_FALSE(control("MqttCaFile")->isEnabled());
    control<QCheckBox>("MqttTls")->click();
    control<QCheckBox>("MqttDiscovery")->click();
    EXPECT_TRUE(control("MqttCaFile")->isEnabled());
    EXPECT_TRUE(control("MqttDiscoveryPrefix")->isEnabled());
    control<QCheckBox>("MqttEnabled")->click();
    EXPECT_FALSE(control("MqttCaFile")->isEnabled());
    EXPECT_FALSE(control("MqttDiscoveryPrefix")->isEnabled());
    EXPECT_FALSE(control("MqttAllowCommands")->isEnabled());
    control<QCheckBox>("MqttEnabled")->click(); // the TLS and discovery boxes are still ticked
    EXPECT_TRUE(control("MqttCaFile")->isEnabled());
    EXPECT_TRUE(control("MqttDiscoveryPrefix")->isEnabled());
}

TEST_F(MqttTab, ShowsItsTextsWhole)
{
    auto* tabs = control<QTabWidget>("PageControl1");
    // The tab is found through a control's parent, so its index is not assumed.
    const int index = tabs->indexOf(control("MqttEnabled")->parentWidget());
    ASSERT_EQ(tabs->tabText(index), "MQTT");

    // Publish and TLS are on, so every field is enabled while the texts are measured.
    fillMqtt(true, true);
    dialog.show();
    tabs->setCurrentIndex(index);
    QWidget* tab = tabs->widget(index);
    ASSERT_TRUE(PumpUntil([&] { return tab->isVisible() && control("MqttAllowCommands")->isVisible(); }));
    // Activating the layout settles the geometry before anything is measured.
    tab->layout()->activate();
    const auto whole = [&](QWidget* widget, int textWidth) {
        // The widget's rectangle in tab coordinates must lie inside the tab, or part of it is
        // clipped.
        const QRect area(widget->mapTo(tab, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(tab->rect().contains(area)) << widget->objectName().toStdString();
        EXPECT_GE(widget->width(), textWidth) << widget->objectName().toStdString();
    };
    for (QLabel* label : tab->findChildren<QLabel*>())
        whole(label, label->sizeHint().width());
    for (QCheckBox* box : tab->findChildren<QCheckBox*>())
        whole(box, box->sizeHint().width());
    for (QLineEdit* field : tab->findChildren<QLineEdit*>())
        whole(field, field->fontMetrics().horizontalAdvance(field->placeholderText()) + 8); // + frame, margins
    for (QWidget* widget : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(widget->objectName().isEmpty()) << widget->metaObject()->className();
}

// The Rules tab: a rule added and filled in reaches the settings file when applied; one the
// core would refuse is marked with its reason, and OK and Apply refuse it with that reason
// until it is mended.
TEST_F(OpenSettings, TheRulesTabAppliesValidRulesAndRefusesOthersWithTheReason)
{
    auto* table = control<QTableWidget>("RulesTable");
    // The settings file holds no rules, so the table starts empty.
    ASSERT_EQ(table->rowCount(), 0);
    control<QCheckBox>("RulesEnabled")->click();
    control<QPushButton>("RuleAdd")->click();
    ASSERT_EQ(table->rowCount(), 1);
    const struct {
        int column;
        const char* text;
    } cells[] = {{0, "Battery full"}, {1, "output_priority:sbu"}, {2, "battery_capacity>=50"}, {4, "22:00"}, {5, "22:00"}};
    for (const auto& cell : cells)
        table->item(0, cell.column)->setText(cell.text);
    const std::string reason = "Rule 1 (Battery full): the window's start and end are the same time.";
    EXPECT_EQ(control<QLabel>("RuleProblems")->text().toStdString(), reason);
    // The reason is also shown on the rule's Set cell.
    EXPECT_EQ(table->item(0, 1)->toolTip().toStdString(), reason);

    person.warnings.clear();
    dialog().Button4Click();
    ASSERT_EQ(person.warnings.size(), 1u);
    EXPECT_NE(person.warnings[0].find(reason), std::string::npos) << person.warnings[0];
    // A refused Apply hands nothing on, not even the ticked Rules box.
    EXPECT_FALSE(onCore([](CoreApp& core) { return core.ForTests().LiveDati().Rules.Enabled; }));
    // Button1Click is OK; it too must refuse and leave the dialog open.
    dialog().Button1Click();
    EXPECT_TRUE(dialog().isVisible()) << "OK closed the dialog on a refused rule";

    // A different end time mends the rule, and the problem label empties at once.
    table->item(0, 5)->setText("06:00");
    EXPECT_TRUE(control<QLabel>("RuleProblems")->text().isEmpty());
    person.warnings.clear();
    // OK with valid rules applies without a warning.
    dialog().Button1Click();
    EXPECT_TRUE(person.warnings.empty());
    const RuleSettings applied = onCore([](CoreApp& core) { return core.ForTests().LiveDati().Rules; });
    EXPECT_TRUE(applied.Enabled);
    ASSERT_EQ(applied.Rules.size(), 1u);
    EXPECT_EQ(applied.Rules[0].Set, "output_priority:sbu");
    EXPECT_EQ(applied.Rules[0].To, "06:00");
    std::ifstream file(settingsPath);
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Rules are numbered from 1 in the file; the When column is saved as Rule1When.
    EXPECT_NE(saved.find("Rule1When=battery_capacity>=50"), std::string::npos) << saved;
}
