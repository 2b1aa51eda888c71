// The connection manager against simulated inverters on the in-process line: connecting,
// searching, test mode, the "Check" button, the thread's cycles and the watchdog's reconnects.
#include "ConnectionRig.h"
#include "inverter/FlowTexts.h"

#include <filesystem>
#include <fstream>

using namespace quorvane;
using namespace std::chrono_literals;
using quorvane::fakes::PumpUntil;
using quorvane::sim::Fault;
using quorvane::testsupport::kInverter;

namespace {

using ConnectionTest = quorvane::testsupport::ConnectionRig;

} // namespace

TEST_F(ConnectionTest, ADirectConnectFindsTheInverterAndTheFirstCycleReadsThePriority)
{
    // AutoSearch is off in the rig, so the connect opens only COM1, which the rig maps to the
    // simulated inverter; no "Trying port" lines appear.
    manager.Connect1Click();
    EXPECT_EQ(messages(), (std::vector<std::string>{"Inverter connected.",
                                                    "Connected to " + kInverter + " port and Inverter."}));
    EXPECT_EQ(manager.View().Label1, "Connected");
    EXPECT_TRUE(link.LinkConnected);
    EXPECT_TRUE(timer.Enabled() && timer1.Enabled());
    EXPECT_TRUE(requests.StatusRequest);
    EXPECT_EQ(record.PollTime, clock.now());
    EXPECT_EQ(manager.ThreadsCreated(), 2); // the thread made at start ended its cycle and was replaced
    EXPECT_EQ(display.refreshes, 1);

    // Counts the commands already received, the connect's own included, so commandsAfter returns
    // only those of the first full cycle.
    const size_t before = model.ReceivedCommands().size();
    untilPaused();
    // The status request set by the connect adds QPIRI after the main values and the mode, and the
    // cycle clears it. The priority is then read from that reply.
    EXPECT_EQ(commandsAfter(before), (std::vector<std::string>{"QPIGS", "QMOD", "QPIRI"}));
    EXPECT_FALSE(requests.StatusRequest);
    EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "SBU");
    EXPECT_EQ(driver.PrioritySentence(), "Output source = SBU");
    EXPECT_EQ(manager.Thread()->LoopCount(), 1);
    EXPECT_FALSE(record.LastReadingStamp.empty());
}

TEST_F(ConnectionTest, APortHeldElsewhereIsNotFound)
{
    // Opening the simulated device here holds it, so the manager's own open of COM1 fails. The
    // handle is released only after the attempt.
    OpenedPort other = opener.devices.open(kInverter);
    ASSERT_NE(other.transport, nullptr);
    manager.Connect1Click();
    other.transport.reset();
    // The message names the COM entry from the settings, not the device path behind it.
    EXPECT_EQ(messages(), std::vector<std::string>{"Port COM1 NOT found"});
    EXPECT_EQ(display.refreshes, 0); // nothing new to show
    EXPECT_EQ(manager.View().Label1, "Error");
    EXPECT_FALSE(link.LinkConnected);
    EXPECT_FALSE(timer.Enabled());
}

// A port that opens without taking its line settings is used all the same, and the person is
// told once an attempt.
TEST_F(ConnectionTest, APortThatRefusesItsLineSettingsIsSaidAndUsedAllTheSame)
{
    // Each line-setup problem maps to the one message the person is shown for it.
    const struct {
        LineSetupProblem problem;
        const char* message;
    } cases[] = {
        {LineSetupProblem::ReadSettings, "Errore BuildCommDCB"},
        {LineSetupProblem::WriteSettings, "Errore setcommstate"},
    };
    // Connect1Click toggles, so each case connects and then disconnects with a second click. This
    // leaves the link down for the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        person.messages.clear();
        // The map entry is overwritten, so only one problem is set on the device in each case.
        opener.setupProblems[kInverter] = c.problem;
        manager.Connect1Click();
        EXPECT_EQ(person.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(link.LinkConnected);
        manager.Connect1Click(); // disconnects
        ASSERT_FALSE(link.LinkConnected);
    }
}

TEST_F(ConnectionTest, APortThatNeverAnswersIsClosedAgain)
{
    // A NoAnswer fault with times -1 is used throughout these tests for a unit that never answers.
    // Here the port opens but the presence check gets no reply.
    model.InjectFault({.kind = Fault::NoAnswer, .times = -1});
    manager.Connect1Click();
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Inverter Not connected.",
                              "Communication port COM1 exists, but Inverter NOT found. Try another port.",
                          }));
    EXPECT_EQ(manager.View().Label1, "Error");
    // The port that opened is closed again, so a later attempt can open it afresh.
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(link.LinkConnected);
    EXPECT_EQ(display.refreshes, 0);
}

