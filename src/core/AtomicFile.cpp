/*
 * Writes files so that a crash leaves them whole. A full replacement goes to a temporary file,
 * which is flushed and renamed over the target, and then the folder is flushed. An append is
 * either written and flushed, or cut back to its old length. Both paths use writeAll, which keeps
 * writing until every byte is out, and toString turns each outcome into text for messages.
 */
#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvane {

const char* toString(FileWriteError error)
{
    switch (error) {
    case FileWriteError::None: return "no error";
    case FileWriteError::CreateTemporary: return "the temporary file could not be created";
    case FileWriteError::Open: return "the file could not be opened";
    case FileWriteError::Write: return "the temporary file could not be written";
    case FileWriteError::Flush: return "the temporary file could not be flushed to disk";
    case FileWriteError::Rename: return "the temporary file could not replace the old file";
    case FileWriteError::Append: return "the row could not be appended, the file is as it was";
    case FileWriteError::AppendFlush: return "the row could not be flushed to disk, the file is as it was";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown error";
}

namespace {

// Loops because write may take only part of the buffer; an interrupted call (EINTR) is retried,
// while an error or a write of zero bytes ends with false.
bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        content.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Example: "logs/a.txt" gives "logs", "/a.txt" gives "/", and a bare "a.txt" gives ".".
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is durable only once the folder entry itself is on disk.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool (*g_beforeRename)(const std::string&) = nullptr;

} // namespace

void SetBeforeRenameHookForTests(bool (*hook)(const std::string& path))
{
    g_beforeRename = hook;
}

FileWriteError WriteFileAtomically(const std::string& path, std::string_view content)
{
    // One writer per file (the core thread), so a fixed name beside the file will do; a stale
    // one left by a crash is simply overwritten.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return FileWriteError::CreateTemporary;

    // The outcome is kept rather than returned at once so the descriptor is closed on every path.
    FileWriteError result = FileWriteError::None;
    if (!writeAll(fd, content))
        result = FileWriteError::Write;
    else if (::fsync(fd) != 0)
        result = FileWriteError::Flush;
    ::close(fd);
    if (result == FileWriteError::None && g_beforeRename != nullptr && !g_beforeRename(path))
        return FileWriteError::Rename; // the "crash": the temporary file stays, as it would
    if (result == FileWriteError::None && ::rename(temporary.c_str(), path.c_str()) != 0)
        result = FileWriteError::Rename;
    // A failure at or before the rename leaves the target as it was, so only the temporary file is
    // removed.
    if (result != FileWriteError::None) {
        ::unlink(temporary.c_str());
        return result;
    }
    syncFolder(folderOf(path));
    return FileWriteError::None;
}


FileWriteError AppendDurably(const std::string& path, std::string_view line)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return FileWriteError::Open;
    std::string content;
    // The length before the append, used both for the line-end check and as the point a failed
    // append is cut back to; when lseek fails it is -1 and no cut-back happens.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    // Example: a 10-byte file ending in 'x' gets "\r\n" before the line, and a failed append cuts
    // it back to those 10 bytes.
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n')
        content = "\r\n";
    content += line;
    const FileWriteError result = AppendToOpenFile(fd, size, content);
    ::close(fd);
    return result;
}

FileWriteError AppendToOpenFile(int fd, std::int64_t size, std::string_view content)
{
    FileWriteError result = FileWriteError::None;
    if (!writeAll(fd, content))
        result = FileWriteError::Append;
    else if (::fsync(fd) != 0)
        result = FileWriteError::AppendFlush;
    if (result != FileWriteError::None && size >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
        ::fsync(fd);
    return result;
}

} // namespace quorvane
