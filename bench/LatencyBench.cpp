// bench_latency: how long a command waits for the core while the program polls the inverter.
//
// The core runs as the programs run it (CoreHost: the core on a thread of its own) against the
// simulator on a pty at the real line pace (2400 baud, the inverter's answer delay), polling
// at the 1-second measuring interval. Once it polls, a local client sends COMMANDS commands
// (default 200) at random moments (a pause of 0 to 500 ms before each, the same sequence every
// run), by turns:
//   log      the command form's "log" posted to the web server from 127.0.0.1, timed from the
//            connection to the last byte of the answer (the memo's lines, read on the core
//            thread);
//   status   the window's "Status" through the command face, timed until the core thread has
//            taken it (a memo fetch queued behind it answers on the main thread).
// Each is timed on its own; the figures of both together make the last line.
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
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::msBetween;
using bench::percentile;

// One whole post of the command form's "log" on a new connection from 127.0.0.1: its time in
// ms, or -1 when it failed.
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
    for (ssize_t count; sent && (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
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

void printLine(const char* name, const std::vector<double>& ms, int failed)
{
    std::printf("%-7s p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms (%zu answered, %d failed)\n", name,
                percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99),
                ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()), ms.size(), failed);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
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
    std::vector<double> all = logMs;
    all.insert(all.end(), statusMs.begin(), statusMs.end());
    std::printf("core_latency p50_ms %.2f p99_ms %.2f max_ms %.2f\n", percentile(all, 0.5), percentile(all, 0.99),
                all.empty() ? -1 : *std::max_element(all.begin(), all.end()));
    return logFailed + statusFailed > 0 ? 1 : 0;
}