TEST_F(ConnectionTest, ASearchGoesThroughThePortsUntilOneAnswers)
{
    // The silent unit is mapped to COM4 and the busy one to COM7. ProbeThenBusyOpener lets the
    // busy device's first open (the probe) succeed and fails every later open, which yields
    // "Busy".
    sim::InverterModel silentModel;
    silentModel.InjectFault({.kind = Fault::NoAnswer, .times = -1});
    opener.devices.Attach("/sim/silent", silentModel);
    sim::InverterModel busyModel;
    opener.devices.Attach("/sim/busy", busyModel);
    opener.busy.insert("/sim/busy");
    settings.AutoSearch = true;
    // COM1 is unmapped, because the rig maps it to the inverter and the search would otherwise
    // stop there.
    settings.Ports[1] = "/nonexistent/com1";
    settings.Ports[4] = "/sim/silent";
    settings.Ports[7] = "/sim/busy";
    settings.Ports[12] = kInverter;

    manager.Connect1Click();

    // COM1 to COM11 each give a "Trying" line and one verdict, except COM4, whose failed presence
    // check adds a second line. The search stops at COM12, the first port that answers, so later
    // COM names are never tried.
    std::vector<std::string> expected;
    for (int number = 1; number <= 11; ++number) {
        const std::string port = "COM" + std::to_string(number);
        expected.push_back("Trying port " + port + "...");
        if (number == 4) {
            expected.push_back("Inverter Not connected.");
            expected.push_back("Port COM4 Found but Inverter not connected.");
        } else if (number == 7) {
            expected.push_back("Port COM7 Busy.");
        } else {
            expected.push_back("Port " + port + " Not Found.");
        }
    }
    expected.push_back("Trying port COM12...");
    expected.push_back("Inverter connected.");
    expected.push_back("Connected to " + kInverter + " port and Inverter.");
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(manager.View().Label1, "Connected");
}

TEST_F(ConnectionTest, ASearchWithNoInverterAnywhere)
{
    settings.AutoSearch = true;
    // With COM1 unmapped, no COM name reaches a simulator, and the rig's empty sysfs tree offers
    // no HID device either.
    settings.Ports[1] = "/nonexistent/com1";
    manager.Connect1Click();
    const auto all = messages();
    // Twenty-nine ports, each with a "Trying" line and a "Not Found" line, plus the closing line:
    // 29 * 2 + 1 = 59. Index 57 (28 * 2 + 1) is the verdict for COM29.
    ASSERT_EQ(all.size(), 29u * 2 + 1);
    EXPECT_EQ(all[0], "Trying port COM1...");
    EXPECT_EQ(all[57], "Port COM29 Not Found.");
    EXPECT_EQ(all.back(), "Port not found in system.");
    EXPECT_EQ(manager.View().Label1, "Error");
    EXPECT_FALSE(link.LinkConnected);
}

