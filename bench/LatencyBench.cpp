// bench_latency: how long a command waits for the core while the program polls the inverter.
//
// The core runs as the programs run it (CoreHost: the core on a thread of its own) against the
// simulator on a pty at the real line pace (2400 baud, the inverter's answer delay), polling
// at the 1-second measuring interval. Once it polls, a local client sends COMMANDS commands
// (default 200) at random moments (a pause of 0 to 500 ms before each, the same sequence every
// run), by turns:
//   log      the command form's "log" posted to the web server from 127.0.0.1, timed from the
//            connection to the last byte of the answer (the memo's lines, read on the core
//            thread), known by its Content-Length as a browser knows it (the server's closing
//            of the connection afterwards is nobody's wait);
//   status   the window's "Status" through the command face, timed until the core thread has
//            taken it (a memo fetch queued behind it answers on the main thread).
// Each is timed on its own; the figures of both together make the last line. Before it, the
// longest the core thread took over one event (a queued call, a timer, a socket's readiness)
// and the most CPU time one event took: what a command could find the core busy with. On an
// idle virtual machine a thread can wait milliseconds for a processor; such a tail shows in
// the commands' figures and in the longest event, not in its CPU time.
//
//   bench_latency [COMMANDS]
//
// Last line: core_latency p50_ms A p99_ms B max_ms C
#include "BenchCore.h"
#include "BenchFigures.h"
#include "FakeUserNotifier.h"
#include "InverterModel.h"
#include "PtyInverter.h"
#include "WaitUntil.h"
#include "app/CoreHost.h"
#include "core/Clock.h"
#include "inverter/PosixSerialPort.h"

#include <QCoreApplication>
#include <QThread>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <time.h>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::msBetween;
using bench::percentile;

// The answer is complete once its head and as many bytes as its Content-Length says are in.
bool answerComplete(const std::string& reply)
{
    const auto headEnd = reply.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return false;
    const auto field = reply.find("Content-Length: ");
    if (field == std::string::npos || field > headEnd)
        return false;
    const auto length = std::strtoul(reply.c_str() + field + 16, nullptr, 10);
    return reply.size() >= headEnd + 4 + length;
}

// One whole post of the command form's "log" on a new connection from 127.0.0.1, from the
// connection to the answer's last byte: its time in ms, or -1 when it failed.
double timedLogPost(int port)
{
    const auto start = SteadyClock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string body = "T1=log";
    const std::string request = "POST / HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                + std::to_string(body.size()) + "\r\n\r\n" + body;
    const bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string reply;
    char buffer[16384];
    for (ssize_t count; sent && !answerComplete(reply) && (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(count));
    ::close(fd);
    return sent && reply.starts_with("HTTP/1.1 200") ? msBetween(start, SteadyClock::now()) : -1;
}

// "Status" as the window sends it, timed until the core thread has taken it: commands run in
// the order they were posted, so the memo fetch behind it answers after it ran.
double timedStatus(CoreHost& host, QObject* answerOn)
{
    const auto start = SteadyClock::now();
    std::promise<SteadyClock::time_point> taken;
    host.RequestStatus(kTheLinksUnit);
    host.FetchMemoLines(answerOn, [&taken](const std::vector<std::string>&) { taken.set_value(SteadyClock::now()); });
    auto future = taken.get_future();
    if (future.wait_for(30s) != std::future_status::ready)
        return -1;
    return msBetween(start, future.get());
}

// Times every event the watched thread handles (a queued call, a timer, a socket's readiness),
// by the clock and by the thread's own CPU time: the longest is what a command could find the
// core busy with; where the clock says far more than the CPU time, the thread was not running
// (the machine did not give it a processor), which no code of the program decides.
class TimingApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    void WatchThread(QThread* thread) { m_watched = thread; }
    void Measure(bool on) { m_measuring = on; }
    double LongestEventMs() const { return m_longestMs; }
    double MostCpuInOneEventMs() const { return m_mostCpuMs; }
    // The receiver's class and the event's type of the event that took the most CPU time.
    std::string MostCpuEvent() const
    {
        const std::lock_guard lock(m_whatMutex);
        return m_mostCpuWhat;
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_measuring || QThread::currentThread() != m_watched || t_depth > 0)
            return QCoreApplication::notify(receiver, event);
        ++t_depth;
        const double cpuBefore = threadCpuMs();
        const auto start = SteadyClock::now();
        const bool handled = QCoreApplication::notify(receiver, event);
        const double ms = msBetween(start, SteadyClock::now());
        const double cpuMs = threadCpuMs() - cpuBefore;
        --t_depth;
        // Only the watched thread writes them.
        m_longestMs = std::max(m_longestMs.load(), ms);
        if (cpuMs > m_mostCpuMs) {
            m_mostCpuMs = cpuMs;
            const std::lock_guard lock(m_whatMutex);
            m_mostCpuWhat = std::string(receiver->metaObject()->className()) + " event " +
                            std::to_string(static_cast<int>(event->type()));
        }
        return handled;
    }

