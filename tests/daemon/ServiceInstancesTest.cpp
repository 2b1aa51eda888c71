// Several inverters on one machine, one service each, started as the quorvaned@.service
// template starts them: two daemons on two simulators (one of them behind a real ser2net), each
// with the template's command line for its instance name. Nothing is shared: each has its own
// folder, settings, lock, Log tree and MQTT topics, and a second start of an instance is
// refused while the other instance runs on.
#include "ChildProcess.h"
#include "DaemonRun.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "Ser2netBridge.h"
#include "WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvane;
using fakes::ChildProcess;

namespace {

const std::string kTemplate = QUORVANE_PACKAGING_DIR "/quorvaned@.service";
const std::string kStateRoot = "/var/lib/quorvane";

// The value of `key` in the unit file's [Service] section as written there.
std::string unitValue(const std::string& key)
{
    std::ifstream unit(kTemplate);
    for (std::string line; std::getline(unit, line);)
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    return {};
}

// `text` with systemd's instance specifier given `instance`, and the state root moved to
// `root` and the program to the one built here, as the unit would run them.
std::string asStarted(std::string text, const std::string& instance, const std::string& root)
{
    text = std::regex_replace(text, std::regex("%i"), instance);
    text = std::regex_replace(text, std::regex(kStateRoot), root);
    return std::regex_replace(text, std::regex("/usr/bin/quorvaned"), QUORVANED);
}

// One instance: its simulator, perhaps a bridge in front of it, and its daemon as the template
// starts it.
class Instance {
public:
    Instance(std::string name, std::string serial, std::string root)
        : m_name(std::move(name)), m_serial(std::move(serial)), m_root(std::move(root))
    {
    }

    ::testing::AssertionResult Start(int brokerPort, bool throughBridge)
    {
        m_simulator = std::make_unique<ChildProcess>(
            QUORVANE_SIMULATOR_PATH, std::vector<std::string>{"--full-speed", "--delay", "50", "--serial", m_serial},
            ChildProcess::Input::Piped);
        const std::string announcement = "Inverter simulator on ";
        const auto line = fakes::WaitForOutputLine(*m_simulator, announcement, m_output);
        if (!line)
            return ::testing::AssertionFailure() << "the simulator did not start: " << m_output;
        std::string device = line->substr(line->find(announcement) + announcement.size());
        if (throughBridge) {
            m_bridge = std::make_unique<fakes::Ser2netBridge>(device);
            if (!m_bridge->Start())
                return ::testing::AssertionFailure() << "ser2net did not start";
            device = m_bridge->Address();
        }
        m_device = device;
        // The unit's StateDirectory, made by systemd before the start.
        const std::string folder = Folder();
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/quorvane.INI", std::ios::binary)
            << fakes::SerialLineSettings(device) << "[Mqtt]\r\nEnabled=1\r\nHost=localhost\r\nPort=" << brokerPort << "\r\n";
        m_daemon = startDaemon();
        return ::testing::AssertionSuccess();
    }
    // The daemon the template's ExecStart makes for this instance.
    [[nodiscard]] std::unique_ptr<ChildProcess> startDaemon() const
    {
        std::istringstream words(asStarted(unitValue("ExecStart"), m_name, m_root));
        std::vector<std::string> arguments;
        std::string program;
        words >> program;
        for (std::string word; words >> word;)
            arguments.push_back(word);
        return std::make_unique<ChildProcess>(program, arguments, ChildProcess::Input::Inherited,
                                              ChildProcess::Errors::Merged);
    }