TEST_F(ConnectionTest, ASearchGoesOnToTheHidDevicesWithAKnownUsbIdByTheirDeviceFiles)
{
    // The id's vendor and product are each padded to eight hex digits behind bus 0003. For
    // example, "0665:5161" becomes "HID_ID=0003:00000665:00005161".
    const auto addHidDevice = [this](const std::string& name, const std::string& id) {
        const std::string folder = sysfs.path().toStdString() + "/class/hidraw/" + name + "/device";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/uevent") << "HID_ID=0003:0000" << id.substr(0, 4) << ":0000" << id.substr(5) << "\n";
    };
    addHidDevice("hidraw0", "0665:5161"); // mapped to COM3 below: tried there only
    addHidDevice("hidraw1", "046d:c31c"); // a keyboard: never tried
    addHidDevice("hidraw2", "1234:abcd"); // tried when the settings add its id
    addHidDevice("hidraw5", "0665:5161");
    sim::InverterModel silentModel;
    silentModel.InjectFault({.kind = Fault::NoAnswer, .times = -1});
    opener.devices.Attach("/dev/hidraw0", silentModel);
    opener.devices.Attach("/dev/hidraw2", silentModel);
    opener.devices.Attach("/dev/hidraw5", model);
    settings.AutoSearch = true;
    settings.Ports[1] = "/nonexistent/com1";
    // hidraw0 is tried as COM3, so the HID pass after the COM names does not try it again.
    settings.Ports[3] = "/dev/hidraw0";

    // With no extra ids, only hidraw5 is tried after the COM names. With "1234:ABCD", hidraw2 is
    // tried before it, although its uevent holds the id in lower case.
    const struct {
        const char* hidIds;
        std::vector<std::string> hidLines;
    } cases[] = {
        {"", {}},
        {"1234:ABCD",
         {"Trying port /dev/hidraw2...", "Inverter Not connected.", "Port /dev/hidraw2 Found but Inverter not connected."}},
    };
    for (const auto& c : cases) {
        // The memo is cleared so each case's expected lines start at COM1.
        memo.Clear();
        settings.HidIds = c.hidIds;
        manager.Connect1Click();

        std::vector<std::string> expected;
        for (int number = 1; number <= PortMap::kLastPort; ++number) {
            const std::string port = "COM" + std::to_string(number);
            expected.push_back("Trying port " + port + "...");
            if (number == 3) {
                expected.push_back("Inverter Not connected.");
                expected.push_back("Port COM3 Found but Inverter not connected.");
            } else {
                expected.push_back("Port " + port + " Not Found.");
            }
        }
        // The extra HID lines sit between the last COM verdict and hidraw5's lines; hidraw1, the
        // keyboard, never appears.
        expected.insert(expected.end(), c.hidLines.begin(), c.hidLines.end());
        expected.push_back("Trying port /dev/hidraw5...");
        expected.push_back("Inverter connected.");
        expected.push_back("Connected to /dev/hidraw5 port and Inverter.");
        EXPECT_EQ(messages(), expected) << c.hidIds;
        EXPECT_EQ(manager.View().Label1, "Connected");
        manager.Connect1Click(); // disconnect for the next case
        ASSERT_FALSE(link.LinkConnected);
    }
}

TEST_F(ConnectionTest, AHidDeviceMappedThroughALinkIsTriedOnlyUnderItsComName)
{
    const std::string root = sysfs.path().toStdString();
    std::filesystem::create_directories(root + "/class/hidraw/hidraw5/device");
    std::ofstream(root + "/class/hidraw/hidraw5/device/uevent") << "HID_ID=0003:00000665:00005161\n";
    std::filesystem::create_directories(root + "/dev");
    std::ofstream(root + "/dev/hidraw5") << "";
    // COM2 names the link, not hidraw5. The check below shows that the manager treats both names
    // as one device.
    std::filesystem::create_symlink(root + "/dev/hidraw5", root + "/inverter-hid"); // as a udev rule links it
    manager.SetHidrawDirectory(HidrawDirectory(root, root + "/dev"));
    sim::InverterModel silentModel;
    silentModel.InjectFault({.kind = Fault::NoAnswer, .times = -1});
    opener.devices.Attach(root + "/inverter-hid", silentModel);
    opener.devices.Attach(root + "/dev/hidraw5", silentModel);
    settings.AutoSearch = true;
    settings.Ports[1] = "/nonexistent/com1";
    settings.Ports[2] = root + "/inverter-hid";

    manager.Connect1Click();
    const auto all = messages();
    // The silent device behind the link is reported once under COM2 and never under its hidraw5
    // name. Since nothing answers, the search ends with the not-found line.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Port COM2 Found but Inverter not connected."), 1);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& line) { return line.find("hidraw5") != std::string::npos; }), 0);
    EXPECT_EQ(all.back(), "Port not found in system.");
}

TEST_F(ConnectionTest, TestModeResumesTheSameThreadEachTime)
{
    manager.TestClick(true);
    // Entering test mode sets the fast timer's interval to 200 ms.
    EXPECT_EQ(timer3.Interval(), 200);
    manager.Connect1Click();
    EXPECT_EQ(manager.View().Label1, "Test Mode");
    EXPECT_EQ(display.refreshes, 1);
    untilPaused();
    EXPECT_EQ(manager.Thread()->LoopCount(), 1);
    // In test mode, the second click only disconnects; the label keeps showing "Test Mode".
    manager.Connect1Click();
    EXPECT_EQ(manager.View().Label1, "Test Mode");
    EXPECT_FALSE(link.LinkConnected);
    // Released from its pause, the thread suspends instead of ending. The third click then resumes
    // the same thread for a second cycle, so ThreadsCreated stays 1, where a real connect counts
    // 2.
    pacer().Release();
    ASSERT_TRUE(PumpUntil([this] { return manager.Thread()->Suspended(); }));
    manager.Connect1Click();
    ASSERT_TRUE(PumpUntil([this] { return manager.Thread()->LoopCount() == 2 && pacer().Waiting(); }));

    EXPECT_EQ(manager.ThreadsCreated(), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Entering in TEST mode.", "Connected in Test Mode.",
                                                    "Disconnected in Test Mode.", "Connected in Test Mode."}));
    // Test-mode readings never touch the line, yet the values count as valid.
    EXPECT_EQ(model.ReceivedByteCount(), 0u);
    EXPECT_TRUE(record.ValuesValid);
    manager.Connect1Click();
    manager.TestClick(false);
    EXPECT_TRUE(memoHas("Leaving TEST mode."));
    EXPECT_EQ(timer3.Interval(), 200); // kept until the settings are applied again
}

