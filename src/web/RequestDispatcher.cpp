/*
 * Routes the web server's requests. A GET is chosen by its path: the timer page, the status JSON,
 * dashboard files, event streams, the event log, history, metrics, or the main page by default.
 * HEAD gets an empty reply and other methods get 405. A checked form post is queued to the core
 * thread on m_coreContext, where the password guard and the command or timer handling run.
 * m_formsInFlight limits the forms and event-log fetches waiting on the core thread together.
 * Main-page requests go through m_pageRequests and are drained into the memo in slices on the core
 * thread.
 */
#include "web/RequestDispatcher.h"

#include "face/StateJson.h"
#include "web/DashboardFiles.h"
#include "web/EventLogJson.h"
#include "web/FormPostCheck.h"

#include "core/Clock.h"
#include "core/LocaleFormats.h"
#include "web/WebPages.h"

#include <QTimer>

namespace quorvane {

namespace {

constexpr const char* kTimeFormatError = "Time format error, or error in value. Use \"hh.mm.ss\".";
constexpr const char* kNeedsPassword =
    "The forms are open only to the local network until a password is set in the settings.";
constexpr const char* kLogOnlyLocal = "The event log is shown only on the local network.";
constexpr const char* kLockedOut = "Too many wrong passwords from this address: try again in a minute.";

// The shared page is sent without a copy, and `after` follows it.
HttpReply pageReply(std::shared_ptr<const std::string> page, std::string after = {})
{
    HttpReply reply;
    reply.Page = std::move(page);
    reply.Body = std::move(after);
    return reply;
}

// Fields after Page keep their defaults, so the reply is text/html.
HttpReply refusedReply(int status, const char* text)
{
    return HttpReply{.Status = status, .Body = MessageParagraph(text), .Page = {}};
}

} // namespace

RequestDispatcher::RequestDispatcher(CoreCommands& commands, const WebPages& pages, const Clock& clock,
                                     const LocaleFormats& formats, QObject* coreContext,
                                     std::chrono::milliseconds outputSettleTime)
    : m_commands(commands), m_pages(pages), m_clock(clock), m_formats(formats), m_coreContext(coreContext),
      m_outputSettleTime(outputSettleTime), m_history({}, formats), m_dailyAddresses(formats)
{
}

void RequestDispatcher::PublishState(const CoreState& state)
{
    // Made shared once, so the feed and the status holder keep the same snapshot.
    PublishState(MakeSharedState(state));
}

void RequestDispatcher::PublishState(SharedState state)
{
    // The JSON is built only when a subscriber needs it; m_status keeps the latest state for the
    // status and metrics paths.
    m_feed->PublishMadeOnDemand("state", [state] { return state->Json(); });
    m_status.Publish(std::move(state));
}

void RequestDispatcher::PublishEvent(const CoreEvent& event)
{
    m_feed->Publish("event", EventJson(event));
}

void RequestDispatcher::Handle(const HttpRequest& request, HttpRespond respond)
{
    if (request.Method == "GET") {
        if (request.Document == "/Timer") {
            count(WebRequestKind::TimerPage);
            respond(pageReply(m_pages.TimerPageText()));
        } else if (request.Document == "/DataLog" || request.Document == "/MessageLog") {
            count(WebRequestKind::Other);
            // A default reply: status 200 with an empty HTML body.
            respond({});
        } else if (request.Document == kStatusPath) {
            count(WebRequestKind::Status);
            respond(HttpReply{.Status = 200, .Body = m_status.Latest()->Json(), .Page = {},
                              .ContentType = "application/json", .NoStore = true});
        } else if (const DashboardFile* file = FindDashboardFile(request.Document)) {
            count(WebRequestKind::Dashboard);
            // The view points at built-in bytes, so the file is sent without a copy.
            respond(HttpReply{.Status = 200, .Body = {}, .Page = {}, .ContentType = std::string(file->ContentType),
                              .NoStore = false, .Stream = {}, .Static = file->Content});
        } else if (request.Document == kEventsPath) {
            count(WebRequestKind::Events);
            const auto tooMany = [&respond](const char* text) {
                respond(HttpReply{.Status = 503, .Body = text, .Page = {}, .ContentType = "text/plain", .NoStore = true});
            };
            // The overall limit is tested first, so a full server answers with the general text
            // before the per-address check.
            if (m_feed->SubscriberCount() >= kMaxStreams)
                tooMany("Too many event streams.\n");
            else if (m_feed->SubscriberCount(request.ClientAddress) >= kMaxStreamsPerAddress)
                tooMany("Too many event streams from this address.\n");
            else
                respond(HttpReply{.Status = 200, .Body = {}, .Page = {}, .ContentType = "text/event-stream",
                                  .NoStore = true, .Stream = m_feed});
        } else if (request.Document == kEventLogPath) {
            count(WebRequestKind::History);
            if (IsLocalNetworkAddress(request.ClientAddress))
                answerEventLog(std::move(respond));
            else
                respond(HttpReply{.Status = 403, .Body = "The event log is shown only on the local network.\n",
                                  .Page = {}, .ContentType = "text/plain", .NoStore = true});
        } else if (request.Document == HistoryApi::kPath) {
            count(WebRequestKind::History);
            // Answered at once on the I/O thread from m_history, using the raw query.
            respond(m_history.Answer(request.Query));
        } else if (request.Document == kMetricsPath) {
            count(WebRequestKind::Metrics);
            respond(HttpReply{.Status = 200, .Body = MetricsText(m_status.Latest()->State, requestCounts()), .Page = {},
                              .ContentType = "text/plain; version=0.0.4; charset=utf-8", .NoStore = true});
        } else {
            count(WebRequestKind::MainPage);
            // The main page is queued for the memo before it is sent.
            queuePageRequest(request.ClientAddress);
            respond(pageReply(m_pages.MainPageText()));
        }
        return;
    }
    if (request.Method == "HEAD") {
        count(WebRequestKind::Other);
        respond({});
        return;
    }
    if (request.Method != "POST") {
        count(WebRequestKind::Other);
        respond(HttpReply{.Status = 405, .Body = {}, .Page = {}});
        return;
    }
    count(WebRequestKind::Form);
    // Checked before any core-thread work. A body that is not URL-encoded gets 415; every other
    // refusal gets 403.
    if (const FormPostVerdict verdict = CheckFormPost(request); verdict != FormPostVerdict::Accepted) {
        respond(HttpReply{.Status = verdict == FormPostVerdict::NotUrlEncoded ? 415 : 403,
                          .Body = std::string(toString(verdict)) + "\n", .Page = {}, .ContentType = "text/plain",
                          .NoStore = true});
        return;
    }
    // The forms need the core thread; a client that floods them gets 503 instead of a queue.
    if (m_formsInFlight.fetch_add(1) >= kMaxFormsInFlight) {
        // fetch_add reserves a slot before the test, and a refusal gives it back; so the
        // (kMaxFormsInFlight+1)th caller sees the limit and undoes its increment.
        m_formsInFlight.fetch_sub(1);
        respond(HttpReply{.Status = 503, .Body = {}, .Page = {}});
        return;
    }
    // Wraps respond so the slot is freed when the reply goes out, whichever core-thread path
    // answers.
    HttpRespond answer = [this, respond = std::move(respond)](HttpReply reply) {
        m_formsInFlight.fetch_sub(1);
        respond(std::move(reply));
    };
    // The lambda holds its own copy of request, because it runs after Handle has returned.
    QMetaObject::invokeMethod(
        m_coreContext,
        [this, request, answer = std::move(answer)]() mutable {
            // An address under lockout is refused before its form is even parsed.
            if (m_guard.Refused(request.ClientAddress, nowMs())) {
                answer(refusedReply(403, kLockedOut));
                return;
            }
            const FormFields form(request.Body);
            if (IsTimerForm(form))
                handleTimerForm(request.ClientAddress, form, std::move(answer));
            else
                handleCommandForm(request.ClientAddress, form, std::move(answer));
        },
        Qt::QueuedConnection);
}

void RequestDispatcher::answerEventLog(HttpRespond respond)
{
    // The memo lives on the core thread; a flood gets 503 instead of a queue there.
    if (m_formsInFlight.fetch_add(1) >= kMaxFormsInFlight) {
        // The same slot scheme as the forms, sharing the same counter and limit.
        m_formsInFlight.fetch_sub(1);
        respond(HttpReply{.Status = 503, .Body = {}, .Page = {}});
        return;
    }
    QMetaObject::invokeMethod(
        m_coreContext,
        [this, respond = std::move(respond)]() mutable {
            // The slot is freed only when the memo lines arrive and the reply is sent.
            m_commands.FetchMemoLines(m_coreContext, [this, respond = std::move(respond)](const std::vector<std::string>& lines) {
                m_formsInFlight.fetch_sub(1);
                respond(HttpReply{.Status = 200, .Body = EventLogJson(lines), .Page = {},
                                  .ContentType = "application/json", .NoStore = true});
            });
        },
        Qt::QueuedConnection);
}

// Only the Add that finds the queue empty posts scheduleMemoDrain to the core thread; later
// requests join the entries that drain will take.
void RequestDispatcher::queuePageRequest(const std::string& address)
{
    // Stamped now, recorded on the core thread in the order the requests came.
    if (m_pageRequests.Add(address, m_clock.nowMSecsSinceEpoch()))
        QMetaObject::invokeMethod(m_coreContext, [this] { scheduleMemoDrain(); }, Qt::QueuedConnection);
}

void RequestDispatcher::scheduleMemoDrain()
{
    if (m_memoDrainActive)
        return; // the drain under way looks at the queue again when it ends
    // Set before draining or arming the timer, so further calls return early until
    // drainPageRequests clears it.
    m_memoDrainActive = true;
    // A lone request is recorded at once; under a flood the queue is taken every kMemoInterval.
    const auto due = m_lastDrain + kMemoInterval;
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) {
        drainPageRequests();
        return;
    }
    // Rounded up, so the timer never fires before due.
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - now), m_coreContext,
                       [this] { drainPageRequests(); });
}

