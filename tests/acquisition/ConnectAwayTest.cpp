// Connect attempts and the "Check" on the connect worker, as the program runs them: the test's
// thread plays the core thread and keeps serving while the worker waits on the port.
#include "ConnectionRig.h"

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quorvane;
using quorvane::fakes::PumpUntil;
using quorvane::sim::Fault;
using quorvane::testsupport::kInverter;

namespace {

// Holds every open of the port until the test lets it through, so the test knows an attempt
// is under way on the worker.
class OpenGate {
public:
    void Hold(const std::string&)
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_waiting;
    }
    [[nodiscard]] bool Waiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }
    void Open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void Close()
    {
        const std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

// A port whose writes from threads other than the connect worker wait at `gate`: the old
// acquisition thread's last cycle at a connect is held there.
class WritesOffTheWorkerHeld final : public SerialTransport {
public:
    WritesOffTheWorkerHeld(std::unique_ptr<SerialTransport> port, std::thread::id worker, OpenGate& gate)
        : m_port(std::move(port)), m_worker(worker), m_gate(gate)
    {
    }
    LinkResult write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds total) override
    {
        if (std::this_thread::get_id() != m_worker)
            m_gate.Hold({});
        return m_port->write(bytes, total);
    }
    LinkResult read(std::span<std::uint8_t> buffer, const ReadLimits& limits) override
    {
        return m_port->read(buffer, limits);
    }
    void purge() override { m_port->purge(); }
    LineStatus takeLineStatus() override { return m_port->takeLineStatus(); }

private:
    std::unique_ptr<SerialTransport> m_port;
    std::thread::id m_worker;
    OpenGate& m_gate;
};

class ConnectAway : public quorvane::testsupport::ConnectionRig {
protected:
    ConnectAway() : ConnectionRig(ConnectWorker::Drive::OwnThread) {}
    void TearDown() override { gate.Open(); } // nothing left held when the manager goes

    void holdOpens()
    {
        opener.beforeOpen = [this](const std::string& device) { gate.Hold(device); };
    }
    // Connects; the probe on the worker goes through, the old acquisition thread's last cycle
    // waits at the gate until the test opens it.
    void connectUntilTheOldThreadsLastCycleWaits()
    {
        opener.wrapTransport = [this](std::unique_ptr<SerialTransport> port) -> std::unique_ptr<SerialTransport> {
            return std::make_unique<WritesOffTheWorkerHeld>(std::move(port), std::this_thread::get_id(), gate);
        };
        manager.Connect1Click();
        ASSERT_TRUE(PumpUntil([this] { return gate.Waiting(); }));
        EXPECT_TRUE(memoHas("Connected to " + kInverter + " port and Inverter."));
        EXPECT_TRUE(manager.Connecting());
    }
    void untilConcluded() { ASSERT_TRUE(PumpUntil([this] { return !manager.Connecting(); })); }

    OpenGate gate;
};

} // namespace

TEST_F(ConnectAway, TheCoreServesOtherWorkWhileAConnectWaitsOnThePortAndSaysTheSameLines)
{
    holdOpens();
    manager.Connect1Click();
    EXPECT_TRUE(manager.Connecting());
    EXPECT_EQ(manager.View().Label1, "Connecting...");
    ASSERT_TRUE(PumpUntil([this] { return gate.Waiting(); }));

    // Work queued on the core thread runs while the attempt is held on the port.
    bool served = false;
    QMetaObject::invokeMethod(
        &memo, [&] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served; }));
    EXPECT_TRUE(manager.Connecting());

    gate.Open();
    untilConcluded();
    EXPECT_EQ(messages(), (std::vector<std::string>{"Inverter connected.",
                                                    "Connected to " + kInverter + " port and Inverter."}));
    EXPECT_EQ(manager.View().Label1, "Connected");
    EXPECT_TRUE(link.LinkConnected);
    EXPECT_TRUE(timer.Enabled() && timer1.Enabled());
    EXPECT_EQ(display.refreshes, 1);
    untilPaused();
    // The new thread's first cycle, which may have begun before the wait above.
    const auto commands = model.ReceivedCommands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
              (std::vector<std::string>{"QPIGS", "QMOD", "QPIRI"}));
}