TEST_F(ConnectionTest, CheckButton)
{
    manager.Button1Click(); // disconnected: only the verdict line
    EXPECT_EQ(messages(), std::vector<std::string>{"Inverter NOT connected on port COM1"});
    memo.Clear();
    manager.TestClick(true);
    // In test mode, the check reports the dummy connection without opening any port.
    manager.Button1Click();
    EXPECT_EQ(messages(), (std::vector<std::string>{"Entering in TEST mode.", "Dummy connection test OK."}));
}

TEST_F(ConnectionTest, OfThePriorityRequestsMadeBeforeACycleTheLastIsSent)
{
    manager.Connect1Click();
    untilPaused();
    // Two requests are made before the next cycle, and only the last one is sent. POP00 takes the
    // place of QPIRI in that cycle's commands.
    requests.RequestPriority(OutputPriority::SBU, true);         // set SBU
    requests.RequestPriority(OutputPriority::UtilityFirst, true); // set UTI
    const size_t before = model.ReceivedCommands().size();
    pacer().Release();
    ASSERT_TRUE(PumpUntil([this] { return manager.Thread()->LoopCount() == 2 && pacer().Waiting(); }));
    EXPECT_EQ(commandsAfter(before), (std::vector<std::string>{"QPIGS", "QMOD", "POP00"}));
    EXPECT_EQ(OutputPriorityText(record.Flow.Priority), "UTIL");
    // After the command is sent, neither priority is still awaited, including the one that was
    // replaced.
    EXPECT_FALSE(requests.CommandAwaited(OutputPriority::SBU) || requests.CommandAwaited(OutputPriority::UtilityFirst));
}

TEST_F(ConnectionTest, CyclesGoOnWithTheInverterGone)
{
    manager.Connect1Click();
    untilPaused();
    // The thread keeps cycling with the device gone, and each cycle marks the values invalid.
    model.Unplug();
    for (int cycle = 2; cycle <= 4; ++cycle) {
        pacer().Release();
        ASSERT_TRUE(PumpUntil([&] { return manager.Thread()->LoopCount() == cycle && pacer().Waiting(); }));
        EXPECT_FALSE(record.ValuesValid);
    }
}

TEST_F(ConnectionTest, ExitWhileSuspendedRunsOneMoreCycleAndEnds)
{
    control.ReqByWeb = true;
    manager.Connect1Click();
    untilPaused();
    pacer().Release();
    ASSERT_TRUE(PumpUntil([this] { return manager.Thread()->Suspended(); }));
    const size_t before = model.ReceivedCommands().size();

    // Shutdown wakes the suspended thread for one more cycle of main values and mode, then deletes
    // it. The interval stays at the rig's 1000 ms.
    manager.ShutdownAcquisition();
    EXPECT_EQ(manager.Thread(), nullptr);
    EXPECT_EQ(commandsAfter(before), (std::vector<std::string>{"QPIGS", "QMOD"}));
    EXPECT_EQ(control.IntervalMs, 1000);
}

