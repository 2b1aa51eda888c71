// quorvaned as a service manager meets it: the real program in a folder of its own, against the
// simulator on a pseudo-terminal, watched through its standard output and the messages it sends
// to a notification socket the test holds, as systemd's would be.
#include "ChildProcess.h"
#include "DaemonRun.h"
#include "HttpClient.h"
#include "InverterModel.h"
#include "PtyInverter.h"
#include "WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace quorvane;
using fakes::kPatience;

namespace {

// The service manager's end of sd_notify: a datagram socket; each datagram is one message.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    [[nodiscard]] bool Bound() const { return m_bound; }
    [[nodiscard]] const std::string& Path() const { return m_path; }

    // Waits until a message with `text` in it has come; the messages before it are passed.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = kPatience)
    {
        return fakes::WaitUntil([&] {
            for (std::string message; next(message);)
                if (message.find(text) != std::string::npos)
                    return true;
            return false;
        }, limit);
    }
    // Waits until `gap` has passed without a message holding `text`: the sender has stopped.
    bool WaitForSilence(const std::string& text, std::chrono::milliseconds gap)
    {
        auto last = std::chrono::steady_clock::now();
        return fakes::WaitUntil([&] {
            for (std::string message; next(message);)
                if (message.find(text) != std::string::npos)
                    last = std::chrono::steady_clock::now();
            return std::chrono::steady_clock::now() - last >= gap;
        });
    }

private:
    bool next(std::string& message)
    {
        char buffer[4096];
        const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (count < 0)
            return false;
        message.assign(buffer, static_cast<size_t>(count));
        return true;
    }

    std::string m_path;
    int m_fd = -1;
    bool m_bound = false;
};

class Daemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(notify.Bound());
        model.SetFullSpeed(true);
        writeSettings(settingsPath);
    }

    void writeSettings(const std::string& path, bool autoConnect = true) const
    {
        std::ofstream(path, std::ios::binary) << fakes::SerialLineSettings(pty.DevicePath(), autoConnect);
    }

    // quorvaned on the folder, as the unit starts it: with a notification socket and a watchdog.
    // `logBase`: where its Log folder goes instead of the folder.
    std::unique_ptr<fakes::ChildProcess> start(const std::string& logBase = {})
    {
        ::setenv("NOTIFY_SOCKET", notify.Path().c_str(), 1);
        ::setenv("WATCHDOG_USEC", "30000000", 1);
        auto daemon = std::make_unique<fakes::ChildProcess>(
            QUORVANED, std::vector<std::string>{"--config", settingsPath, "--log-dir",
                                                logBase.empty() ? folder.path().toStdString() : logBase},
            fakes::ChildProcess::Input::Inherited, fakes::ChildProcess::Errors::Merged);
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        return daemon;
    }

    // quorvaned on the folder with its standard error read with its output; as a user who
    // may not read what its mode bits keep from it when the test runs as root (root reads
    // everything), so the folder is opened to everybody. No notification socket: that user
    // may not write to the test's.
    std::unique_ptr<fakes::ChildProcess> startUnprivileged(const std::string& settings)
    {
        ::chmod(folder.path().toLocal8Bit().constData(), 0777);
        std::vector<std::string> arguments{"--config", settings, "--log-dir", folder.path().toStdString()};
        std::string program = QUORVANED;
        if (::geteuid() == 0) {
            arguments.insert(arguments.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", program});
            program = "/usr/bin/setpriv";
        }
        return std::make_unique<fakes::ChildProcess>(program, arguments, fakes::ChildProcess::Input::Inherited,
                                                     fakes::ChildProcess::Errors::Merged);
    }

    std::optional<std::string> waitForLine(fakes::ChildProcess& daemon, const std::string& text)
    {
        return fakes::WaitForOutputLine(daemon, text, output);
    }
    // Waits until `count` lines seen hold `text` (an event line and its notice on standard
    // error come in either order).
    bool waitForLines(fakes::ChildProcess& daemon, const std::string& text, int count)
    {
        const auto seen = [&] {
            int found = 0;
            for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
                ++found;
            return found;
        };
        while (seen() < count)
            if (!waitForLine(daemon, text))
                return false;
        return true;
    }
    int livePagePort(fakes::ChildProcess& daemon) { return fakes::LivePagePort(daemon, output); }
    // What the simulated unit was sent, one request a line, for a failure message.
    std::string receivedCommands() const
    {
        std::string text = "received:\n";
        for (const std::string& command : model.ReceivedCommands())
            text += command + "\n";
        return text;
    }

    QTemporaryDir folder;
    sim::InverterModel model;
    sim::PtyInverter pty{model};
    NotifySocket notify{QDir(folder.path()).filePath("notify").toStdString()};
    std::string settingsPath = QDir(folder.path()).filePath("quorvane.INI").toStdString();
    std::string output;
};

} // namespace