TEST_F(ConnectAway, ASearchSaysEachPortInOrderAndAFailureIsRetriedByTheReconnectRules)
{
    sim::InverterModel silentModel;
    silentModel.InjectFault({.kind = Fault::NoAnswer, .times = -1});
    opener.devices.Attach("/sim/silent", silentModel);
    settings.AutoSearch = true;
    settings.AutoReConnect = true;
    settings.Ports[1] = "/sim/silent";
    settings.Ports[2] = "/nonexistent/com2";

    manager.Connect1Click();
    untilConcluded();
    const auto all = messages();
    ASSERT_EQ(all.size(), 1u + 29 * 2 + 1);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5),
              (std::vector<std::string>{"Trying port COM1...", "Inverter Not connected.",
                                        "Port COM1 Found but Inverter not connected.", "Trying port COM2...",
                                        "Port COM2 Not Found."}));
    EXPECT_EQ(all.back(), "Port not found in system.");
    EXPECT_EQ(manager.View().Label1, "Error");
    EXPECT_FALSE(link.LinkConnected);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(timerConnect.Enabled());
    EXPECT_EQ(manager.ReconnectState, ConnectionManager::kReconnectPending);

    // The reconnect's line follows its attempt's lines.
    memo.Clear();
    manager.TimerConnectTimer();
    untilConcluded();
    ASSERT_TRUE(PumpUntil([this] { return memoHas("AutoReconnect executed."); }));
    EXPECT_EQ(messages().back(), "AutoReconnect executed.");
    EXPECT_EQ(messages()[messages().size() - 2], "Port not found in system.");
    EXPECT_EQ(manager.ReconnectAttempts, 1);
}

TEST_F(ConnectAway, DisconnectWhileConnectingEndsTheAttemptAndClosesWhatItOpened)
{
    settings.AutoReConnect = true;
    holdOpens();
    manager.Connect1Click();
    ASSERT_TRUE(PumpUntil([this] { return gate.Waiting(); }));
    manager.Connect1Click();
    EXPECT_EQ(manager.View().Label1, "Disconnecting...");
    gate.Open();
    untilConcluded();
    EXPECT_FALSE(link.LinkConnected);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(manager.View().Label1, "---");
    EXPECT_FALSE(timer.Enabled() || timer1.Enabled());
    EXPECT_FALSE(timerConnect.Enabled()); // the person took it down: no reconnect
    EXPECT_FALSE(memoHas("Connected to " + kInverter + " port and Inverter."));

    // The next connect is a whole one.
    manager.Connect1Click();
    untilConcluded();
    EXPECT_TRUE(link.LinkConnected);
    EXPECT_EQ(manager.View().Label1, "Connected");
}

TEST_F(ConnectAway, CheckRunsAfterTheAttemptUnderWayAndSaysItsVerdict)
{
    model.InjectFault({.kind = Fault::NoAnswer, .times = -1});
    manager.Connect1Click();
    manager.Button1Click();
    EXPECT_TRUE(manager.Connecting());
    ASSERT_TRUE(PumpUntil([this] { return memoHas("Inverter NOT connected on port COM1"); }));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Inverter Not connected.",
                              "Communication port COM1 exists, but Inverter NOT found. Try another port.",
                              "Inverter NOT connected on port COM1", // the port is closed again by then
                          }));
}

