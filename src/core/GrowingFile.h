#pragma once

#include "core/AtomicFile.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// A file kept equal to a text that mostly grows at its end, such as the event log: replaced
// whole when it must be, otherwise only what is new is appended. An append goes only onto
// the very file the last write (or Adopt) left, unchanged since: same device and inode, same
// size and change times. So it never lands on a file removed, replaced or edited from
// outside, nor glues onto a line cut off by an earlier crash; the caller replaces those.
// Every write is all or nothing, as AtomicFile's.
// Thread ownership: the thread that writes the file (the core thread).
class GrowingFile {
public:
    [[nodiscard]] FileWriteError Replace(const std::string& path, std::string_view content);
    // Appends `content` (possibly nothing) to the file as it was left. Nothing when the file at
    // `path` is not that file as it was left: then nothing was written, and the caller
    // replaces it. After a failed append the file is cut back and is replaced next time.
    [[nodiscard]] std::optional<FileWriteError> Append(const std::string& path, std::string_view content);
    // The file at `path`, as it is now, was read and found to hold what its writer holds.
    void Adopt(const std::string& path);

private:
    struct Identity {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modifiedNs = 0;
        long long changedNs = 0;
        bool operator==(const Identity&) const = default;
    };
    [[nodiscard]] static std::optional<Identity> identityOf(int fd);
    [[nodiscard]] static std::optional<Identity> identityOf(const std::string& path);

    std::string m_path;
    std::optional<Identity> m_left; // the file as the last write left it
};

} // namespace quorvane