TEST_F(Daemon, ConnectsServesLogsAndEndsCleanlyOnSigterm)
{
    auto daemon = start();
    const int port = livePagePort(*daemon);
    ASSERT_GT(port, 0) << output;
    ASSERT_TRUE(waitForLine(*daemon, "Inverter connected.")) << output;
    ASSERT_TRUE(notify.WaitFor("READY=1"));
    ASSERT_TRUE(notify.WaitFor("WATCHDOG=1")); // the core's tick keeps it alive

    const auto page = fakes::Http("http://localhost:" + std::to_string(port) + "/");
    ASSERT_TRUE(page.Ok);
    EXPECT_EQ(page.Status, 200);

    daemon->Signal(SIGTERM);
    EXPECT_TRUE(notify.WaitFor("STOPPING=1"));
    EXPECT_EQ(daemon->WaitForExit(kPatience), 0) << output;
    // The close sequence ran: the totals are on disk.
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("Log/EnergyTotalSolar.csv")));
}

// A unit that answers Modbus RTU and neither text family: named in the memo and the status,
// never shown as connected, and only ever read (one read per kind of unit, no address sweep).
TEST_F(Daemon, AModbusUnitIsNamedAndNeverConnected)
{
    model.SetFamily(sim::InverterModel::Family::ModbusOnly);
    auto daemon = start();
    const int port = livePagePort(*daemon);
    ASSERT_GT(port, 0) << output;
    ASSERT_TRUE(waitForLine(*daemon, "This inverter answers Modbus RTU (address 1, 9600 baud); it is not supported."))
        << output << receivedCommands();
    ASSERT_TRUE(waitForLine(*daemon, "exists, but Inverter NOT found")) << output;
    EXPECT_EQ(output.find("Inverter connected."), std::string::npos) << output;

    // The status names it while the program goes on trying, as it does for a silent line.
    fakes::HttpResult status;
    EXPECT_TRUE(fakes::WaitUntil([&] {
        status = fakes::Http("http://localhost:" + std::to_string(port) + "/api/v1/status");
        return status.Body.find(R"("unsupported_unit":"This inverter answers Modbus RTU (address 1, 9600 baud); it is not supported.")")
               != std::string::npos;
    })) << status.Body;
    EXPECT_EQ(status.Body.find(R"("link":"connected")"), std::string::npos) << status.Body;
    EXPECT_EQ(status.Body.find(R"("protocol")"), std::string::npos) << status.Body;
    for (const std::string& command : model.ReceivedCommands()) {
        if (command.starts_with("modbus")) {
            EXPECT_TRUE(command.starts_with("modbus read 1 201 1")) << command;
        }
    }
    daemon->Signal(SIGTERM);
    EXPECT_EQ(daemon->WaitForExit(kPatience), 0) << output;
}

