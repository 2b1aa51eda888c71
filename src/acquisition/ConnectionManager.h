#pragma once

#include "acquisition/AcquisitionSteps.h"
#include "acquisition/ConnectWorker.h"
#include "acquisition/CyclePacer.h"
#include "acquisition/DataRead.h"
#include "core/CoreEventSink.h"
#include "inverter/HidrawDirectory.h"

#include <QDateTime>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class Clock;
class CoreTimer;
class DisplayRefresher;
class EventMemo;
class LocaleFormats;
class ProtocolDriver;
class TComm;
class UserNotifier;
struct LinkState;
struct MeasurementRecord;
struct OutputRequests;
struct TDati;

// What the connection says of itself: "Connecting...", "Connected", "Error", since when the
// inverter is silent, "Test Mode", "Disconnecting..." or "---".
struct ConnectionView {
    std::string Label1 = "---";
    bool operator==(const ConnectionView&) const = default;
};

// The timers the connection starts and stops.
struct ConnectionTimers {
    CoreTimer& Timer;        // the one-second supervisor tick
    CoreTimer& Timer1;       // the measuring interval
    CoreTimer& Timer3;       // log sampling
    CoreTimer& TimerConnect; // the reconnect five seconds after the watchdog disconnected
};

// Finds the inverter (on the configured port, or by searching COM1..COM29 and then the raw HID
// devices with a known USB id that no COM name stands for), connects, starts
// the acquisition thread and the timers, disconnects, and heals the link: a port that was
// lost, an inverter that stopped answering and a connect that found no inverter are said in
// the memo and, when "AutoReConnect" allows, reconnected (the port opened again by its name).
// A connect attempt and the "Check" do their work on the port on the connect worker, so the
// core thread serves everything else meanwhile; what they find is concluded on the core thread.
// Thread ownership: the core thread. It owns the acquisition thread and the connect worker.
class ConnectionManager {
public:
    using PacerFactory = std::function<std::unique_ptr<CyclePacer>()>;

    static constexpr int kStalledTicksBeforeReconnect = 8;
    static constexpr int kReconnectAttempts = 6;
    static constexpr int kReconnectPending = -1;
    static constexpr int kReconnectsGivenUp = -99;
    static constexpr int kReconnectDelayMs = 5000;
    // After the attempts were given up, later ones follow while "AutoReConnect" is on, the
    // pause doubling from twice the reconnect delay up to this.
    static constexpr int kLongestReconnectPauseMs = 5 * 60 * 1000;
    static constexpr int kTestModeLogIntervalMs = 200;

    ConnectionManager(TComm& comm, ProtocolDriver& driver, AcquisitionSteps& steps, MeasurementRecord& record,
                      EventMemo& memo, UserNotifier& person, LinkState& link, OutputRequests& requests, AcquisitionControl& control,
                      const TDati& settings, const Clock& clock, const LocaleFormats& formats, ConnectionTimers timers,
                      DisplayRefresher& display, PacerFactory makePacer,
                      ConnectWorker::Drive workerDrive = ConnectWorker::Drive::OwnThread);
    // A connect attempt under way is taken down (its hand-offs served here).
    ~ConnectionManager();

    // "Connect"/"Disconnect": connects when not connected, disconnects otherwise. A connect
    // that fails is tried again by the reconnect timer when "AutoReConnect" is on and the
    // attempts have not been given up. "Disconnect" while a connect is under way ends the
    // attempt at its next step, and whatever it opened is closed again.
    void Connect1Click();
    // "Check": a presence check with a verdict line, after any connect attempt under way.
    void Button1Click();
    // The "Test mode" box was ticked or cleared.
    void TestClick(bool ticked);
    // Reconnect attempt, five seconds after the watchdog disconnected or a connect failed; after
    // the "FATAL" line, a later attempt, quiet unless it connects.
    void TimerConnectTimer();
    // The settings were applied (read again, or from the dialog): a link that is down though
    // a connect was asked for gets its reconnect attempts afresh, or none when "AutoReConnect"
    // is now off. A link the person took down stays down.
    void SettingsApplied();