    [[nodiscard]] std::string Folder() const { return asStarted(kStateRoot + "/%i", m_name, m_root); }
    [[nodiscard]] const std::string& Device() const { return m_device; }
    [[nodiscard]] std::string TopicPrefix() const { return "quorvane/" + m_serial; }
    bool WaitForLine(const std::string& text) { return fakes::WaitForOutputLine(*m_daemon, text, m_output).has_value(); }
    [[nodiscard]] const std::string& Output() const { return m_output; }
    std::optional<int> Stop()
    {
        m_daemon->Signal(SIGTERM);
        return m_daemon->WaitForExit(fakes::kPatience);
    }

private:
    std::string m_name;
    std::string m_serial;
    std::string m_root;
    std::string m_device;
    std::unique_ptr<ChildProcess> m_simulator;
    std::unique_ptr<fakes::Ser2netBridge> m_bridge;
    std::unique_ptr<ChildProcess> m_daemon;
    std::string m_output;
};

// Every file under `folder`, relative to it.
std::vector<std::string> filesUnder(const std::string& folder)
{
    std::vector<std::string> files;
    QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(QDir(QString::fromStdString(folder)).relativeFilePath(it.next()).toStdString());
    return files;
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(ServiceInstances, TheTemplateKeepsEachInstanceInAFolderOfItsOwn)
{
    EXPECT_EQ(unitValue("ExecStart"),
              "/usr/bin/quorvaned --config /var/lib/quorvane/%i/quorvane.INI --log-dir /var/lib/quorvane/%i");
    EXPECT_EQ(unitValue("StateDirectory"), "quorvane/%i");
    EXPECT_EQ(unitValue("WorkingDirectory"), "/var/lib/quorvane/%i");
    EXPECT_EQ(unitValue("ReadWritePaths"), "") << "nothing writable beyond the instance's folder";
}

TEST(ServiceInstances, TwoInvertersTwoServicesShareNothing)
{
    ASSERT_TRUE(fakes::Ser2netBridge::Installed()) << "scripts/setup installs ser2net";
    fakes::MosquittoBroker broker;
    fakes::MqttSubscriber subscriber(broker.Port(), "quorvane/#");
    QTemporaryDir root;
    Instance garage("garage", "96342108100071", root.path().toStdString());
    Instance shed("shed", "96342108100072", root.path().toStdString());
    ASSERT_TRUE(garage.Start(broker.Port(), false));
    ASSERT_TRUE(shed.Start(broker.Port(), true)); // across the network
    for (Instance* instance : {&garage, &shed}) {
        ASSERT_TRUE(instance->WaitForLine("Connected to " + instance->Device() + " port and Inverter."))
            << instance->Output();
        EXPECT_TRUE(subscriber.WaitFor(instance->TopicPrefix() + "/availability",
                                       [](const auto& message) { return message.Payload == "online"; }))
            << instance->Output();
        EXPECT_TRUE(subscriber.WaitFor(instance->TopicPrefix() + "/state")) << instance->Output();
    }

    // A second start of an instance finds it held and leaves it running.
    const auto again = garage.startDaemon();
    EXPECT_EQ(again->WaitForExit(fakes::kPatience), 1);
    std::string refusal;
    while (const auto line = again->ReadLine(std::chrono::milliseconds(100)))
        refusal += *line + "\n";
    EXPECT_NE(refusal.find("quorvaned: not started:"), std::string::npos) << refusal;

    EXPECT_EQ(garage.Stop(), 0) << garage.Output();
    EXPECT_EQ(shed.Stop(), 0) << shed.Output();

    // Each instance's files are in its own folder, and name only its own inverter.
    for (Instance* instance : {&garage, &shed}) {
        const std::vector<std::string> files = filesUnder(instance->Folder());
        EXPECT_NE(std::find(files.begin(), files.end(), "quorvane.INI.lock"), files.end()) << instance->Folder();
        EXPECT_NE(std::find(files.begin(), files.end(), "Log/.lock"), files.end()) << instance->Folder();
        std::string eventLogs;
        for (const std::string& file : files)
            if (file.starts_with("Log/LogEvent/"))
                eventLogs += fileText(instance->Folder() + "/" + file);
        const Instance& other = instance == &garage ? shed : garage;
        EXPECT_NE(eventLogs.find("Connected to " + instance->Device() + " port"), std::string::npos) << eventLogs;
        EXPECT_EQ(eventLogs.find(other.Device()), std::string::npos) << eventLogs;
    }
    EXPECT_EQ(filesUnder(root.path().toStdString() + "/garage").size() + filesUnder(root.path().toStdString() + "/shed").size(),
              filesUnder(root.path().toStdString()).size())
        << "a file outside the instances' folders";
    // Each on the broker as a device of its own, neither pushing the other off (which would
    // show as a lost broker connection in its memo).
    EXPECT_EQ(garage.Output().find(" was lost "), std::string::npos) << garage.Output();
    EXPECT_EQ(shed.Output().find(" was lost "), std::string::npos) << shed.Output();
}