TEST_F(ConnectAway, ShutdownDuringAnAttemptTakesItDownAndEndsTheThread)
{
    holdOpens();
    manager.Connect1Click();
    ASSERT_TRUE(PumpUntil([this] { return gate.Waiting(); }));
    // The attempt finds the inverter, but its verdict waits for the core thread, which is
    // shutting down first.
    gate.Open();
    manager.ShutdownAcquisition();
    EXPECT_FALSE(memoHas("Connected to " + kInverter + " port and Inverter."));
    EXPECT_FALSE(manager.Connecting());
    EXPECT_FALSE(link.LinkConnected);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(manager.Thread() == nullptr || manager.Thread()->Finished());
}

TEST_F(ConnectAway, AQuietLaterAttemptKeepsOnlyItsOwnLinesAsideAndLinesFromElsewhereStay)
{
    settings.AutoReConnect = true;
    model.Unplug();
    manager.Connect1Click();
    untilConcluded();
    for (int attempt = 0; attempt < ConnectionManager::kReconnectAttempts; ++attempt) {
        manager.TimerConnectTimer();
        untilConcluded();
    }
    ASSERT_TRUE(memoHas("AutoReconnect goes on quietly, with pauses growing up to 5 minutes, until the inverter "
                        "answers."));
    ASSERT_TRUE(timerConnect.Enabled());
    const auto linesBefore = messages();

    // A later attempt that fails, while the core says something else meanwhile.
    gate.Close();
    holdOpens();
    manager.TimerConnectTimer();
    ASSERT_TRUE(PumpUntil([this] { return gate.Waiting(); }));
    memo.AddEventLine("A line from elsewhere.");
    gate.Open();
    untilConcluded();
    auto expected = linesBefore;
    expected.push_back("A line from elsewhere.");
    EXPECT_EQ(messages(), expected);

    // The one that connects is told, with its own lines.
    model.PlugIn();
    manager.TimerConnectTimer();
    untilConcluded();
    ASSERT_TRUE(link.LinkConnected);
    const auto all = messages();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(expected.size()), all.end()),
              (std::vector<std::string>{"Inverter connected.", "Connected to " + kInverter + " port and Inverter.",
                                        "Inverter connected again after the reconnect attempts had been given up."}));
}

TEST_F(ConnectAway, WhileTheOldThreadRunsItsLastCycleTheCoreServesAndTheNewThreadStartsAfter)
{
    connectUntilTheOldThreadsLastCycleWaits();
    bool served = false;
    QMetaObject::invokeMethod(
        &memo, [&] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return served; }));
    EXPECT_NE(manager.View().Label1, "Connected");
    EXPECT_FALSE(timer.Enabled());

    gate.Open();
    untilConcluded();
    EXPECT_EQ(manager.View().Label1, "Connected");
    EXPECT_TRUE(timer.Enabled() && timer1.Enabled());
    EXPECT_EQ(manager.ThreadsCreated(), 2);
    EXPECT_EQ(display.refreshes, 1);
    untilPaused();
    EXPECT_EQ(manager.Thread()->LoopCount(), 1);
}

TEST_F(ConnectAway, DisconnectOrExitWhileTheOldThreadRunsItsLastCycleTakesTheLinkDown)
{
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "exit" : "disconnect");
        gate.Close();
        connectUntilTheOldThreadsLastCycleWaits();
        if (exit) {
            gate.Open(); // the exit serves the old thread's last cycle itself, no event loop
            manager.ShutdownAcquisition();
        } else {
            manager.Connect1Click();
            gate.Open();
            untilConcluded();
        }
        EXPECT_FALSE(manager.Connecting());
        EXPECT_FALSE(link.LinkConnected);
        EXPECT_FALSE(comm.IsOpen());
        EXPECT_EQ(manager.View().Label1, "---");
        EXPECT_FALSE(timer.Enabled() || timer1.Enabled() || timerConnect.Enabled());
        if (exit) {
            EXPECT_EQ(manager.Thread(), nullptr); // ended at the exit
        } else {
            ASSERT_NE(manager.Thread(), nullptr);
            EXPECT_EQ(manager.Thread()->LoopCount(), 0); // the new thread never ran
        }
    }
}