TEST_F(ConnectionTest, TheWatchdogDisconnectsAStalledLinkAndTriesToReconnect)
{
    settings.AutoReConnect = true;
    manager.Connect1Click();
    ASSERT_TRUE(link.LinkConnected);
    untilPaused(); // the thread now sits in its pause: no more cycles
    // The cable goes, and with it the device, as a USB adapter's does.
    model.Unplug();

    // Each tick runs the watchdog and then NoteProgress, so the next watchdog call compares
    // against this one.
    auto tick = [this] {
        manager.Watchdog();
        manager.NoteProgress();
    };
    // The first tick sees the first cycle's progress and counts no stall.
    tick(); // sees the first cycle
    // Stalled ticks 1 to 7 raise ReconnectState to match and keep the link.
    for (int stalled = 1; stalled < 8; ++stalled) {
        tick();
        ASSERT_TRUE(link.LinkConnected) << stalled;
        EXPECT_EQ(manager.ReconnectState, stalled);
    }
    // The eighth stalled tick disconnects, sets ReconnectState to -1, stops the measuring timer
    // and arms the reconnect timer for 5000 ms.
    tick(); // the eighth stalled tick
    EXPECT_FALSE(link.LinkConnected);
    EXPECT_EQ(manager.ReconnectState, -1);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_TRUE(timerConnect.Enabled());
    EXPECT_EQ(timerConnect.Interval(), 5000);

    // The unplugged device cannot be opened, so the attempt fails. It still counts as attempt 1,
    // and the timer stays armed.
    timerConnect.Fire(); // five seconds later
    const auto all = messages();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "Port COM1 NOT found"); // the cable is still out
    EXPECT_EQ(all.back(), "AutoReconnect executed.");
    EXPECT_EQ(manager.ReconnectAttempts, 1);
    EXPECT_FALSE(link.LinkConnected);
    // So the next attempt follows five seconds later.
    EXPECT_TRUE(timerConnect.Enabled());
    EXPECT_EQ(manager.ReconnectState, ConnectionManager::kReconnectPending);
}

TEST_F(ConnectionTest, SixFruitlessReconnectsEndWithTheFatalLine)
{
    // The inverter answers the presence check, but no main-values reply passes its CRC.
    Bytes rejected = sim::InverterModel::FrameReply("NAK");
    // Altering one byte near the end of the framed reply makes the main-values reply fail its CRC
    // check. Replies to the other commands are untouched.
    ++rejected[rejected.size() - 2];
    model.SetRawReply("QPIGS", rejected);
    settings.AutoReConnect = true;
    manager.Connect1Click();
    untilPaused();
    auto tick = [this] {
        manager.Watchdog();
        manager.NoteProgress();
    };
    // Each attempt reconnects, because the presence check answers. No cycle yields a reading, so
    // every round of eight ticks reaches the limit from its first tick.
    for (int attempt = 1; attempt <= 6; ++attempt) {
        // Each new thread makes its first cycle and then stalls in its pause; no tick between
        // two reconnects ever sees a reading.
        for (int stalled = 0; stalled < 8; ++stalled)
            tick();
        ASSERT_FALSE(link.LinkConnected) << attempt;
        timerConnect.Fire();
        ASSERT_TRUE(link.LinkConnected) << attempt;
        untilPaused();
        EXPECT_EQ(manager.ReconnectAttempts, attempt);
    }
    // After the sixth attempt, the state is -99 and the fatal line is written once.
    EXPECT_EQ(manager.ReconnectState, -99);
    EXPECT_EQ(messages().back(), "FATAL: maximum number of reconnect attempt has been made. Check cable and Inverter.");
    const auto lines = memo.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);

    // Given up: the link stays as it is until readings come again.
    for (int stalled = 0; stalled < 20; ++stalled)
        tick();
    EXPECT_TRUE(link.LinkConnected);
    EXPECT_EQ(manager.ReconnectState, -99);
    EXPECT_FALSE(timerConnect.Enabled());
    // With the corrupt reply removed, the next cycle reads valid values, and one tick then resets
    // both counters to 0.
    model.ClearRawReplies();
    pacer().Release();
    ASSERT_TRUE(PumpUntil([this] { return manager.Thread()->LoopCount() == 2 && pacer().Waiting(); }));
    tick();
    EXPECT_EQ(manager.ReconnectState, 0);
    EXPECT_EQ(manager.ReconnectAttempts, 0);
}

TEST_F(ConnectionTest, ATickThatSeesProgressResetsTheReconnectCount)
{
    settings.AutoReConnect = true;
    manager.Connect1Click();
    untilPaused();
    // This first tick sees the first cycle, so the five ticks that follow each count as a stall.
    manager.Watchdog();
    manager.NoteProgress();
    for (int stalled = 0; stalled < 5; ++stalled) {
        manager.Watchdog();
        manager.NoteProgress();
    }
    EXPECT_EQ(manager.ReconnectState, 5);
    pacer().Release();
    ASSERT_TRUE(PumpUntil([this] { return manager.Thread()->LoopCount() == 2 && pacer().Waiting(); }));
    // A reading seen by the watchdog alone, with no NoteProgress call after it, resets both
    // ReconnectState and StallTicks.
    manager.Watchdog();
    EXPECT_EQ(manager.ReconnectState, 0);
    EXPECT_EQ(manager.StallTicks, 0);
}