TEST_F(Daemon, ReadsItsSettingsAgainOnSighupAndKeepsASecondStartOff)
{
    auto daemon = start();
    ASSERT_TRUE(notify.WaitFor("READY=1"));

    fakes::ChildProcess second("/bin/sh", {"-c", std::string(QUORVANED) + " --config '" + settingsPath + "' 2>&1"});
    EXPECT_EQ(second.WaitForExit(kPatience), 1);
    const auto refusal = second.ReadLine(kPatience);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("not started: another program already runs on " + settingsPath), std::string::npos) << *refusal;

    daemon->Signal(SIGHUP);
    EXPECT_TRUE(waitForLine(*daemon, "Settings read again from " + settingsPath + ".")) << output;

    daemon->Signal(SIGINT);
    EXPECT_EQ(daemon->WaitForExit(kPatience), 0) << output;
}

// Not connected (no cable, or no automatic connection), the core is still alive and says so:
// otherwise systemd would restart a healthy service every watchdog period.
TEST_F(Daemon, KeepsTheWatchdogAliveWhileNotConnected)
{
    writeSettings(settingsPath, false);
    auto daemon = start();
    ASSERT_TRUE(notify.WaitFor("READY=1"));
    EXPECT_TRUE(notify.WaitFor("WATCHDOG=1"));
    EXPECT_TRUE(notify.WaitFor("WATCHDOG=1")); // and again, not once only
    daemon->Signal(SIGTERM);
    EXPECT_EQ(daemon->WaitForExit(kPatience), 0) << output;
}

// A core that hangs stops the keep-alive, so systemd's watchdog restarts the service. Here the
// core hangs as a real one could, in a write that never ends: the settings file's temporary
// file became a pipe nobody reads, and a Timer form from the web made the core save the
// settings. The program itself is still there.
TEST_F(Daemon, AHungCoreStopsTheKeepAliveUntilItGoesOn)
{
    auto daemon = start();
    const int port = livePagePort(*daemon);
    ASSERT_TRUE(notify.WaitFor("WATCHDOG=1"));

    const std::string temporary = settingsPath + ".tmp";
    ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
    const std::string url = "http://localhost:" + std::to_string(port);
    auto form = std::async(std::launch::async, [url] {
        return fakes::PerformHttp(url + "/Timer", "POST", "C1TA=ON&TAON=07.00.00&TAOFF=19.00.00&T2=&B1=Submit");
    });

    ASSERT_TRUE(notify.WaitForSilence("WATCHDOG=1", std::chrono::seconds(3)));
    const auto page = fakes::Http(url + "/");
    EXPECT_TRUE(page.Ok && page.Status == 200); // the web answers from what the core published

    // Somebody reads the pipe; the core's write ends (a pipe is no file, so the save fails) and
    // it ticks again.
    {
        std::ifstream pipe(temporary, std::ios::binary);
        std::string drained(std::istreambuf_iterator<char>(pipe), {});
    }
    EXPECT_TRUE(notify.WaitFor("WATCHDOG=1"));
    EXPECT_TRUE(waitForLine(*daemon, "Timer set-up changed from the web by 127.0.0.1.")) << output;
    EXPECT_TRUE(form.get().Ok);

    daemon->Signal(SIGTERM);
    EXPECT_EQ(daemon->WaitForExit(kPatience), 0) << output;
}

namespace {

// A settings file spoilt while the program runs, and what the program says of it.
struct SpoiltSettings {
    const char* name;
    void (*spoil)(const std::string& path);
    const char* before; // the reason: before the path
    const char* after;  // and after it
};

void PrintTo(const SpoiltSettings& spoilt, std::ostream* out)
{
    *out << spoilt.name;
}

class DaemonReload : public Daemon, public ::testing::WithParamInterface<SpoiltSettings> {};

} // namespace