    // The supervisor tick's watchdog step. Progress is a new valid reading, not a cycle: a
    // dead port or a silent inverter lets cycles run, each failing fast. A link without
    // readings for too long is said in the memo once and, when allowed, taken down and
    // reconnected; a lost port is said as soon as it is seen.
    void Watchdog();
    // The supervisor tick's last step: remembers the readings and the cycle count it saw.
    void NoteProgress();

    // The measuring interval: Timer1's interval and the pause between two cycles.
    void SetMeasuringInterval(int intervalMs);
    // A page request in requested-by-web mode: one more cycle.
    void WakeAcquisition();
    // At exit: a connect attempt under way is taken down, then the thread is woken, runs one
    // last cycle and ends; this returns after that.
    void ShutdownAcquisition();

    // Where the search looks for raw HID devices (a fake sysfs tree in tests).
    void SetHidrawDirectory(HidrawDirectory directory) { m_hidraw = std::move(directory); }
    [[nodiscard]] const HidrawDirectory& Hidraw() const { return m_hidraw; }
    // Told when the link is lost and when it is back; null: nobody.
    void SetEventSink(CoreEventSink* sink) { m_eventSink = sink; }

    [[nodiscard]] const ConnectionView& View() const { return m_view; }
    // A connect is under way: the link is up for the presence check, which has not answered
    // yet (in test mode: the simulated link is not started yet).
    [[nodiscard]] bool Connecting() const { return m_connecting; }
    [[nodiscard]] ReadPlot* Thread() const { return m_thread.get(); }
    [[nodiscard]] int ThreadsCreated() const { return m_threadsCreated; }

    // Watchdog state, shared with the supervisor tick. Reconnecting is allowed by the
    // "AutoReConnect" setting as it stands.
    int StallTicks = 0;
    int LastSeenLoopCount = 0;
    int LastSeenReadings = 0;
    // Stalled ticks counted; kReconnectPending while disconnected with a reconnect to come;
    // kReconnectsGivenUp after the last attempt, until readings come again (the later
    // attempts meanwhile have their own pace).
    int ReconnectState = 0;
    int ReconnectAttempts = 0;

private:
    enum class Outcome { NotFound, OpenFailed, NoInverter, Connected };
    // What an attempt takes from the settings when it starts: it works away from the core
    // thread, which owns the settings.
    struct ConnectPlan {
        bool Search = false;
        std::string ConfiguredPort; // its name in the port map
        std::vector<UsbId> HidIds;
        HidrawDirectory Hidraw;
        // The raw HID device of the last connection, to be found again under another number.
        std::optional<HidrawDevice> LastHidDevice;
    };