void RequestDispatcher::drainPageRequests()
{
    // A new batch is taken only after the previous one has been fully recorded.
    if (m_memoNext == m_memoBacklog.Entries.size())
        m_memoBacklog = m_pageRequests.Take();
    // A slice per turn, so that a poll's hand-off queued meanwhile runs in between.
    const size_t end = std::min(m_memoNext + kMemoSlice, m_memoBacklog.Entries.size());
    std::vector<ClientPageRequests> slice;
    slice.reserve(end - m_memoNext);
    for (size_t i = m_memoNext; i < end; ++i) {
        auto& entry = m_memoBacklog.Entries[i];
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(entry.LastMSecsSinceEpoch);
        // Entries that Admit refuses keep only their count, with an empty address and time, and
        // are marked with false.
        if (m_dailyAddresses.Admit(entry.Address, last.date(), entry.Count, entry.LastMSecsSinceEpoch))
            slice.push_back({std::move(entry.Address), m_formats.dateTime(last), entry.Count});
        else
            slice.push_back({{}, {}, entry.Count, false});
    }
    m_commands.RecordPageRequests(std::move(slice));
    // Notes from Admit are logged after each slice, stamped with the current time.
    for (const std::string& note : m_dailyAddresses.TakeNotes(m_clock.nowMSecsSinceEpoch()))
        m_commands.NoteEvent(note);
    m_memoNext = end;
    // Remaining entries are drained in a later queued call, so other queued core work runs in
    // between. m_memoDrainActive stays true meanwhile.
    if (m_memoNext < m_memoBacklog.Entries.size()) {
        QMetaObject::invokeMethod(m_coreContext, [this] { drainPageRequests(); }, Qt::QueuedConnection);
        return;
    }
    // The overflow is reported once per batch, after all its entries.
    if (m_memoBacklog.Unlogged > 0)
        m_commands.NoteEvent(std::to_string(m_memoBacklog.Unlogged)
                             + " web page requests were not logged: too many client addresses at once.");
    m_memoBacklog = {};
    m_memoNext = 0;
    // Measured from the drain's end, so the next drain waits kMemoInterval after it.
    m_lastDrain = std::chrono::steady_clock::now();
    m_memoDrainActive = false;
    // A request added during this drain posted scheduleMemoDrain, which returned early while the
    // drain was active; this call picks it up.
    if (!m_pageRequests.Empty())
        scheduleMemoDrain();
}

