#pragma once

#include <string>
#include <vector>

namespace quorvane {

// Keeps a second program off what a running one owns, for as long as it lives: its settings
// file and its Log folder. Two programs on one settings file would overwrite each other's
// saves; two on one Log folder would write rows into the same files and fight over the web port.
//
// The settings file is held however it is named: "<settings file>.lock" beside the path given,
// "<file>.lock" beside the file a link leads to, and a lock on the file itself for another hard
// link to it. The lock files are files of their own because the settings file is replaced whole
// when it is saved. The Log folder is held by "Log/.lock". The kernel drops every lock when the
// process ends, however it ends, so a crash never leaves a stale one behind; the files stay.
// Thread ownership: the thread that made it (the main thread), before the core starts.
class InstanceLock {
public:
    // `logFolder` empty: the settings file only.
    explicit InstanceLock(const std::string& settingsPath, const std::string& logFolder = {});
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    [[nodiscard]] bool Held() const { return m_problem.empty(); }
    // Why the locks are not held: another program holds one (naming its process when known),
    // or a lock file could not be made.
    [[nodiscard]] const std::string& Problem() const { return m_problem; }

    // The name of the Log folder's lock file; nothing that lists the logs shows it.
    static constexpr const char* kLogFolderLockName = ".lock";

private:
    enum class Taken { Held, Busy, Failed, Skipped };
    // Locks the file at `path` (made when `create`) and keeps its descriptor. Busy: `holder`
    // names the process that holds it, when known.
    Taken take(const std::string& path, bool create, std::string& holder, std::string& failure);

    std::vector<int> m_fds;
    std::string m_problem;
};

} // namespace quorvane