    // Starts a connect; `then` runs on the core thread once the attempt is concluded, also
    // after it was taken down (m_cancelAttempt). A quiet attempt sets its memo lines aside in
    // m_quietLines, for `then` to keep or drop.
    void connect(std::function<void()> then, bool quiet = false);
    // The attempt's verdict, on the core thread.
    void concludeConnect(Outcome outcome);
    void disconnect();
    // The attempt's work on the port, on the connect worker; `core` runs on the core thread
    // what belongs to it (memo lines, the person, the probe's code).
    Outcome searchPorts(const ConnectPlan& plan, const StepHandOff& core);
    // One port of the search, named `shown` in the memo; true when the inverter answered there.
    bool tryPort(const std::string& shown, const std::string& name, const StepHandOff& core);
    Outcome openConfiguredPort(const ConnectPlan& plan, const StepHandOff& core);
    // The raw HID device of the last connection when the configured port no longer reaches it
    // but it is there under another number; said in the memo.
    std::optional<HidrawDevice> movedHidDevice(const ConnectPlan& plan, const StepHandOff& core);
    // Whether a unit answers the driver's probe on the open port: the probe's code runs
    // through `core`, its exchanges on the calling thread.
    bool probe(const StepHandOff& core);
    // A port that opened without taking its line settings is used all the same; the person is told.
    void noteSetupProblem(const StepHandOff& core);
    void say(const StepHandOff& core, const std::string& line);
    // The inverter answered: the connection is noted and the old acquisition thread runs its
    // last cycle (m_retiring).
    void connected();
    // Once the old thread ended: the new one starts, with the timers.
    void startAcquisition();
    // The attempt under way (if any) is taken down and waited for.
    void takeDownAttempt();
    void failed(const std::string& line);
    // What follows a reconnect attempt by TimerConnect: its line, and the count of attempts.
    void afterReconnectAttempt();
    // A connect that failed is tried again with the reconnect rules, when they allow it.
    void retryIfFailed();
    // This tick's verdict: a new reading or not; nothing while the thread waits for a page
    // request (no cycle ran, so there was nothing to answer).
    std::optional<bool> progressThisTick();
    void reportLostPort();
    // The port's loss or the inverter's silence, whichever is said first: one event per outage.
    void declareLinkLost();
    // A connect succeeded, or the inverter answers again: the outage (if any) is over, and
    // counted as a reconnect.
    void declareLinkBack(bool byConnect);
    void followSilence(bool progress);
    // The watchdog takes the link down for a reconnect by TimerConnect.
    void takeDownForReconnect();
    // After the attempts were given up: the next later attempt, after a pause twice the last.
    void armLaterAttempt();
    void laterAttempt();
    // Readings came, or reconnecting is off: the pace of the first attempts again.
    void endLaterAttempts();
    // The last valid reading, or the connect when none came since the program started.
    [[nodiscard]] QDateTime lastAnswer() const;
    [[nodiscard]] std::string silentSinceText() const;
    void newThread();
    void setTimers(bool enabled);

    TComm& m_comm;
    ProtocolDriver& m_driver;
    AcquisitionSteps& m_steps;
    MeasurementRecord& m_record;
    EventMemo& m_memo;
    UserNotifier& m_person;
    LinkState& m_link;
    OutputRequests& m_requests;
    AcquisitionControl& m_control;
    const TDati& m_settings;
    const Clock& m_clock;
    const LocaleFormats& m_formats;
    ConnectionTimers m_timers;
    DisplayRefresher& m_display; // refreshed after every connect that succeeds
    PacerFactory m_makePacer;
    HidrawDirectory m_hidraw;
    // The raw HID device the link was connected through last (none: another kind of port).
    std::optional<HidrawDevice> m_linkHidDevice;

    ConnectionView m_view;
    bool m_connecting = false;
    std::unique_ptr<ReadPlot> m_thread;  // null only while a connect waits for m_retiring
    std::unique_ptr<ReadPlot> m_retiring; // the old thread running its last cycle at a connect
    int m_threadsCreated = 0;

    int m_silentTicks = 0;         // ticks in a row without progress
    bool m_silenceReported = false; // said in the memo; ends with the next reading
    bool m_lossReported = false;   // the lost port was said in the memo
    QDateTime m_connectedAt;       // the presence check answered: the answer before any reading
    bool m_linkLost = false;       // ConnectionLost was reported and nothing brought the link back yet
    bool m_linkWanted = false;     // connected or to be reconnected: a connect was asked for
                                   // and the person has not disconnected since
    int m_laterPauseMs = 0;        // the pause before the next later attempt; 0: none given up
    int m_givenUpStalls = 0;       // counted ticks on a port lost while given up and connected
    CoreEventSink* m_eventSink = nullptr;
    // Set when the link is taken down while an attempt is under way; the worker reads it
    // between ports, the verdict closes what the attempt opened. Cleared by the next connect.
    std::atomic<bool> m_cancelAttempt{false};
    std::vector<std::string> m_quietLines; // a quiet attempt's memo lines, stamped, set aside
    StepFailureReport m_reportStepFailure;  // a memo line, posted from whichever thread failed
    ConnectWorker m_worker; // last: ends first, while everything its jobs use is still there
};

} // namespace quorvane
