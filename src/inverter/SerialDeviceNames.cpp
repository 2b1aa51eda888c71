#include "inverter/SerialDeviceNames.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorvane {

std::vector<StableSerialName> ListStableSerialNames(const std::string& devRoot)
{
    namespace fs = std::filesystem;
    std::vector<StableSerialName> names;
    const fs::path folder = fs::path(devRoot) / "serial" / "by-id";
    // Adapters come and go while the folder is read: an error ends the list, it never throws.
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code broken;
        if (!entry->is_symlink(broken))
            continue;
        const fs::path target = fs::read_symlink(entry->path(), broken);
        if (broken)
            continue;
        // udev's links are relative ("../../ttyUSB0"); the device is named as a path of its own.
        const fs::path device = fs::weakly_canonical(target.is_absolute() ? target : folder / target, broken);
        names.push_back({entry->path().string(), broken ? target.string() : device.string()});
    }
    std::sort(names.begin(), names.end(),
              [](const StableSerialName& a, const StableSerialName& b) { return a.StablePath < b.StablePath; });
    return names;
}

} // namespace quorvane
