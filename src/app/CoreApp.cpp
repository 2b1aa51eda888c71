#include "app/CoreApp.h"

#include "app/CoreCommandQueue.h"
#include "app/CoreParts.h"

#include "core/Clock.h"
#include "core/ThreadHandover.h"
#include "core/UserNotifier.h"
#include "inverter/FamilyFindingDriver.h"
#include "inverter/pi18/CaretDriver.h"
#include "inverter/pi30/Pi30Driver.h"
#include "monitor/DisplayRefresh.h"
#include "web/WebForms.h"

#include <charconv>
#include <exception>
#include <optional>
#include <utility>

namespace quorvane {

// The commands of the core's own web front end: queued to the core, which lives on this
// thread, behind the work queued before them; dropped with the core.
class CoreApp::OwnCommands final : public CoreCommandQueue {
public:
    explicit OwnCommands(CoreApp& core) : m_core(core) {}

    void Post(std::function<void(CoreApp&)> action) override
    {
        AnnounceHandover();
        QMetaObject::invokeMethod(
            &m_core, [this, action = std::move(action)] { m_core.RunCommand(action); }, Qt::QueuedConnection);
    }

private:
    CoreApp& m_core;
};

namespace {

// The log sampling interval of an "UpdateLog" choice; nothing for a choice out of range.
std::optional<int> logIntervalMs(int updateLog)
{
    // 5 and 15 minutes are 350 000 and 950 000 ms, as they always were.
    static constexpr std::array<int, 8> kIntervals = {60000, 120000, 350000, 600000, 950000, 1200000, 1800000, 3600000};
    if (updateLog < 0 || updateLog >= static_cast<int>(kIntervals.size()))
        return std::nullopt;
    return kIntervals[static_cast<size_t>(updateLog)];
}

std::optional<long> wholeNumber(const std::string& text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A whole number that is no port (negative, above 65535) fails to start like a busy port.
HttpServer::StartError startOn(HttpServer& server, long port)
{
    return port >= 0 && port <= 65535 ? server.Start(static_cast<std::uint16_t>(port)) : HttpServer::StartError::Other;
}

std::unique_ptr<ProtocolDriver> makeDriver(const CoreApp::Options& options, const DriverParts& parts)
{
    if (options.MakeDriver)
        return options.MakeDriver(parts);
    return std::make_unique<FamilyFindingDriver>(parts, std::make_unique<Pi30Driver>(parts),
                                                 std::make_unique<CaretDriver>(parts));
}

// In a parallel system a setting reaches the unit on the cable only, and units whose settings
// differ report a fault: what to tell the person before it is sent. None for a single unit.
std::optional<std::string> otherUnitsKeepTheirSetting(const std::vector<ParallelUnitState>& units,
                                                      const std::string& cableSerial)
{
    std::string others;
    for (const ParallelUnitState& unit : units) {
        if (unit.Reading.SerialNumber == cableSerial)
            continue;
        others += (others.empty() ? "" : ", ") + unit.Reading.SerialNumber;
    }
    if (others.empty())
        return std::nullopt;
    return "In this parallel system only the unit on the cable (serial number " + cableSerial
           + ") receives it; the other units (serial numbers " + others
           + ") keep their own, and units whose settings differ report a fault: set each of them the same way.";
}

// What to tell the person of a setting that goes to every unit of a parallel system.
std::string sentToEachUnit(const std::vector<ParallelUnitState>& units)
{
    std::string serials;
    for (std::size_t i = 0; i < units.size(); ++i)
        serials += (i == 0 ? "" : i + 1 == units.size() ? " and " : ", ") + units[i].Reading.SerialNumber;
    return "In this parallel system it is sent to each of its " + std::to_string(units.size())
           + " units (serial numbers " + serials + ") and read back from each.";
}

} // namespace

CoreApp::CoreApp(Options options, const Clock& clock, SerialOpener& opener, UserNotifier& person, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(clock)
    , m_person(person)
    , m_formats(m_options.LocaleName)
    , m_live(clock.now().date())
    , m_memo(clock, m_formats)
    , m_notices(person, m_memo)
    , m_comm(opener)
    , m_driver(makeDriver(m_options, DriverParts{m_comm, m_record, m_memo, m_link, clock}))
    , m_steps(*m_driver, m_computed, m_record, m_requests, m_link, clock, m_formats)
    , m_timer(m_options.Timers, 1000)
    , m_timer1(m_options.Timers, 1000)
    , m_timer3(m_options.Timers, 1000)
    , m_timerConnect(m_options.Timers, ConnectionManager::kReconnectDelayMs)
    , m_connection(m_comm, *m_driver, m_steps, m_record, m_memo, m_notices, m_link, m_requests, m_control, m_live, clock,
                   m_formats, ConnectionTimers{m_timer, m_timer1, m_timer3, m_timerConnect}, *this, m_options.MakePacer,
                   m_options.ConnectDrive)
    , m_logs(m_options.LogBase, m_live, m_computed, m_memo, m_formats, m_notices)
    , m_mail(m_live, m_memo, clock, m_options.MailRoutes)
    , m_outbox(m_options.Outbox != nullptr ? *m_options.Outbox : static_cast<MailOutbox&>(m_mail))
    , m_events(m_record, m_live, m_memo, m_outbox, m_pages)
    , m_warnings(m_live, m_record, m_memo, m_outbox, clock, m_formats)
    , m_chargerSettings(*m_driver, m_record, m_memo, m_requests)
    , m_rules(clock, m_memo, m_requests, m_chargerSettings)
    , m_description(*m_driver, m_record)
    , m_energyCounters(*m_driver, m_record, clock)
    , m_parallelEvents(m_live, m_memo, m_outbox, clock, m_formats)
    , m_unitEnergy(m_options.LogBase, m_memo)
    , m_parallel(*m_driver, m_parallelEvents, m_unitEnergy, clock)
    , m_unitLog(m_options.LogBase, m_memo)
    , m_dayChange(m_live, m_logs, m_computed, m_display, m_memo, m_record, m_outbox, m_formats)
    , m_progress(clock, m_logs, m_memo)
    , m_supervisor(clock, m_formats, m_live, m_requests, m_connection, m_memo, m_dayChange, m_events, m_progress,
                   *this)
    , m_sampler(clock, m_formats, m_live, m_display, m_logs, m_progress, m_timer1, m_timer3,
                m_supervisor.DayReference(), *this)
    , m_ownCommands(std::make_unique<OwnCommands>(*this))
    , m_dispatcher(*m_ownCommands, m_pages, clock, m_formats, this)
    , m_server([this](const HttpRequest& request, HttpRespond respond) { m_dispatcher.Handle(request, std::move(respond)); },
               m_options.HttpThreads)
{
    // The settings, with the log interval set as soon as its choice is known. A settings file
    // that is there but cannot be read stops the start here: running on defaults would move
    // the web port and drop the password without a word.
    SettingsFileRead read = ReadSettingsFile(m_options.SettingsPath, m_formats, clock.now().date());
    if (read.State == SettingsFileState::Unreadable) {
        m_startProblem = std::move(read.Problem);
        return;
    }
    m_live = std::move(read.Settings);
    ApplyLogInterval();
    m_unitEnergy.Load();

    m_connection.SetHidrawDirectory(HidrawDirectory(m_options.SysfsRoot));
    m_dispatcher.SetLogBase(m_options.LogBase);
    m_connection.SetEventSink(this);
    m_events.SetEventSink(this);
    m_dayChange.SetEventSink(this);
    m_warnings.SetEventSink(this);
    m_parallelEvents.SetEventSink(this);
    m_rules.SetEventSink(this);
    m_steps.SetWarningWatch(&m_warnings);
    m_steps.SetChargerSettings(&m_chargerSettings);
    m_steps.SetDescriptionReader(&m_description);
    m_steps.SetEnergyCounterReader(&m_energyCounters);
    m_steps.SetParallelWatch(&m_parallel);
    m_chargerSettings.SetParallelWatch(&m_parallel);
    // A parallel system's units get a day log each, a row with every sampled row.
    m_sampler.RowSampled = [this](const QDate& day, const QDateTime& time) {
        m_unitLog.AppendRows(day, time, m_parallel.Units(), m_link.LinkConnected && m_record.ValuesValid);
        m_unitEnergy.Save();
    };
    m_timer.SetHandler([this] {
        m_supervisor.TimerTimer();
        if (m_rules.InForce())
            m_rules.Judge(State()); // a window may open or close on any second
    });
    m_timer1.SetHandler([this] { m_sampler.Timer1Timer(); });
    m_timer3.SetHandler([this] { m_sampler.Timer3Timer(); });

    connect(this, &CoreApp::stateChanged, this, &CoreApp::PublishSnapshot, Qt::QueuedConnection);
    // A reading reaches the front ends (a broker among them) the moment its cycle step ends.
    m_steps.ReadingDone = [this] {
        if (m_rules.InForce())
            m_rules.Judge(State());
        PublishSnapshot();
    };
    connect(&m_mail, &MailSender::progressChanged, this, &CoreApp::PublishSnapshot, Qt::QueuedConnection);
    // The memo and the log lists reach the front ends through the core's own signals.
    connect(&m_memo, &EventMemo::linesAppended, this, &CoreApp::memoLinesAppended);
    connect(&m_memo, &EventMemo::lineRemoved, this, &CoreApp::memoLineRemoved);
    connect(&m_memo, &EventMemo::reset, this, &CoreApp::memoReset);
    const std::array<std::pair<LogList*, LogListKind>, 3> lists = {{{&m_logs.BasicList(), LogListKind::Variables},
                                                                   {&m_logs.ComputedList(), LogListKind::Computed},
                                                                   {&m_logs.EnergyList(), LogListKind::Energy}}};
    for (const auto& [list, kind] : lists) {
        connect(list, &LogList::rowsAppended, this,
                [this, kind](qsizetype first, const QStringList& rows) { emit logRowsAppended(kind, first, rows); });
        connect(list, &LogList::reset, this, [this, kind](const QStringList& rows) { emit logReset(kind, rows); });
        connect(list, &LogList::labelsChanged, this,
                [this, kind](const QString& caption, const QString& linesText, const QStringList& columns) {
                    emit logLabelsChanged(kind, caption, linesText, columns);
                });
    }
    if (m_options.Timers == CoreTimer::Drive::EventLoop) {
        m_publishTimer.setInterval(250);
        connect(&m_publishTimer, &QTimer::timeout, this, &CoreApp::PublishSnapshot);
        m_publishTimer.start();
        // The core thread's heartbeat, connected or not: a watchdog fed by it sees a core
        // thread that no longer turns (a read that never ends) whatever the link's state.
        m_heartbeat.setInterval(1000);
        connect(&m_heartbeat, &QTimer::timeout, this, &CoreApp::ticked);
        m_heartbeat.start();
    }

    // Today's names, the totals, today's event log, the day's lists.
    const QDate today = clock.now().date();
    ShowRestoredEnergies(m_logs.StartUp(today), m_computed, m_display);
    m_labels.GroupBox2 = m_logs.ComputedHeading();
    m_pages.SetComputedHeading(m_logs.ComputedHeading());
    ApplySettings();
    m_dispatcher.PublishState(State()); // what the status answers show until the first change
}

CoreApp::~CoreApp()
{
    m_server.Stop();
}

CoreParts CoreApp::ForTests()
{
    return CoreParts(*this);
}

void CoreApp::ToggleConnection()
{
    m_connection.Connect1Click();
}

void CoreApp::CheckConnection()
{
    m_connection.Button1Click();
}

void CoreApp::RequestStatus(const UnitIdentity& unit)
{
    if (const auto why = MisaddressedBecause(unit, m_record.Unit)) {
        m_memo.AddEventLine("Status not read: " + *why + ".");
        return;
    }
    m_requests.RequestStatus();
}

void CoreApp::ClearMemo()
{
    m_memo.ClearAfterConfirmation(m_person);
}

void CoreApp::SetShowAllErrors(bool show)
{
    m_link.ShowAllErrors = show;
}

void CoreApp::SendTestMail()
{
    m_mail.SendTestMail(m_logs.Tree().ComputedLogPath());
}

void CoreApp::NoteEvent(const std::string& line)
{
    m_memo.AddEventLine(line);
}

std::vector<HidrawDevice> CoreApp::HidDevices() const
{
    return m_connection.Hidraw().List();
}

std::vector<StableSerialName> CoreApp::SerialDevices() const
{
    return ListStableSerialNames();
}

void CoreApp::Begin()
{
    m_memo.Republish();
    m_logs.BasicList().Republish();
    m_logs.ComputedList().Republish();
    m_logs.EnergyList().Republish();
    emit snapshotChanged(Snapshot());
    emit stateUpdated(State());
    emit mqttSettingsApplied(m_live.Mqtt);
    if (!std::exchange(m_begun, true)) {
        // The automatic connection of the first showing. A connect that succeeds refreshes
        // the display itself; a failed one leaves it as it is.
        m_firstMeasurementAwaited = m_live.AutoConnect;
        if (m_live.AutoConnect && !m_link.LinkConnected)
            m_connection.Connect1Click();
    }
    emit begun(LivePagePort());
}

void CoreApp::FirstMeasurementTaken()
{
    emit firstMeasurement(std::exchange(m_firstMeasurementAwaited, false));
}

void CoreApp::ReloadSettings()
{
    // A file that is not (or no longer) a settings file is refused: the settings in force stay,
    // rather than the defaults taking the password and the web port.
    SettingsFileRead read = ReadSettingsFile(m_options.SettingsPath, m_formats, m_clock.now().date());
    if (read.State != SettingsFileState::Read) {
        m_notices.showWarning("Settings not read again: " + read.Problem + "; the settings in force stay.");
        return;
    }
    m_live = std::move(read.Settings);
    m_memo.AddEventLine("Settings read again from " + m_options.SettingsPath + ".");
    ApplySettings();
}

void CoreApp::ChangeChargerSetting(ChargerSetting setting, double value, const std::string& origin,
                                   const UnitIdentity& unit)
{
    const std::string name(SettingName(setting));
    const std::string wanted = SettingValueText(setting, value);
    if (const auto why = MisaddressedBecause(unit, m_record.Unit)) {
        m_notices.showWarning("The inverter's " + name + " was not changed to " + wanted + ": " + *why + ".");
        return;
    }
    if (!m_link.LinkConnected || m_link.Test) {
        m_notices.showWarning("The inverter's " + name + " can be changed only while it is connected.");
        return;
    }
    if (const SettingCheck check = m_chargerSettings.Check(setting, value); !check.Ok()) {
        m_notices.showWarning("The inverter's " + name + " was not changed to " + wanted + ": " + check.Reason + ".");
        return;
    }
    std::string question = "Change the inverter's " + name + " from " + m_chargerSettings.ValueInForce(setting)
                           + " to " + wanted + "?";
    const bool eachUnit = m_chargerSettings.GoesToEachUnit(setting);
    const auto othersKeep = eachUnit ? std::nullopt
                                     : otherUnitsKeepTheirSetting(m_parallel.Units(), m_record.Unit.SerialNumber);
    if (eachUnit)
        question += " " + sentToEachUnit(m_parallel.Units());
    if (othersKeep)
        question += " " + *othersKeep;
    if (m_person.askYesNo(question) != UserNotifier::Answer::Yes)
        return;
    if (othersKeep)
        m_memo.AddEventLine("Inverter setting " + name + " " + wanted + ": " + *othersKeep);
    m_chargerSettings.Queue(setting, value, origin);
}

void CoreApp::ChangeChargerSettingRemotely(ChargerSetting setting, double value, const std::string& origin,
                                           const UnitIdentity& unit)
{
    const auto refuse = [&](const std::string& why) { m_chargerSettings.NoteNotSent(setting, value, origin, why); };
    if (const auto why = MisaddressedBecause(unit, m_record.Unit))
        return refuse(*why);
    if (!m_link.LinkConnected || m_link.Test)
        return refuse("the inverter is not connected");
    if (const SettingCheck check = m_chargerSettings.Check(setting, value); !check.Ok())
        return refuse(check.Reason);
    if (!m_chargerSettings.GoesToEachUnit(setting)) {
        if (const auto othersKeep = otherUnitsKeepTheirSetting(m_parallel.Units(), m_record.Unit.SerialNumber))
            m_memo.AddEventLine("Inverter setting " + std::string(SettingName(setting)) + " "
                                + SettingValueText(setting, value) + ": " + *othersKeep);
    }
    m_chargerSettings.Queue(setting, value, origin);
}

void CoreApp::SetOutputPriority(OutputPriority priority, const UnitIdentity& unit)
{
    if (const auto why = MisaddressedBecause(unit, m_record.Unit)) {
        m_memo.AddEventLine(std::string(SourcePriorityName(priority)) + " not set: " + *why + ".");
        return;
    }
    // "set SBU", "set SOL", "set UTI" and the web's and the broker's commands alike.
    RequestOutputPriority(m_requests, m_memo, priority, true);
}

CoreSnapshot CoreApp::Snapshot() const
{
    CoreSnapshot snapshot;
    snapshot.Display = m_display;
    snapshot.Labels = m_labels;
    snapshot.Connection = m_connection.View();
    snapshot.Label51 = m_driver->PrioritySentence();
    snapshot.Panel3 = m_supervisor.Panel3();
    snapshot.TestMode = m_link.Test;
    snapshot.Phase = PhaseOf(m_link, m_connection.Connecting());
    snapshot.ReqByWebBox = m_reqByWebBox;
    snapshot.TestMail = m_mail.TestMail();
    snapshot.TestMailUnderWay = m_mail.TestMailUnderWay();
    snapshot.Awaited = {.SetSbu = m_requests.CommandAwaited(OutputPriority::SBU),
                        .SetSol = m_requests.CommandAwaited(OutputPriority::SolarFirst),
                        .SetUti = m_requests.CommandAwaited(OutputPriority::UtilityFirst),
                        .Status = m_requests.StatusAwaited()};
    return snapshot;
}

void CoreApp::Report(CoreEventKind kind)
{
    publishEvent(CoreEvent{kind, m_clock.now(), {}, m_record.Unit});
}

void CoreApp::ReportCondition(CoreEventKind kind, const std::string& condition)
{
    publishEvent(CoreEvent{kind, m_clock.now(), condition, m_record.Unit});
}

void CoreApp::ReportUnitEvent(CoreEventKind kind, const std::string& condition, const std::string& serialNumber,
                              int parallelId)
{
    const UnitIdentity unit{.SerialNumber = serialNumber, .ParallelId = parallelId, .Link = m_record.Unit.Link};
    publishEvent(CoreEvent{kind, m_clock.now(), condition, unit});
}

void CoreApp::ReportRuleSwitch(const std::string& rule, const std::string& switchId)
{
    CoreEvent event{CoreEventKind::RuleSwitched, m_clock.now(), {}, m_record.Unit};
    event.Rule = rule;
    event.Switch = switchId;
    publishEvent(event);
}

void CoreApp::publishEvent(const CoreEvent& event)
{
    m_dispatcher.PublishEvent(event);
    emit eventOccurred(event);
}

CoreState CoreApp::State() const
{
    CoreState state = StateOf(m_record, m_computed, PhaseOf(m_link, m_connection.Connecting()));
    state.ParallelUnits = m_parallel.Units();
    return state;
}

void CoreApp::PublishSnapshot()
{
    CoreSnapshot snapshot = Snapshot();
    if (snapshot != m_published) {
        m_published = snapshot;
        emit snapshotChanged(m_published);
    }
    rememberMqttDeviceId();
    CoreState state = State();
    if (state != m_publishedState) {
        m_publishedState = state;
        // One JSON for the web's answers and streams and for the broker.
        const SharedState published = MakeSharedState(std::move(state));
        m_dispatcher.PublishState(published);
        emit stateUpdated(m_publishedState);
        emit statePublished(published);
    }
}

void CoreApp::CloseSequence()
{
    if (m_closed)
        return;
    m_closed = true;
    // 3. One last cycle, then the thread ends (its steps are served while waiting).
    m_connection.ShutdownAcquisition();
    // 4. The timers stop.
    m_timer.SetEnabled(false);
    m_timer1.SetEnabled(false);
    m_timer3.SetEnabled(false);
    m_timerConnect.SetEnabled(false);
    // 5. The port closes.
    if (m_link.LinkConnected && !m_link.Test)
        m_comm.Close();
    // 6. The logs and the totals, one last time; the daily values belong to the tick's day.
    const QDate day = m_supervisor.DayReference().date();
    if (m_live.LogEnergy)
        m_logs.AppendEnergyRow(day);
    if (m_live.LogBasic)
        m_logs.WriteBasicLog(day);
    if (m_live.LogEvent)
        m_logs.SaveEventLog(day);
    if (m_live.LogComputed)
        m_logs.WriteComputedLog(day);
    m_logs.SaveTotals(m_clock.now().date());
    m_unitEnergy.Save();
    m_server.Stop();
    // After the memo's lines of this sequence (a write that failed) have gone out: the memo
    // hands them on in the next turn of this loop, and a front end that ends on `closed`
    // would otherwise end before them.
    QMetaObject::invokeMethod(this, [this] { emit closed(); }, Qt::QueuedConnection);
}

void CoreApp::ApplyLogInterval()
{
    if (m_link.Test) {
        m_timer3.SetInterval(ConnectionManager::kTestModeLogIntervalMs);
        return;
    }
    if (const auto interval = logIntervalMs(m_live.UpdateLog))
        m_timer3.SetInterval(*interval);
}

bool CoreApp::RestartWebServer()
{
    // Stopping cannot fail here, so "Failed to DE-activate WEB server." is never needed.
    m_server.Stop();
    const auto port = wholeNumber(m_live.HttpPort);
    if (!port)
        return false;
    const auto started = startOn(m_server, *port);
    if (started != HttpServer::StartError::None) {
        m_memo.AddEventLine("Failed to activate WEB server.");
        if (started == HttpServer::StartError::PermissionDenied)
            m_memo.AddEventLine("Port " + m_live.HttpPort
                                + " may only be opened with administrator rights on this system: choose a port "
                                  "above 1023 in the settings.");
    }
    return true;
}

void CoreApp::SetServerEnabled(bool enabled)
{
    if (!enabled) {
        m_server.Stop();
        return;
    }
    if (const auto port = wholeNumber(m_live.HttpPort))
        (void)startOn(m_server, *port); // reports nothing, as the box never did
}

void CoreApp::ApplySettings()
{
    emit mqttSettingsApplied(m_live.Mqtt);
    m_dispatcher.SetPassword(m_live.Password);
    // The protocol family takes effect at the next connection.
    const auto protocol = ProtocolChoiceOf(m_live.Inverter.Protocol);
    if (!protocol)
        m_memo.AddEventLine("Inverter protocol \"" + m_live.Inverter.Protocol + "\" unknown: auto is used.");
    m_link.Protocol = protocol.value_or(ProtocolChoice::Auto);
    m_rules.Apply(m_live.Rules);
    // 1. The web server, on the port as it now reads. A port that is no number ends here,
    //    with the server stopped and nothing shown.
    if (!RestartWebServer())
        return;

    // 2. The measuring interval, keeping whether the timer runs.
    const bool measuring = m_timer1.Enabled();
    m_timer1.SetEnabled(false);
    if (const int interval = MeasuringIntervalMs(m_live.MeasTime); interval > 0)
        m_connection.SetMeasuringInterval(interval);
    m_link.MeasTimeIndex = m_live.MeasTime; // the line-absence threshold follows the interval
    m_timer1.SetEnabled(measuring);

    // 3. The log interval, likewise, and the reconnect choice as applied.
    const bool sampling = m_timer3.Enabled();
    m_timer3.SetEnabled(false);
    ApplyLogInterval();
    m_autoReconnectCopy = m_live.AutoReConnect;
    m_connection.SettingsApplied();
    m_timer3.SetEnabled(sampling);

    // 4-7. Page labels and the window's captions.
    m_pages.ApplyPageLabels(m_live);
    m_labels.ComputedCaptions = m_live.Aux;
    m_labels.ComputedUnits = m_live.UnitAux;
    m_labels.BasicCaptions = m_live.BasicCaptions;

    // 8. The refresh header and the note that ends every reading stamp.
    m_steps.RefreshNote = m_pages.ApplyRefreshChoice(m_live.RefreshWeb);

    // 9. The requested-by-web box; its handler runs when its state changes.
    SetReqByWebBox(m_live.ReqByWeb);
    emit stateChanged();
}

void CoreApp::ApplyEditedSettings(const TDati& edited)
{
    m_live = edited;
    ApplySettings();
    saveSettings();
}

void CoreApp::SetReqByWebBox(bool ticked)
{
    if (m_reqByWebBox != ticked)
        ReqByWebClick(ticked);
}

void CoreApp::ReqByWebClick(bool ticked)
{
    m_reqByWebBox = ticked;
    m_control.ReqByWeb = ticked;
    SettingsChange change; // what the settings dialog's boxes take
    if (ticked) {
        if (m_live.AutoReConnect) {
            m_memo.AddEventLine("**Warning** by selecting the option *requested by web* the option *AutoReconnect* "
                                "has been disabled.");
            m_live.AutoReConnect = false;
        }
        m_memo.AddEventLine("Setting RequestByWeb option.");
    } else {
        if (m_autoReconnectCopy) {
            change.AutoReConnect = true;
            m_live.AutoReConnect = true;
        }
        m_connection.WakeAcquisition();
        m_memo.AddEventLine("Leaving RequestByWeb option.");
    }
    m_live.ReqByWeb = ticked;
    change.ReqByWeb = ticked;
    emit settingsChanged(change);
    emit stateChanged();
}

void CoreApp::TestClick(bool ticked)
{
    m_connection.TestClick(ticked);
    emit stateChanged();
}

void CoreApp::RefreshDisplay()
{
    quorvane::RefreshDisplay(m_record, m_computed, m_display, m_pages);
    m_pages.Publish();
    emit stateChanged();
}

void CoreApp::RecordPageRequests(const std::vector<ClientPageRequests>& requests)
{
    for (const ClientPageRequests& request : requests)
        if (request.Listed)
            m_memo.LogWebRequest(request.Address, request.Stamp, request.Count);
    if (m_reqByWebBox && !requests.empty())
        m_connection.WakeAcquisition(); // one more cycle when the thread waits; nothing otherwise
}

void CoreApp::saveSettings()
{
    const FileWriteError error = SaveSettings(m_options.SettingsPath, m_live);
    if (error != FileWriteError::None)
        m_memo.AddEventLine("Error writing " + m_options.SettingsPath + ": " + toString(error) + ".");
}

void CoreApp::rememberMqttDeviceId()
{
    if (!m_live.Mqtt.Enabled || m_record.Unit.SerialNumber.empty() || m_live.Mqtt.DeviceId == m_record.Unit.SerialNumber)
        return;
    m_live.Mqtt.DeviceId = m_record.Unit.SerialNumber;
    saveSettings();
    SettingsChange change;
    change.MqttDeviceId = m_live.Mqtt.DeviceId;
    emit settingsChanged(change);
}

TimerFormOutcome CoreApp::ApplyTimerForm(const TimerFormPost& post, const std::string& client)
{
    TimerFormOutcome outcome = TimerFormOutcome::Applied;
    const QDate today = m_clock.now().date();
    SettingsChange change; // what the settings dialog's timer controls take
    for (size_t timer = 0; timer < 4; ++timer) {
        m_live.TimerEnabled[timer] = post.Enabled[timer];
        change.TimerEnabled[timer] = post.Enabled[timer];
        if (!post.Times[timer])
            continue; // neither field was posted
        const auto& times = *post.Times[timer];
        if (!times) {
            outcome = TimerFormOutcome::InvalidTime;
            continue;
        }
        m_live.TimeOn[timer] = QDateTime(today, times->first);
        m_live.TimeOff[timer] = QDateTime(today, times->second);
        change.TimeOn[timer] = m_live.TimeOn[timer];
        change.TimeOff[timer] = m_live.TimeOff[timer];
        saveSettings();
    }
    emit settingsChanged(change);
    m_memo.AddEventLine("Timer set-up changed from the web by " + client + ".");
    RefreshDisplay();
    return outcome;
}

void CoreApp::SwitchOutputs(const std::array<bool, 8>& requested, const std::string& client)
{
    for (size_t output = 0; output < m_outputs.size(); ++output) {
        if (!IsTimerBoundOutput(static_cast<int>(output), m_live))
            m_outputs[output] = requested[output];
    }
    m_memo.AddEventLine("Outputs switched from the web by " + client + ".");
    RefreshDisplay();
}

void CoreApp::RunCommand(const std::function<void(CoreApp&)>& command)
{
    try {
        command(*this);
    } catch (const std::exception& error) {
        // The handler stops; the program goes on, and the failure is on record.
        m_memo.AddEventLine(std::string("Command failed: ") + error.what() + ".");
    } catch (...) {
        m_memo.AddEventLine("Command failed: unknown error.");
    }
    PublishSnapshot();
}

} // namespace quorvane
