#include "app/InstanceLock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quorvane {

namespace {

// What a lock file says: the process that holds it.
std::string readAll(int fd)
{
    std::string text;
    char chunk[64];
    ssize_t count = 0;
    while ((count = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0 && text.size() < 256)
        text.append(chunk, static_cast<size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The process that holds a lock on the file open as `fd`, as the kernel lists it in /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF"); empty when it is not listed.
std::string lockHolder(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return {};
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind >> mode >> access >> pid >> file;
        if (kind == "FLOCK" && file == wanted)
            return pid;
    }
    return {};
}

// The path with every link resolved; for a file not made yet, its folder's. Empty when even
// the folder is not there.
std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr)
        return buffer;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::realpath(folder.c_str(), buffer) == nullptr)
        return {};
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::string(buffer) + (std::string(buffer) == "/" ? "" : "/") + name;
}

bool sameFile(int first, int second)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string withHolder(const std::string& text, const std::string& holder)
{
    return holder.empty() ? text : text + " (process " + holder + ")";
}

} // namespace

InstanceLock::InstanceLock(const std::string& settingsPath, const std::string& logFolder)
{
    std::string holder;
    std::string failure;
    // 1. The path as given.
    switch (take(settingsPath + ".lock", true, holder, failure)) {
    case Taken::Busy:
        m_problem = withHolder("another program already runs on " + settingsPath, holder);
        break;
    case Taken::Failed:
        m_problem = failure;
        break;
    default:
        break;
    }
    // 2. The file a link leads to. Where no lock file can be made beside it, the lock on the
    //    file itself (3) still keeps a second program off while the file is there.
    if (const std::string real = resolved(settingsPath); m_problem.empty() && !real.empty() && real != settingsPath) {
        if (take(real + ".lock", true, holder, failure) == Taken::Busy)
            m_problem = withHolder("another program already runs on " + settingsPath + ", which is " + real, holder);
    }
    // 3. The file itself, reached under another name (a hard link). A file not made yet has no
    //    other name.
    if (m_problem.empty() && take(settingsPath, false, holder, failure) == Taken::Busy)
        m_problem = withHolder("another program already runs on " + settingsPath + " under another name", holder);
    // 4. The Log folder, made here when it is new. Where it cannot be made the core says so.
    if (m_problem.empty() && !logFolder.empty()) {
        ::mkdir(logFolder.c_str(), 0777);
        if (take(logFolder + "/" + kLogFolderLockName, true, holder, failure) == Taken::Busy)
            m_problem = withHolder("another program already writes its logs to " + logFolder, holder);
    }
    if (!m_problem.empty()) {
        for (const int fd : m_fds)
            ::close(fd);
        m_fds.clear();
    }
}

InstanceLock::~InstanceLock()
{
    for (const int fd : m_fds)
        ::close(fd); // the lock goes with the descriptor; the lock files stay for the next start
}

InstanceLock::Taken InstanceLock::take(const std::string& path, bool create, std::string& holder, std::string& failure)
{
    // Held open for reading only: a file held open for writing would keep the disk from being
    // made read-only while the program runs.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        failure = "cannot open " + path + ": " + std::strerror(errno);
        return create ? Taken::Failed : Taken::Skipped;
    }
    struct stat info {};
    const bool plainFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    for (const int held : m_fds) {
        if (sameFile(fd, held)) { // reached once more under another name: ours already
            ::close(fd);
            return Taken::Held;
        }
    }
    if (!plainFile) { // no settings file: the core says so
        ::close(fd);
        return Taken::Skipped;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        Taken taken = Taken::Failed;
        if (error == EWOULDBLOCK) {
            holder = lockHolder(fd);
            if (holder.empty() && create)
                holder = readAll(fd);
            taken = Taken::Busy;
        } else {
            failure = "cannot lock " + path + ": " + std::strerror(error);
        }
        ::close(fd);
        return taken;
    }
    m_fds.push_back(fd);
    if (const int writer = create ? ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1; writer >= 0) {
        // Who holds it, for the message a second start gives where the kernel's list of locks
        // cannot be read.
        const std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] const auto written = ::write(writer, pid.data(), pid.size());
        ::close(writer);
    }
    return Taken::Held;
}

} // namespace quorvane