WebRequestCounts RequestDispatcher::requestCounts() const
{
    // Each kind's atomic is loaded separately, so the counts are not one snapshot.
    WebRequestCounts counts{};
    for (std::size_t kind = 0; kind < counts.size(); ++kind)
        counts[kind] = m_requestCounts[kind].load();
    return counts;
}

PasswordGuard::Millis RequestDispatcher::nowMs() const
{
    return PasswordGuard::Millis(m_clock.nowMSecsSinceEpoch());
}

RequestDispatcher::Verdict RequestDispatcher::authorise(const std::string& address, const FormFields& form,
                                                        const char* field)
{
    // With no password set, only local addresses may use the forms.
    if (m_password.empty())
        return IsLocalNetworkAddress(address) ? Verdict::Authorised : Verdict::NeedsPassword;
    // One password per request: a form carrying the field twice is a wrong password.
    if (form.Count(field) == 1 && ConstantTimeEquals(*form.First(field), m_password)) {
        m_guard.Succeeded(address);
        return Verdict::Authorised;
    }
    // When Failed returns true, the lockout is noted in the event log.
    if (m_guard.Failed(address, nowMs()))
        m_commands.NoteEvent("Web forms from " + address + " are refused for a minute after "
                             + std::to_string(PasswordGuard::kAllowedFailures) + " wrong passwords.");
    return Verdict::WrongPassword;
}

