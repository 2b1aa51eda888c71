/*
 * Tracks the file last written so that later saves can append instead of rewriting it. Replace and
 * Adopt record the file's identity: device, inode, size and both change times. Append writes only
 * while the open file still matches that record; otherwise it returns nothing, and the caller
 * replaces the file whole. A successful write refreshes the record, and a failed one clears it.
 */
#include "core/GrowingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr long long kNsPerSecond = 1'000'000'000;

// Example: 2 seconds and 5 nanoseconds give 2000000005.
long long nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * kNsPerSecond + time.tv_nsec;
}

} // namespace

std::optional<GrowingFile::Identity> GrowingFile::identityOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return Identity{static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino),
                    static_cast<long long>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

std::optional<GrowingFile::Identity> GrowingFile::identityOf(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    auto identity = identityOf(fd);
    ::close(fd);
    return identity;
}

FileWriteError GrowingFile::Replace(const std::string& path, std::string_view content)
{
    const FileWriteError error = WriteFileAtomically(path, content);
    m_path = path;
    // Only a successful replacement is recorded, so after a failure the next Append returns
    // nothing.
    m_left = error == FileWriteError::None ? identityOf(path) : std::nullopt;
    return error;
}

std::optional<FileWriteError> GrowingFile::Append(const std::string& path, std::string_view content)
{
    if (!m_left || path != m_path)
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt; // removed (or no longer ours to write): replaced whole
    // A write from outside changes the modification time, and a replacement changes the inode, so
    // either one fails this comparison.
    if (identityOf(fd) != m_left) {
        ::close(fd);
        return std::nullopt;
    }
    FileWriteError error = FileWriteError::None;
    // Empty content writes nothing and keeps the record as it is.
    if (!content.empty()) {
        error = AppendToOpenFile(fd, m_left->size, content);
        // A failed append was cut back, but its times changed: the next write replaces it.
        m_left = error == FileWriteError::None ? identityOf(fd) : std::nullopt;
    }
    ::close(fd);
    return error;
}

void GrowingFile::Adopt(const std::string& path)
{
    m_path = path;
    m_left = identityOf(path);
}

} // namespace quorvane
