// One program per settings file and per Log folder, whatever the names they are reached by and
// whichever of the two programs runs: the real quorvaned and the real desktop program (on the
// offscreen platform), as a person or a service manager would start them.
#include "ChildProcess.h"
#include "DaemonRun.h"
#include "ProgramInFolder.h"
#include "WaitUntil.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace quorvane;
using fakes::kPatience;

namespace {

// Not connecting, the live page on a port the system hands out.
constexpr const char* kSettings = "[Main]\r\nAutoConnect=0\r\n[Http]\r\nPort=0\r\n";

std::string in(const QTemporaryDir& folder, const char* name)
{
    return QDir(folder.path()).filePath(name).toStdString();
}

void writeSettings(const std::string& path)
{
    std::ofstream(path, std::ios::binary) << kSettings;
}

// A second quorvaned: it must end at once with one line on standard error.
std::string refusalOfDaemon(const std::string& settings, const std::string& logBase)
{
    fakes::ChildProcess second(QUORVANED, {"--config", settings, "--log-dir", logBase},
                               fakes::ChildProcess::Input::Inherited, fakes::ChildProcess::Errors::Merged);
    const auto status = second.WaitForExit(kPatience);
    EXPECT_EQ(status, 1);
    return second.ReadLine(std::chrono::seconds(5)).value_or("(nothing)");
}

// Reads the desktop program's output until a line holds `text`; that line, or what it said.
std::string desktopLine(QProcess& quorvane, const std::string& text)
{
    std::string seen;
    fakes::WaitUntil([&] {
        while (quorvane.canReadLine()) {
            const std::string line = quorvane.readLine().trimmed().toStdString();
            if (line.find(text) != std::string::npos) {
                seen = line;
                return true;
            }
        }
        quorvane.waitForReadyRead(100);
        return false;
    });
    return seen;
}

// A second desktop program: it says why on standard error, shows the same in a box and ends
// with 1 once the box is closed, or at once on SIGTERM (nobody closes a box offscreen).
std::string refusalOfDesktop(const QTemporaryDir& folder)
{
    QProcess second;
    if (!fakes::StartProgramIn(second, folder.path(), 30000, QProcess::MergedChannels))
        return "(not started)";
    const std::string line = desktopLine(second, "not started");
    second.terminate();
    EXPECT_TRUE(second.waitForFinished(static_cast<int>(std::chrono::milliseconds(kPatience).count())));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    return line;
}

} // namespace

TEST(StartRefusal, ASecondProgramOnTheSameSettingsFileOrLogFolderIsRefusedNamingTheFirst)
{
    QTemporaryDir first;
    QTemporaryDir other;
    QTemporaryDir desktopBeside;
    const std::string settings = in(first, "quorvane.INI");
    writeSettings(settings);
    fakes::ChildProcess daemon(QUORVANED, {"--config", settings, "--log-dir", first.path().toStdString()});
    std::string output;
    ASSERT_GT(fakes::LivePagePort(daemon, output), 0) << output;
    const std::string process = " (process " + std::to_string(daemon.Pid()) + ")";

    const std::string link = in(other, "link.INI");
    const std::string hardLink = in(other, "hard.INI");
    const std::string otherSettings = in(other, "other.INI");
    ASSERT_EQ(::symlink(settings.c_str(), link.c_str()), 0);
    ASSERT_EQ(::link(settings.c_str(), hardLink.c_str()), 0);
    writeSettings(otherSettings);
    ASSERT_EQ(::symlink(settings.c_str(), in(desktopBeside, "quorvane.INI").c_str()), 0);
    const std::string otherBase = other.path().toStdString();
    const std::string logFolder = first.path().toStdString() + "/Log";

    const struct {
        const char* name;
        std::string said;
        std::string expected;
    } cases[] = {
        {"the same path", refusalOfDaemon(settings, otherBase),
         "quorvaned: not started: another program already runs on " + settings + process},
        {"a symbolic link", refusalOfDaemon(link, otherBase),
         "quorvaned: not started: another program already runs on " + link + ", which is " + settings + process},
        {"a hard link", refusalOfDaemon(hardLink, otherBase),
         "quorvaned: not started: another program already runs on " + hardLink + " under another name" + process},
        {"the same Log folder", refusalOfDaemon(otherSettings, first.path().toStdString()),
         "quorvaned: not started: another program already writes its logs to " + logFolder + process},
        {"the desktop program in the daemon's folder", refusalOfDesktop(first),
         "quorvane: not started: another program already runs on " + settings + process},
        {"the desktop program on a link to the daemon's settings", refusalOfDesktop(desktopBeside),
         "quorvane: not started: another program already runs on " + in(desktopBeside, "quorvane.INI") + ", which is "
             + settings + process},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.said, c.expected) << c.name;

    daemon.Signal(SIGTERM);
    EXPECT_EQ(daemon.WaitForExit(kPatience), 0);
}

TEST(StartRefusal, TheDaemonIsRefusedTheLogFolderOfARunningDesktopProgram)
{
    QTemporaryDir desktopFolder;
    QTemporaryDir other;
    writeSettings(fakes::SettingsFileIn(desktopFolder.path()).toStdString());
    QProcess desktop;
    ASSERT_TRUE(fakes::StartProgramIn(desktop, desktopFolder.path(), 30000, QProcess::MergedChannels));
    ASSERT_NE(desktopLine(desktop, "Live page: "), "");

    const std::string otherSettings = in(other, "other.INI");
    writeSettings(otherSettings);
    EXPECT_EQ(refusalOfDaemon(otherSettings, desktopFolder.path().toStdString()),
              "quorvaned: not started: another program already writes its logs to "
                  + desktopFolder.path().toStdString() + "/Log (process " + std::to_string(desktop.processId()) + ")");

    desktop.terminate();
    EXPECT_TRUE(desktop.waitForFinished(static_cast<int>(std::chrono::milliseconds(kPatience).count())));
    EXPECT_EQ(desktop.exitCode(), 0);
}

// The desktop program on a settings file it cannot read says so (also in a box) and ends.
TEST(StartRefusal, TheDesktopProgramRefusesToStartOnASettingsFileItCannotRead)
{
    QTemporaryDir folder;
    const std::string settings = fakes::SettingsFileIn(folder.path()).toStdString();
    ASSERT_EQ(::mkdir(settings.c_str(), 0755), 0);
    EXPECT_EQ(refusalOfDesktop(folder), "quorvane: not started: cannot read the settings file " + settings + ": Is a directory");
}