private:
    static double threadCpuMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    static thread_local int t_depth; // an event handled inside another is part of it
    std::atomic<QThread*> m_watched{nullptr};
    std::atomic<bool> m_measuring{false};
    std::atomic<double> m_longestMs{0};
    std::atomic<double> m_mostCpuMs{0};
    mutable std::mutex m_whatMutex;
    std::string m_mostCpuWhat; // guarded by m_whatMutex
};

thread_local int TimingApplication::t_depth = 0;

void printLine(const char* name, const std::vector<double>& ms, int failed)
{
    std::printf("%-7s p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms (%zu answered, %d failed)\n", name,
                percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99),
                ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()), ms.size(), failed);
}

} // namespace

int main(int argc, char** argv)
{
    TimingApplication application(argc, argv);
    const int commands = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;

    sim::InverterModel model; // the real line pace
    std::atomic<long> readings{0};
    sim::PtyInverter inverter(model);
    QTemporaryDir folder;
    SystemClock clock;
    PosixSerialOpener opener;
    fakes::FakeUserNotifier person;
    const CoreApp::Options options = bench::CoreOptionsIn(
        folder, "[Main]\nAutoSearch=0\nMeasTime=0\nAutoConnect=0\n[Http]\nPort=0\n[Ports]\nCOM1=" + inverter.DevicePath() + "\n");
    CoreHost host(options, clock, opener, person);
    std::atomic<int> port{0};
    QObject::connect(&host, &CoreHost::ready, &application, [&](CoreApp* core) {
        port = core->LivePagePort();
        QObject::connect(
            core, &CoreApp::stateUpdated, core, [&readings](const CoreState&) { ++readings; }, Qt::DirectConnection);
        application.WatchThread(core->thread());
        host.Begin();
        host.ToggleConnection();
    });
    host.Start();

    std::vector<double> logMs, statusMs;
    int logFailed = 0, statusFailed = 0;
    long readingsBefore = 0, readingsAfter = 0;
    double runSeconds = 0;
    bool polling = false;
    std::thread client([&] {
        // Polling at its pace before anything is measured.
        polling = fakes::WaitUntil([&] { return port != 0 && readings >= 3; }, 60s);
        if (polling) {
            std::mt19937 random(28);
            std::uniform_int_distribution<int> pauseMs(0, 500);
            readingsBefore = readings;
            application.Measure(true);
            const auto from = SteadyClock::now();
            for (int i = 0; i < commands; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
                const bool log = i % 2 == 0;
                const double ms = log ? timedLogPost(port) : timedStatus(host, &application);
                if (ms < 0)
                    ++(log ? logFailed : statusFailed);
                else
                    (log ? logMs : statusMs).push_back(ms);
            }
            runSeconds = msBetween(from, SteadyClock::now()) / 1e3;
            readingsAfter = readings;
            application.Measure(false);
        }
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    application.exec();
    client.join();
    if (!polling) {
        std::fprintf(stderr, "the core never polled the simulator\n");
        return 1;
    }

    std::printf("%d commands in %.1f s, %ld readings meanwhile (the 1 s interval at 2400 baud)\n", commands, runSeconds,
                readingsAfter - readingsBefore);
    printLine("log", logMs, logFailed);
    printLine("status", statusMs, statusFailed);
    std::printf("core thread: longest event %.2f ms, most CPU time in one event %.2f ms (%s)\n",
                application.LongestEventMs(), application.MostCpuInOneEventMs(), application.MostCpuEvent().c_str());
    std::vector<double> all = logMs;
    all.insert(all.end(), statusMs.begin(), statusMs.end());
    std::printf("core_latency p50_ms %.2f p99_ms %.2f max_ms %.2f\n", percentile(all, 0.5), percentile(all, 0.99),
                all.empty() ? -1 : *std::max_element(all.begin(), all.end()));
    return logFailed + statusFailed > 0 ? 1 : 0;
}
