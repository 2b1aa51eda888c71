/*
 * Queues notice mails on the core thread and sends them one at a time on a worker thread. A mail
 * goes either through the configured SMTP server or straight to the mail exchangers of the
 * address's domain. SendMail copies the settings and builds the whole message, attachment
 * included, before queueing, so later setting changes do not touch a queued mail. run takes jobs
 * in order and deliver picks the route. report posts each outcome back as a queued call, and apply
 * writes the memo line, updates the test mail's progress and, on a job's last report, lowers the
 * in-flight count.
 */
#include "mail/MailSender.h"

#include "config/Settings.h"
#include "core/Clock.h"
#include "core/EventMemo.h"
#include "mail/MailMessage.h"
#include "mail/SmtpTransport.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace quorvane {

namespace {

constexpr const char* kSubject = "Message from Quorvane";

std::optional<MailAttachment> readAttachment(const std::string& path)
{
    // An empty path means the mail has no attachment.
    if (path.empty())
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt; // a missing file is skipped silently
    MailAttachment attachment;
    attachment.Bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    const auto slash = path.rfind('/');
    // Only the last path part names the attachment: "logs/today.csv" gives "today.csv".
    attachment.FileName = slash == std::string::npos ? path : path.substr(slash + 1);
    return attachment;
}

std::optional<std::uint16_t> portNumber(const std::string& text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits with a value in 1..65535: "587" gives 587, while "0", "587x",
    // "" and "70000" give none.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

// Everything one mail needs, taken when it is asked for.
struct MailSender::Job {
    std::string Address;
    std::string Server;
    std::string Port;
    bool Login = false;
    std::string Username;
    std::string Password;
    bool Direct = false;
    bool ReportProgress = false;
    std::string Message;
};

struct MailSender::Report {
    std::string MemoLine;
    bool ReportProgress = false;
    std::optional<TestMailProgress> Progress;
    bool Last = false;
};

MailSender::MailSender(const TDati& settings, EventMemo& memo, const Clock& clock, Routes routes, QObject* parent)
    : QObject(parent), m_settings(settings), m_memo(memo), m_clock(clock), m_routes(std::move(routes))
{
    // The thread is started in the body, after every member it reads has been initialised.
    m_thread = std::thread([this] { run(); });
}

MailSender::~MailSender()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock so the worker's wait predicate cannot miss it between checking and
        // sleeping.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join(); // after the mails already asked for, each bounded by its time-outs
}

bool MailSender::SendMail(const std::string& body, bool reportProgress, const std::string& attachment)
{
    Job job{.Address = m_settings.Address,
            .Server = m_settings.Smtp,
            .Port = m_settings.MailPort,
            .Login = m_settings.AuthRequired,
            .Username = m_settings.MailUsername,
            .Password = m_settings.MailPassword,
            .Direct = m_settings.Useinternal,
            .ReportProgress = reportProgress,
            .Message = BuildMailMessage(m_settings.Address, kSubject, body, readAttachment(attachment), m_clock.now())};
    // Counted before queueing so MailsInFlight already includes this mail; apply lowers it when
    // the job's last report arrives.
    ++m_inFlight;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_all();
    // Returns true unconditionally, because queueing here has no failing path.
    return true;
}

void MailSender::SendTestMail(const std::string& attachment)
{
    // Set before queueing so the dialog sees Trying before any outcome can come back.
    m_testMailUnderWay = true;
    m_testMail = TestMailProgress::Trying;
    emit progressChanged();
    SendMail("This is a test message.", true, attachment);
}

void MailSender::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // The queue is empty after waking only when stopping, so every queued job is delivered
            // before the thread ends.
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Delivered outside the lock so SendMail can keep queueing while a slow SMTP exchange
        // runs.
        deliver(job);
    }
}

void MailSender::report(const Job& job, std::string memoLine, std::optional<TestMailProgress> progress, bool last)
{
    Report outcome{std::move(memoLine), job.ReportProgress, progress, last};
    // The queued call runs apply on the object's own thread, in the order the reports were posted;
    // the Report is moved into the lambda.
    QMetaObject::invokeMethod(this, [this, outcome = std::move(outcome)] { apply(outcome); }, Qt::QueuedConnection);
}

void MailSender::apply(const Report& outcome)
{
    if (!outcome.MemoLine.empty())
        m_memo.AddEventLine(outcome.MemoLine);
    // Only jobs flagged to report progress change it, so an ordinary notice finishing does not
    // overwrite the test mail's result.
    if (outcome.ReportProgress && outcome.Progress)
        m_testMail = *outcome.Progress;
    if (outcome.Last) {
        m_testMailUnderWay = false; // at the end of every attempt
        --m_inFlight;
    }
    emit progressChanged();
}

void MailSender::deliver(const Job& job)
{
    if (job.Direct)
        deliverDirectly(job);
    else
        deliverThroughServer(job);
}

void MailSender::deliverThroughServer(const Job& job)
{
    const auto port = portNumber(job.Port);
    SmtpOutcome outcome = SmtpOutcome::ConnectFailed; // a port that is no number cannot connect
    if (port) {
        outcome = SendSmtp({.Host = job.Server,
                            .Port = *port,
                            .Login = job.Login ? job.Username : std::string(),
                            .Password = job.Login ? job.Password : std::string(),
                            .Sender = job.Address,
                            .Recipient = job.Address,
                            .Message = job.Message});
    }
    switch (outcome) {
    case SmtpOutcome::Sent:
        report(job, "Send mail Success.", TestMailProgress::Sent, true);
        break;
    case SmtpOutcome::ConnectFailed:
        report(job, "Send mail fail in connecting to SMTP.", TestMailProgress::ServerUnreachable, true);
        break;
    case SmtpOutcome::RecipientRefused:
    case SmtpOutcome::SendFailed:
        report(job, "Send mail failed.", TestMailProgress::Failed, true);
        break;
    }
}

void MailSender::deliverDirectly(const Job& job)
{
    // Progress lines carry no TestMailProgress and no last flag, so they only add to the memo.
    report(job, "Resolving Mail Servers");
    const std::vector<std::string> hosts = MailHostsFor(DomainOf(job.Address), m_routes.Dns);
    if (hosts.empty()) {
        report(job, "Error Sending Message...", TestMailProgress::Failed, true);
        return;
    }
    report(job, "Sending Message...");
    SmtpOutcome outcome = SmtpOutcome::ConnectFailed;
    // Mail exchangers in order of preference, until one takes the connection.
    for (const std::string& host : hosts) {
        outcome = SendSmtp({.Host = host,
                            .Port = m_routes.DirectPort,
                            .Login = {},
                            .Password = {},
                            .Sender = job.Address,
                            .Recipient = job.Address,
                            .Message = job.Message,
                            .VerifyCertificates = false});
        // Any outcome past connecting ends the loop, so a refusal from the first exchanger is
        // final; if every host fails to connect, the last ConnectFailed stands.
        if (outcome != SmtpOutcome::ConnectFailed)
            break;
    }
    switch (outcome) {
    case SmtpOutcome::Sent:
        report(job, "Success!!", TestMailProgress::Sent, true);
        break;
    case SmtpOutcome::RecipientRefused:
        // A refused recipient gives two memo lines, and only the second carries Failed and ends
        // the job.
        report(job, "Wrong Address.");
        report(job, "Error Sending Message...", TestMailProgress::Failed, true);
        break;
    case SmtpOutcome::ConnectFailed:
    case SmtpOutcome::SendFailed:
        report(job, "Error Sending Message...", TestMailProgress::Failed, true);
        break;
    }
}

} // namespace quorvane
