#pragma once

// A real ser2net (Debian's package) in front of a serial device, raw TCP on 127.0.0.1: the
// bridge an owner puts at the inverter. Its port is the one the system hands out at the first
// start and stays the same when the bridge is stopped and started again, as the program's
// settings name it.
#include "ChildProcess.h"
#include "WaitUntil.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace quorvane::fakes {

class Ser2netBridge {
public:
    static constexpr const char* kProgram = "/usr/sbin/ser2net";

    explicit Ser2netBridge(std::string device) : m_device(std::move(device)) {}
    Ser2netBridge(const Ser2netBridge&) = delete;
    Ser2netBridge& operator=(const Ser2netBridge&) = delete;

    [[nodiscard]] static bool Installed() { return ::access(kProgram, X_OK) == 0; }

    // Starts ser2net and waits until it listens; false when it did not.
    bool Start()
    {
        const std::string pidFile = "/tmp/quorvane-ser2net-" + std::to_string(::getpid()) + ".pid";
        m_process = std::make_unique<ChildProcess>(
            kProgram,
            std::vector<std::string>{"-n", "-u", "-P", pidFile, "-Y", "connection: &inverter", "-Y",
                                     "  accepter: tcp,127.0.0.1," + std::to_string(m_port), "-Y",
                                     "  connector: serialdev," + m_device + ",2400n81,local", "-Y", "  options:",
                                     "-Y", "    kickolduser: true", "-Y", "    chardelay: false"},
            ChildProcess::Input::Inherited, ChildProcess::Errors::Merged);
        return WaitUntil([&] {
            const int port = listeningPort();
            if (port > 0)
                m_port = port;
            return port > 0;
        });
    }
    // Ends ser2net as a service stop would; every connection through it ends.
    void Stop()
    {
        if (!m_process)
            return;
        m_process->Signal(SIGTERM);
        m_process->Signal(SIGCONT); // a paused one takes its stop too
        if (!m_process->WaitForExit(kPatience))
            m_process->KillNow();
        m_process.reset();
    }
    ~Ser2netBridge() { Stop(); }
    // Freezes ser2net with its connections open, as a bridge that hangs: the kernel still
    // takes bytes and new connections, nothing goes on to the line or comes back.
    void Pause()
    {
        if (m_process)
            m_process->Signal(SIGSTOP);
    }
    void Resume()
    {
        if (m_process)
            m_process->Signal(SIGCONT);
    }

    [[nodiscard]] int Port() const { return m_port; }
    // The entry a port's mapping names it by.
    [[nodiscard]] std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }

private:
    // The port ser2net listens on, read from the kernel's table of its sockets; 0 while none.
    // Until the child has become ser2net it holds the test's own descriptors (a web server's
    // listening socket among them): those are not ser2net's. Once a port was handed out, only
    // that one counts.
    [[nodiscard]] int listeningPort() const
    {
        if (!m_process || m_process->Pid() <= 0)
            return 0;
        const std::string process = "/proc/" + std::to_string(m_process->Pid());
        std::string command;
        std::getline(std::ifstream(process + "/comm"), command);
        if (command != "ser2net")
            return 0;
        std::set<std::string> sockets;
        const std::string fds = process + "/fd";
        if (DIR* folder = ::opendir(fds.c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                char target[128] = {};
                const std::string path = fds + "/" + entry->d_name;
                const ssize_t size = ::readlink(path.c_str(), target, sizeof target - 1);
                const std::string link(target, size > 0 ? static_cast<size_t>(size) : 0);
                if (link.starts_with("socket:["))
                    sockets.insert(link.substr(8, link.size() - 9));
            }
            ::closedir(folder);
        }
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            constexpr const char* kListening = "0A";
            if (state != kListening || sockets.count(inode) == 0)
                continue;
            const int port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
            if (m_port == 0 || port == m_port)
                return port;
        }
        return 0;
    }

    std::string m_device;
    int m_port = 0; // 0 until the system handed one out
    std::unique_ptr<ChildProcess> m_process;
};

} // namespace quorvane::fakes
