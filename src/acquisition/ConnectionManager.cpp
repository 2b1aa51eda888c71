#include "acquisition/ConnectionManager.h"

#include "inverter/MeasurementRecord.h"
#include "inverter/OutputRequests.h"
#include "config/Settings.h"
#include "core/Clock.h"
#include "core/CoreTimer.h"
#include "core/DisplayRefresher.h"
#include "core/EventMemo.h"
#include "core/LocaleFormats.h"
#include "core/UserNotifier.h"
#include "inverter/LinkState.h"
#include "inverter/PortMap.h"
#include "inverter/ProtocolDriver.h"
#include "inverter/TcpEndpoint.h"
#include "inverter/Wincom.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

namespace quorvane {

namespace {

// A port mapped to a udev link ("/dev/inverter-hid") and the hidraw device it points to are
// one device, tried once.
std::string resolvedPath(const std::string& device)
{
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(device, error);
    return error ? device : resolved.string();
}

// The memo lines added while it lives are set aside into `aside`: a quiet attempt's lines,
// kept only when it connects. Lines from elsewhere never fall into it: it lives for one
// piece of the attempt's work on the core thread.
class LinesSetAside {
public:
    LinesSetAside(EventMemo& memo, std::vector<std::string>& aside) : m_memo(memo), m_aside(aside) { m_memo.HoldLines(); }
    ~LinesSetAside()
    {
        for (auto& line : m_memo.TakeHeldLines())
            m_aside.push_back(std::move(line));
    }
    LinesSetAside(const LinesSetAside&) = delete;
    LinesSetAside& operator=(const LinesSetAside&) = delete;

private:
    EventMemo& m_memo;
    std::vector<std::string>& m_aside;
};

} // namespace

ConnectionManager::ConnectionManager(TComm& comm, ProtocolDriver& driver, AcquisitionSteps& steps,
                                     MeasurementRecord& record, EventMemo& memo, UserNotifier& person, LinkState& link,
                                     OutputRequests& requests, AcquisitionControl& control, const TDati& settings,
                                     const Clock& clock, const LocaleFormats& formats, ConnectionTimers timers,
                                     DisplayRefresher& display, PacerFactory makePacer,
                                     ConnectWorker::Drive workerDrive)
    : m_comm(comm)
    , m_driver(driver)
    , m_steps(steps)
    , m_record(record)
    , m_memo(memo)
    , m_person(person)
    , m_link(link)
    , m_requests(requests)
    , m_control(control)
    , m_settings(settings)
    , m_clock(clock)
    , m_formats(formats)
    , m_timers(timers)
    , m_display(display)
    , m_makePacer(makePacer ? std::move(makePacer) : PacerFactory([] { return std::make_unique<RealTimePacer>(); }))
    , m_reportStepFailure([&memo](const std::string& what) { memo.PostEventLine("Connection step failed: " + what + "."); })
    , m_worker(workerDrive)
{
    m_timers.TimerConnect.SetInterval(kReconnectDelayMs);
    m_timers.TimerConnect.SetHandler([this] { TimerConnectTimer(); });
    m_worker.SetFailureReport(m_reportStepFailure);
    newThread(); // created suspended, held until the first connect
}

ConnectionManager::~ConnectionManager()
{
    takeDownAttempt();
}

void ConnectionManager::newThread()
{
    m_thread = std::make_unique<ReadPlot>(m_steps, m_requests, m_control, m_makePacer());
    m_thread->SetFailureReport([&memo = m_memo](const std::string& what) {
        memo.PostEventLine("Acquisition step failed: " + what + ".");
    });
    ++m_threadsCreated;
}

void ConnectionManager::setTimers(bool enabled)
{
    m_timers.Timer.SetEnabled(enabled);
    m_timers.Timer1.SetEnabled(enabled);
    if (!enabled)
        m_timers.Timer3.SetEnabled(false); // Timer1's first tick starts it
}

void ConnectionManager::Connect1Click()
{
    m_control.HoldAcquisition = false;
    if (m_link.LinkConnected) {
        m_silenceReported = false; // the person took the link down: nothing to follow any more
        m_linkWanted = false;
        endLaterAttempts();
        if (m_connecting) {
            // The attempt ends at its next step; its verdict takes the link down.
            m_cancelAttempt = true;
            m_view.Label1 = "Disconnecting...";
            return;
        }
        disconnect();
    } else {
        m_linkWanted = true;
        connect([this] {
            if (!m_cancelAttempt)
                retryIfFailed();
        });
    }
}

void ConnectionManager::retryIfFailed()
{
    if (m_link.LinkConnected || !m_settings.AutoReConnect || ReconnectState == kReconnectsGivenUp)
        return;
    ReconnectState = kReconnectPending;
    m_timers.TimerConnect.SetEnabled(true);
}

void ConnectionManager::connect(std::function<void()> then, bool quiet)
{
    // Connected from the start of the attempt, so that the presence check may send.
    m_connecting = true;
    m_cancelAttempt = false;
    m_view.Label1 = "Connecting...";
    m_link.LinkConnected = true;

    if (m_link.Test) {
        setTimers(true);
        m_record.PollTime = m_clock.now();
        m_thread->Resume();
        m_display.RefreshDisplay();
        m_connecting = false;
        m_view.Label1 = "Test Mode";
        m_memo.AddEventLine("Connected in Test Mode.");
        declareLinkBack(true);
        then();
        return;
    }

    m_comm.SetPortMap(PortMap(m_settings.Ports));
    ConnectPlan plan{.Search = m_settings.AutoSearch,
                     .ConfiguredPort = PortMap::PortName(m_settings.ComPortIndex),
                     .HidIds = SearchedUsbIds(m_settings.HidIds),
                     .Hidraw = m_hidraw,
                     .LastHidDevice = m_linkHidDevice};
    m_worker.Post([this, plan = std::move(plan), then = std::move(then), quiet](const StepHandOff& core) {
        // Runs one of the attempt's own pieces, on the core thread: a quiet attempt's lines are
        // set aside.
        const auto asOwn = [this, quiet](const std::function<void()>& piece) {
            std::optional<LinesSetAside> aside;
            if (quiet)
                aside.emplace(m_memo, m_quietLines);
            piece();
        };
        const StepHandOff own = [&](const std::function<void()>& piece) { core([&] { asOwn(piece); }); };
        const Outcome outcome = plan.Search ? searchPorts(plan, own) : openConfiguredPort(plan, own);
        // A raw HID device is known by its USB id and serial number from now on.
        std::optional<HidrawDevice> hidDevice;
        if (outcome == Outcome::Connected)
            hidDevice = plan.Hidraw.At(m_comm.DevicePath());
        // The verdict and what follows it in one piece: nothing on the core thread comes between.
        ReadPlot* retiring = nullptr;
        core([&] {
            if (outcome == Outcome::Connected)
                m_linkHidDevice = std::move(hidDevice);
            asOwn([&] { concludeConnect(outcome); });
            retiring = m_retiring.get();
            if (retiring == nullptr)
                then();
            else if (quiet)
                m_memo.AppendHeldLines(std::exchange(m_quietLines, {})); // it connected: they are kept, in their place
        });
        if (retiring == nullptr)
            return;
        // Connected: the old acquisition thread runs its last cycle, its steps served by the
        // core thread as usual; the new thread starts once it has ended.
        if (m_worker.OnOwnThread())
            retiring->WaitUntilFinished();
        else
            retiring->WaitFor();
        core([&] {
            asOwn([&] { startAcquisition(); });
            then();
        });
    });
}

void ConnectionManager::concludeConnect(Outcome outcome)
{
    if (m_cancelAttempt) {
        // Taken down while it was being made: whatever the attempt opened is closed again.
        m_connecting = false;
        disconnect();
        return;
    }
    switch (outcome) {
    case Outcome::NotFound:
        failed("Port not found in system.");
        break;
    case Outcome::OpenFailed:
        failed("Port " + m_settings.ComPort + " NOT found");
        break;
    case Outcome::NoInverter:
        m_memo.AddEventLine("Communication port " + m_settings.ComPort
                            + " exists, but Inverter NOT found. Try another port.");
        m_comm.Close();
        failed({});
        break;
    case Outcome::Connected:
        connected();
        break;
    }
}

ConnectionManager::Outcome ConnectionManager::searchPorts(const ConnectPlan& plan, const StepHandOff& core)
{
    std::set<std::string> tried; // device files, links resolved
    for (int number = 1; number <= PortMap::kLastPort && !m_cancelAttempt; ++number) {
        const std::string name = PortMap::PortName(number);
        tried.insert(resolvedPath(m_comm.Ports().DevicePath(name)));
        // Messages name the port without the device prefix.
        if (tryPort("COM" + std::to_string(number), name, core))
            return Outcome::Connected;
    }
    // A raw HID device has no COM number of its own (numbers keep their meaning in the settings
    // however devices come and go): one that no COM name above stands for is named by its
    // device file, in the same lines.
    for (const HidrawDevice& device : plan.Hidraw.WithIds(plan.HidIds)) {
        if (m_cancelAttempt)
            break;
        if (tried.insert(resolvedPath(device.DevicePath)).second && tryPort(device.DevicePath, device.DevicePath, core))
            return Outcome::Connected;
    }
    return Outcome::NotFound;
}

void ConnectionManager::noteSetupProblem(const StepHandOff& core)
{
    const LineSetupProblem problem = m_comm.SetupProblem();
    if (problem == LineSetupProblem::None)
        return;
    core([&] {
        m_person.showMessage(problem == LineSetupProblem::ReadSettings ? "Errore BuildCommDCB" : "Errore setcommstate");
    });
}

void ConnectionManager::say(const StepHandOff& core, const std::string& line)
{
    core([&] { m_memo.AddEventLine(line); });
}

bool ConnectionManager::probe(const StepHandOff& core)
{
    LineTask<bool> task;
    bool made = false;
    DriveTask(
        [&] {
            task = m_driver.Probe();
            made = true;
            return task.Start();
        },
        [&](LineExchange outcome) { return task.Resume(std::move(outcome)); }, core,
        [this](const LineRequest& request) { return m_driver.Execute(request); }, m_reportStepFailure);
    bool found = false;
    core([&] {
        if (made && task.Done())
            found = task.Result();
        task = LineTask<bool>(); // the task's frame goes where its code ran
    });
    return found;
}

bool ConnectionManager::tryPort(const std::string& shown, const std::string& name, const StepHandOff& core)
{
    say(core, "Trying port " + shown + "...");
    if (!m_comm.PortExists(name)) {
        say(core, "Port " + shown + " Not Found.");
        return false;
    }
    const LinkStatus opened = m_comm.Open(name);
    noteSetupProblem(core);
    if (opened != LinkStatus::Done) {
        say(core, "Port " + shown + " Busy.");
        return false;
    }
    m_comm.Purge();
    if (probe(core))
        return true;
    say(core, "Port " + shown + " Found but Inverter not connected.");
    m_comm.Close();
    return false;
}

std::optional<HidrawDevice> ConnectionManager::movedHidDevice(const ConnectPlan& plan, const StepHandOff& core)
{
    if (!plan.LastHidDevice)
        return std::nullopt;
    // Only the port that reached that device is followed: a port mapped elsewhere since is not.
    const std::string configured = resolvedPath(m_comm.Ports().DevicePath(plan.ConfiguredPort));
    const HidrawDevice& last = *plan.LastHidDevice;
    if (configured != resolvedPath(last.DevicePath))
        return std::nullopt;
    const auto there = plan.Hidraw.At(configured);
    if (there && there->Id == last.Id && there->Serial == last.Serial)
        return std::nullopt; // still where it was
    auto found = plan.Hidraw.FindAgain(last);
    if (!found || resolvedPath(found->DevicePath) == configured)
        return std::nullopt;
    const std::string serial = last.Serial.empty() ? std::string() : " (serial " + last.Serial + ")";
    say(core, "USB-HID inverter " + UsbIdText(last.Id) + serial + " found again as " + found->DevicePath + " (it was "
                  + last.DevicePath + ").");
    return found;
}

ConnectionManager::Outcome ConnectionManager::openConfiguredPort(const ConnectPlan& plan, const StepHandOff& core)
{
    // A bridge's address from the settings file that cannot be right is said as such.
    const std::string device = m_comm.Ports().DevicePath(plan.ConfiguredPort);
    if (const TcpEndpointReading address = ReadTcpEndpoint(device); IsTcpEntry(device) && !address.Endpoint) {
        core([&] { // the settings are the core thread's
            m_memo.AddEventLine("Port " + m_settings.ComPort + ": \"" + device + "\" is no network bridge address ("
                                + address.Problem + "); write tcp://HOST:PORT.");
        });
    }
    // A USB-HID inverter that came back under another number is opened where it is now.
    const auto moved = movedHidDevice(plan, core);
    const LinkStatus opened = m_comm.Open(moved ? moved->DevicePath : plan.ConfiguredPort);
    noteSetupProblem(core);
    if (opened != LinkStatus::Done)
        return Outcome::OpenFailed;
    m_comm.Purge();
    return probe(core) ? Outcome::Connected : Outcome::NoInverter;
}

void ConnectionManager::failed(const std::string& line)
{
    m_connecting = false;
    // While a silence goes on, the window keeps showing since when.
    m_view.Label1 = m_silenceReported ? silentSinceText() : "Error";
    if (!line.empty())
        m_memo.AddEventLine(line);
    m_link.LinkConnected = false;
}

void ConnectionManager::connected()
{
    // The port as opened: on this system, its device file.
    m_memo.AddEventLine("Connected to " + m_comm.DevicePath() + " port and Inverter.");
    m_record.Unit.Link = m_comm.DevicePath();
    m_record.PollTime = m_clock.now();
    m_connectedAt = m_record.PollTime;
    m_silentTicks = 0;
    // A reconnect that was still to come is not needed any more.
    m_timers.TimerConnect.SetEnabled(false);
    if (ReconnectState == kReconnectPending)
        ReconnectState = 0;
    // The old thread's last cycle already runs on this connection: it is the first. It
    // completes that cycle and ends; startAcquisition follows.
    m_steps.LinkOpened();
    m_thread->Resume();
    m_thread->Terminate();
    m_retiring = std::move(m_thread);
}

void ConnectionManager::startAcquisition()
{
    m_retiring.reset();
    newThread();
    m_connecting = false;
    if (m_cancelAttempt) {
        disconnect(); // taken down while the old thread ran its last cycle
        return;
    }
    m_view.Label1 = "Connected";
    setTimers(true);
    m_requests.StatusRequest = true; // the first cycle reads the priority in force
    m_thread->Resume();
    m_display.RefreshDisplay();
    declareLinkBack(true);
}

void ConnectionManager::takeDownAttempt()
{
    if (m_connecting)
        m_cancelAttempt = true;
    // A connect that waits for the old thread's last cycle: its steps are served here, as the
    // worker waits for that thread and this thread for the worker.
    if (m_retiring)
        m_retiring->WaitFor();
    m_worker.WaitFor();
}

void ConnectionManager::disconnect()
{
    m_view.Label1 = "Disconnecting...";
    m_control.HoldAcquisition = true; // the thread finishes its cycle and its pause, then waits
    setTimers(false);
    m_link.LinkConnected = false;
    if (m_link.Test) {
        m_view.Label1 = "Test Mode";
        m_memo.AddEventLine("Disconnected in Test Mode.");
        return;
    }
    m_comm.Close();
    m_view.Label1 = "---";
}

void ConnectionManager::Button1Click()
{
    if (m_link.Test) {
        m_memo.AddEventLine("Dummy connection test OK.");
        return;
    }
    m_worker.Post([this](const StepHandOff& core) {
        if (!probe(core))
            core([this] { m_memo.AddEventLine("Inverter NOT connected on port " + m_settings.ComPort); });
    });
}

void ConnectionManager::TestClick(bool ticked)
{
    m_link.Test = ticked;
    if (ticked) {
        // Stays until the settings are applied again, also after leaving test mode.
        m_timers.Timer3.SetInterval(kTestModeLogIntervalMs);
        m_memo.AddEventLine("Entering in TEST mode.");
    } else {
        m_memo.AddEventLine("Leaving TEST mode.");
    }
}

std::optional<bool> ConnectionManager::progressThisTick()
{
    if (m_record.ValidReadings != LastSeenReadings) {
        StallTicks = 0;
        return true;
    }
    const bool lost = m_comm.State() == TComm::PortState::Lost;
    const bool cycleRan = m_thread && m_thread->LoopCount() != LastSeenLoopCount;
    if (m_control.ReqByWeb && !cycleRan && !lost)
        return std::nullopt;
    if (lost)
        return false; // a lost port does not come back by itself: no allowance
    const int seconds = m_timers.Timer1.Interval() / 1000;
    if (seconds <= 1)
        return false;
    ++StallTicks;
    // Slow intervals get two intervals' worth of ticks before a tick counts.
    return 2 * seconds > StallTicks;
}

void ConnectionManager::reportLostPort()
{
    if (m_comm.State() != TComm::PortState::Lost) {
        m_lossReported = false;
        return;
    }
    if (m_lossReported)
        return;
    m_lossReported = true;
    m_memo.AddEventLine("Connection to " + m_comm.DevicePath() + " lost: the device hung up or went away.");
    declareLinkLost();
}

void ConnectionManager::declareLinkLost()
{
    if (m_linkLost)
        return;
    m_linkLost = true;
    if (m_eventSink != nullptr)
        m_eventSink->Report(CoreEventKind::ConnectionLost);
}

void ConnectionManager::declareLinkBack(bool byConnect)
{
    // Readings again after a reconnect: the connect already said the link is back.
    if (!byConnect && !m_linkLost)
        return;
    if (std::exchange(m_linkLost, false))
        ++m_record.Polls.Reconnects;
    if (m_eventSink != nullptr)
        m_eventSink->Report(CoreEventKind::Connected);
}

QDateTime ConnectionManager::lastAnswer() const
{
    return m_record.LastValidReading.isValid() ? m_record.LastValidReading : m_connectedAt;
}

std::string ConnectionManager::silentSinceText() const
{
    const QDateTime since = lastAnswer();
    return "Silent since "
           + (since.date() == m_clock.now().date() ? m_formats.longTime(since.time()) : m_formats.dateTime(since));
}

void ConnectionManager::followSilence(bool progress)
{
    if (progress) {
        m_silentTicks = 0;
        if (m_silenceReported) {
            m_silenceReported = false;
            m_memo.AddEventLine("Inverter answering again.");
            declareLinkBack(false);
            if (m_link.LinkConnected)
                m_view.Label1 = m_link.Test ? "Test Mode" : "Connected";
        }
        return;
    }
    // Said once per silence, at the watchdog's limit, whether or not a reconnect follows.
    if (!m_silenceReported && ++m_silentTicks >= kStalledTicksBeforeReconnect) {
        m_silenceReported = true;
        m_memo.AddEventLine("Inverter stopped answering: no valid reading since " + m_formats.dateTime(lastAnswer())
                            + ".");
        declareLinkLost();
    }
    if (m_silenceReported)
        m_view.Label1 = silentSinceText();
}

void ConnectionManager::Watchdog()
{
    reportLostPort();
    const std::optional<bool> progress = progressThisTick();
    if (!progress)
        return; // waiting for a page request is no silence
    followSilence(*progress);

    if (m_settings.AutoReConnect && !*progress) {
        // A reconnect already pending waits for its timer. Given up, a link that is still open
        // is polled on (a reading ends the outage); a port lost meanwhile never answers again
        // and is let go for the later attempts.
        if (ReconnectState >= 0 && ++ReconnectState == kStalledTicksBeforeReconnect) {
            ReconnectState = kReconnectPending;
            takeDownForReconnect();
        } else if (ReconnectState == kReconnectsGivenUp && m_comm.State() == TComm::PortState::Lost
                   && ++m_givenUpStalls == kStalledTicksBeforeReconnect) {
            m_givenUpStalls = 0;
            armLaterAttempt();
            takeDownForReconnect();
        }
    } else {
        ReconnectState = 0;
        ReconnectAttempts = 0;
        m_givenUpStalls = 0;
        endLaterAttempts();
    }
}

void ConnectionManager::takeDownForReconnect()
{
    disconnect();
    m_view.Label1 = silentSinceText();
    m_timers.TimerConnect.SetEnabled(true);
}

void ConnectionManager::NoteProgress()
{
    LastSeenReadings = m_record.ValidReadings;
    if (m_thread)
        LastSeenLoopCount = m_thread->LoopCount();
}

void ConnectionManager::TimerConnectTimer()
{
    m_timers.TimerConnect.SetEnabled(false);
    m_control.HoldAcquisition = false;
    if (m_laterPauseMs > 0) {
        laterAttempt();
        return;
    }
    if (m_link.LinkConnected) {
        afterReconnectAttempt();
        return;
    }
    connect([this] { // with a search when that is configured
        if (!m_cancelAttempt)
            afterReconnectAttempt();
    });
}

void ConnectionManager::afterReconnectAttempt()
{
    m_memo.AddEventLine("AutoReconnect executed.");
    ReconnectState = 0;
    if (++ReconnectAttempts >= kReconnectAttempts) {
        ReconnectState = kReconnectsGivenUp;
        m_memo.AddEventLine("FATAL: maximum number of reconnect attempt has been made. Check cable and Inverter.");
        // A unit that reboots or takes a firmware update is away longer than the attempts
        // last: an unattended program keeps looking for it.
        if (!m_link.LinkConnected && m_settings.AutoReConnect)
            armLaterAttempt();
        return;
    }
    retryIfFailed();
}

void ConnectionManager::armLaterAttempt()
{
    if (m_laterPauseMs == 0)
        m_memo.AddEventLine("AutoReconnect goes on quietly, with pauses growing up to 5 minutes, until the inverter "
                            "answers.");
    m_laterPauseMs = std::min(2 * std::max(m_laterPauseMs, kReconnectDelayMs), kLongestReconnectPauseMs);
    m_timers.TimerConnect.SetInterval(m_laterPauseMs);
    m_timers.TimerConnect.SetEnabled(true);
}

void ConnectionManager::laterAttempt()
{
    if (!m_settings.AutoReConnect) {
        endLaterAttempts();
        return;
    }
    if (m_link.LinkConnected)
        return; // connected meanwhile (in test mode): the watchdog follows that link
    // Hours of failed attempts would bury the memo: only the one that connects is told.
    connect(
        [this] {
            std::vector<std::string> lines = std::exchange(m_quietLines, {});
            if (m_cancelAttempt)
                return;
            if (!m_link.LinkConnected) {
                armLaterAttempt();
                return;
            }
            m_memo.AppendHeldLines(std::move(lines));
            m_givenUpStalls = 0;
            m_memo.AddEventLine("Inverter connected again after the reconnect attempts had been given up.");
        },
        true);
}

void ConnectionManager::endLaterAttempts()
{
    if (m_laterPauseMs == 0)
        return;
    m_laterPauseMs = 0;
    m_timers.TimerConnect.SetEnabled(false);
    m_timers.TimerConnect.SetInterval(kReconnectDelayMs);
}

void ConnectionManager::SettingsApplied()
{
    if (m_link.LinkConnected || !m_linkWanted)
        return;
    endLaterAttempts();
    ReconnectAttempts = 0;
    if (!m_settings.AutoReConnect) {
        m_timers.TimerConnect.SetEnabled(false);
        ReconnectState = 0;
        return;
    }
    // As after the watchdog's disconnect: the first of the attempts five seconds from now.
    ReconnectState = kReconnectPending;
    m_timers.TimerConnect.SetEnabled(true);
}

void ConnectionManager::SetMeasuringInterval(int intervalMs)
{
    m_timers.Timer1.SetInterval(intervalMs);
    m_control.IntervalMs = intervalMs;
}

void ConnectionManager::WakeAcquisition()
{
    if (m_thread)
        m_thread->Resume();
}

void ConnectionManager::ShutdownAcquisition()
{
    takeDownAttempt();
    m_control.HoldAcquisition = false;
    SetMeasuringInterval(1000);
    if (!m_thread)
        return;
    m_thread->Resume();
    m_thread->Terminate();
    if (m_thread->WaitFor() == ReadPlot::kReturnValue)
        m_thread.reset();
}

} // namespace quorvane