// A reload that would read nothing of the file would bring the defaults: the web server on
// port 80 and no password. The settings in force stay instead, and the program says why.
TEST_P(DaemonReload, RefusesAFileThatHoldsNoSettingsAndKeepsTheSettingsInForce)
{
    std::string settings = fakes::SerialLineSettings(pty.DevicePath(), false);
    settings.insert(settings.find("[Main]\r\n") + 8, "Password=secret\r\n");
    std::ofstream(settingsPath, std::ios::binary) << settings;
    auto daemon = startUnprivileged(settingsPath);
    const int port = livePagePort(*daemon);
    ASSERT_GT(port, 0) << output;

    GetParam().spoil(settingsPath);
    daemon->Signal(SIGHUP);
    const std::string reason = GetParam().before + settingsPath + GetParam().after;
    // The event line and the warning on standard error.
    EXPECT_TRUE(waitForLines(*daemon, "Settings not read again: " + reason + "; the settings in force stay.", 2))
        << output;
    EXPECT_NE(output.find("Warning: Settings not read again: " + reason), std::string::npos) << output;
    EXPECT_EQ(output.find("Settings read again from"), std::string::npos) << output;

    const std::string url = "http://localhost:" + std::to_string(port);
    const auto page = fakes::Http(url + "/");
    EXPECT_TRUE(page.Ok && page.Status == 200) << "the live page moved away from port " << port;
    // The password holds: a command form without it switches nothing. The Timer form with it
    // comes after it, so once its line is there the first form has been judged.
    fakes::Http(url + "/", "POST", "C1=ON&T1=&B1=Submit");
    fakes::Http(url + "/Timer", "POST", "C1TA=ON&TAON=07.00.00&TAOFF=19.00.00&T2=secret&B1=Submit");
    EXPECT_TRUE(waitForLine(*daemon, "Timer set-up changed from the web by 127.0.0.1.")) << output;
    EXPECT_EQ(output.find("Outputs switched from the web"), std::string::npos) << output;

    daemon->Signal(SIGTERM);
    EXPECT_EQ(daemon->WaitForExit(kPatience), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, DaemonReload,
    ::testing::Values(
        SpoiltSettings{"Empty", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc); },
                       "the settings file ", " is empty"},
        SpoiltSettings{"Garbage",
                       [](const std::string& path) {
                           static constexpr char kGarbage[] = "\x7f" "ELF\x02\x01\x01\0\0garbage\n<html>[not]=settings</html>\n";
                           std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(kGarbage, sizeof kGarbage - 1);
                       },
                       "the settings file ", " holds no settings Quorvane knows"},
        SpoiltSettings{"Unreadable", [](const std::string& path) { ::chmod(path.c_str(), 0); },
                       "cannot read the settings file ", ": Permission denied"},
        SpoiltSettings{"Folder",
                       [](const std::string& path) {
                           std::remove(path.c_str());
                           ::mkdir(path.c_str(), 0755);
                       },
                       "cannot read the settings file ", ": Is a directory"},
        SpoiltSettings{"Gone", [](const std::string& path) { std::remove(path.c_str()); }, "the settings file ",
                       " does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings file that is there but cannot be read is no first start: the program says why and
// ends, rather than running on defaults, aborting, or waiting in a pipe for ever.
TEST_F(Daemon, RefusesToStartOnASettingsFileItCannotRead)
{
    const struct {
        const char* name;
        void (*make)(const std::string& path);
        const char* reason; // after the path
    } cases[] = {
        {"folder", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }, ": Is a directory"},
        {"pipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, ": it is no plain file"},
        {"no permission",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary) << "[Main]\r\nPassword=secret\r\n";
             ::chmod(path.c_str(), 0);
         },
         ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = QDir(folder.path()).filePath(QString("unusable-") + c.name + ".INI").toStdString();
        c.make(path);
        output.clear();
        auto daemon = startUnprivileged(path);
        EXPECT_EQ(daemon->WaitForExit(kPatience), 1) << output;
        std::string said;
        while (const auto line = daemon->ReadLine(std::chrono::seconds(5)))
            said += *line + "\n";
        EXPECT_EQ(said, "quorvaned: not started: cannot read the settings file " + path + c.reason + "\n");
    }
}

namespace {

// A small disk of its own for a Log folder, so a test can make it read-only or fill it.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : m_path(path)
    {
        ::mkdir(path.c_str(), 0755);
        m_mounted = ::mount("quorvane-test", path.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!m_mounted)
            m_problem = std::strerror(errno);
    }
    ~SmallDisk()
    {
        for (auto it = m_bound.rbegin(); it != m_bound.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool Mounted() const { return m_mounted; }
    [[nodiscard]] const std::string& Problem() const { return m_problem; }
    [[nodiscard]] const std::string& Path() const { return m_path; }

    // The whole disk read-only, as after an error of the file system.
    bool MakeReadOnly() { return ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m") == 0; }
    // One folder on it read-only (a bind mount of itself), the rest still writable.
    bool MakeFolderReadOnly(const std::string& relative)
    {
        const std::string folder = m_path + "/" + relative;
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        m_bound.push_back(folder);
        return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    // Every byte of it taken.
    bool Fill()
    {
        const int fd = ::open((m_path + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string chunk(4096, 'x');
        ssize_t written = 0;
        while ((written = ::write(fd, chunk.data(), chunk.size())) > 0) {
        }
        const bool full = written < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    std::string m_path;
    bool m_mounted = false;
    std::string m_problem;
    std::vector<std::string> m_bound;
};

bool holdsEnergyLog(const std::string& logBase)
{
    QDirIterator files(QString::fromStdString(logBase + "/Log/LogEnergy"), {"EnergyLog_*.csv"}, QDir::Files,
                       QDirIterator::Subdirectories);
    return files.hasNext();
}

} // namespace

// SIGTERM ends the program within 2 s with what can be written written, also when the Log disk
// fails under it: a write that fails is reported and given up, never retried or waited for.
TEST_F(Daemon, EndsSoonAfterSigtermWhenTheLogDiskFailsUnderIt)
{
    // The promise is 2 s; the bound leaves room for a loaded machine (the close sequence lets
    // the acquisition end its cycle first, up to a second on the line) while a close that
    // waits on the disk (a retry, a time-out) still fails it.
    constexpr auto kBound = std::chrono::seconds(5);
    const struct {
        const char* name;
        bool (*fail)(SmallDisk& disk);
        bool energyLogWritten; // where the disk still allowed it
        const char* warning;
    } cases[] = {
        {"read-only Log disk", [](SmallDisk& disk) { return disk.MakeReadOnly(); }, false,
         "Warning: Error writing Total Energy Log."},
        {"full Log disk", [](SmallDisk& disk) { return disk.Fill(); }, false, "Warning: Error writing Total Energy Log."},
        {"read-only event log folder", [](SmallDisk& disk) { return disk.MakeFolderReadOnly("Log/LogEvent"); }, true,
         "Error writing " /* the event log's path follows */},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(QDir(folder.path()).filePath("disk" + QString::number(++number)).toStdString());
        if (!disk.Mounted())
            GTEST_SKIP() << "a small disk cannot be mounted here (" << disk.Problem() << "); this test needs root";
        output.clear();
        auto daemon = start(disk.Path());
        ASSERT_TRUE(waitForLine(*daemon, "Inverter connected.")) << output;
        ASSERT_TRUE(c.fail(disk)) << std::strerror(errno);

        const auto signalled = std::chrono::steady_clock::now();
        daemon->Signal(SIGTERM);
        const auto status = daemon->WaitForExit(kBound);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
        EXPECT_EQ(status, 0) << "still running " << took.count() << " ms after SIGTERM\n" << output;
        EXPECT_TRUE(waitForLine(*daemon, c.warning)) << output;
        EXPECT_EQ(holdsEnergyLog(disk.Path()), c.energyLogWritten) << output;
    }
}