void RequestDispatcher::handleTimerForm(const std::string& address, const FormFields& form, HttpRespond respond)
{
    // The timer form carries its password in T2.
    const Verdict verdict = authorise(address, form, "T2");
    auto reply = [this, verdict, respond = std::move(respond)](TimerFormOutcome outcome) {
        std::string after = outcome == TimerFormOutcome::InvalidTime ? MessageParagraph(kTimeFormatError) : std::string();
        if (verdict == Verdict::NeedsPassword)
            after += MessageParagraph(kNeedsPassword);
        respond(pageReply(m_pages.TimerPageText(), std::move(after)));
    };
    // An unauthorised post gets the timer page back without a time error: NeedsPassword adds its
    // message, while a wrong password adds none.
    if (verdict != Verdict::Authorised) {
        reply(TimerFormOutcome::Applied);
        return;
    }
    m_commands.ApplyTimerForm(ReadTimerForm(form), address, m_coreContext, std::move(reply));
}

void RequestDispatcher::handleCommandForm(const std::string& address, const FormFields& form, HttpRespond respond)
{
    using Word = CommandFormPost::Word;
    const CommandFormPost post = ReadCommandForm(form);
    // A command word in T1 asks for a reply, not for the outputs, and is no password attempt.
    const Verdict verdict =
        post.Command == Word::None ? authorise(address, form, "T1") : Verdict::NotOffered;
    const bool showLog = post.Command == Word::Log && IsLocalNetworkAddress(address);
    // memoLines is non-null only on the log path, and then the reply is the escaped memo lines.
    auto answer = [this, post, verdict, respond = std::move(respond)](const std::vector<std::string>* memoLines) {
        HttpReply reply;
        if (memoLines != nullptr) {
            for (const std::string& line : *memoLines)
                reply.Body += "<p align=\"left\">" + EscapeHtml(line) + "</p>";
        } else if (post.Command != Word::Data) {
            reply.Page = m_pages.MainPageText();
            if (post.Command == Word::Log)
                reply.Body += MessageParagraph(kLogOnlyLocal);
            else if (verdict == Verdict::NeedsPassword)
                reply.Body += MessageParagraph(kNeedsPassword);
        }
        // No program is ever launched from the web.
        if (post.Command == Word::Exe)
            reply.Body += MessageParagraph("Command EXE NOT executed");
        respond(std::move(reply));
    };
    if (showLog) {
        m_commands.FetchMemoLines(m_coreContext, [answer = std::move(answer)](const std::vector<std::string>& lines) {
            answer(&lines);
        });
        return;
    }
    // An unauthorised post gets the main page, with the password message only for NeedsPassword.
    if (verdict != Verdict::Authorised) {
        answer(nullptr);
        return;
    }
    m_commands.SwitchOutputs(post.Requested, address);
    // The outputs settle before the page is sent; the core thread is not held.
    QTimer::singleShot(m_outputSettleTime, m_coreContext, [answer = std::move(answer)] { answer(nullptr); });
}

} // namespace quorvane
