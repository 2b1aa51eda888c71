/*
 * Lists the raw HID devices from sysfs with each one's USB id, product name and serial number, and
 * reads USB ids written as text in the settings. List walks the class/hidraw folder, readDevice
 * parses each entry's uevent file, and the result is sorted by device number. WithIds, At and
 * FindAgain each filter a fresh List, so every call reads the folder again and sees devices that
 * came or went since. The class keeps nothing but its two roots.
 */
#include "inverter/HidrawDirectory.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quorvane {

namespace {

std::string_view trimmed(std::string_view text)
{
    // Text of blanks only gives an empty view; "  0665 \n" gives "0665".
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

template <typename Number>
std::optional<Number> parseHex(std::string_view text)
{
    Number value = 0;
    // from_chars takes no "0x" prefix and no sign, and stops at the first non-hex character, so
    // "12g" fails on the end check; a value too large for Number fails too, e.g. "10000" as 16
    // bits.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "0003:00000665:00005161" (bus, vendor, product): the two ids in their low 16 bits.
std::optional<UsbId> parseHidId(std::string_view text)
{
    const auto first = text.find(':');
    // When there is no first colon, searching from npos also finds nothing, so both cases fall to
    // the same return.
    const auto second = text.find(':', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        return std::nullopt;
    // sysfs writes each id in eight hex digits, so it is read as 32 bits and masked: "00000665"
    // gives 0x0665.
    const auto vendor = parseHex<std::uint32_t>(text.substr(first + 1, second - first - 1));
    const auto product = parseHex<std::uint32_t>(text.substr(second + 1));
    if (!vendor || !product)
        return std::nullopt;
    return UsbId{static_cast<std::uint16_t>(*vendor & 0xFFFF), static_cast<std::uint16_t>(*product & 0xFFFF)};
}

// The number in "hidraw12", for the order of the list.
int deviceNumber(const std::string& name)
{
    int number = 0;
    // Skips the "hidraw" prefix; min keeps substr in range for a shorter name, and a name without
    // digits leaves the number at 0.
    const std::string_view digits = std::string_view(name).substr(std::min(name.size(), std::string_view("hidraw").size()));
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

std::optional<HidrawDevice> readDevice(const std::filesystem::path& entry, const std::string& devRoot)
{
    // A missing or unreadable uevent file ends the loop at once, leaves id empty and so drops the
    // device.
    std::ifstream uevent(entry / "device" / "uevent");
    std::optional<UsbId> id;
    std::string product;
    std::string serial;
    for (std::string line; std::getline(uevent, line);) {
        if (line.starts_with("HID_ID="))
            id = parseHidId(trimmed(std::string_view(line).substr(7)));
        else if (line.starts_with("HID_NAME="))
            product = trimmed(std::string_view(line).substr(9));
        else if (line.starts_with("HID_UNIQ="))
            serial = trimmed(std::string_view(line).substr(9));
    }
    // A device needs a readable HID_ID to be listed; name and serial may stay empty.
    if (!id)
        return std::nullopt;
    const std::string name = entry.filename().string();
    return HidrawDevice{name, devRoot + "/" + name, *id, product, serial};
}

} // namespace

std::string UsbIdText(UsbId id)
{
    // "xxxx:xxxx" is nine characters plus the terminating NUL.
    char text[10];
    std::snprintf(text, sizeof text, "%04x:%04x", id.Vendor, id.Product);
    return text;
}

std::optional<UsbId> ParseUsbId(std::string_view text)
{
    text = trimmed(text);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    // Parsing as 16 bits rejects an id of more than four significant hex digits, e.g.
    // "10665:5161".
    const auto vendor = parseHex<std::uint16_t>(text.substr(0, colon));
    const auto product = parseHex<std::uint16_t>(text.substr(colon + 1));
    if (!vendor || !product)
        return std::nullopt;
    return UsbId{*vendor, *product};
}

std::vector<UsbId> SearchedUsbIds(std::string_view extraIds)
{
    // The default id always comes first, and repeated ids are dropped: "1234:5678, bad,0665:5161"
    // gives 0665:5161 then 1234:5678.
    std::vector<UsbId> ids{kInverterUsbId};
    while (!extraIds.empty()) {
        const auto comma = extraIds.find(',');
        const auto id = ParseUsbId(extraIds.substr(0, comma));
        if (id && std::find(ids.begin(), ids.end(), *id) == ids.end())
            ids.push_back(*id);
        // A trailing comma empties the rest and ends the loop; an empty entry between two commas
        // fails to parse and is skipped.
        extraIds = comma == std::string_view::npos ? std::string_view{} : extraIds.substr(comma + 1);
    }
    return ids;
}

HidrawDirectory::HidrawDirectory(std::string sysfsRoot, std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot))
{
}

std::vector<HidrawDevice> HidrawDirectory::List() const
{
    std::vector<HidrawDevice> devices;
    // Devices come and go while the folder is read: an error ends the list, it never throws.
    std::error_code error;
    // A missing folder sets error in the constructor, so the list is simply empty.
    for (std::filesystem::directory_iterator entry(m_sysfsRoot + "/class/hidraw", error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->path().filename().string().starts_with("hidraw"))
            continue;
        if (auto device = readDevice(entry->path(), m_devRoot))
            devices.push_back(std::move(*device));
    }
    // Orders by number, not by name as text, so hidraw2 comes before hidraw10.
    std::sort(devices.begin(), devices.end(), [](const HidrawDevice& a, const HidrawDevice& b) {
        return deviceNumber(a.Name) < deviceNumber(b.Name);
    });
    return devices;
}

std::optional<HidrawDevice> HidrawDirectory::At(const std::string& devicePath) const
{
    std::error_code error;
    // If the wanted path cannot be resolved, only a device whose path is the exact same string
    // matches.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(devicePath, error);
    for (HidrawDevice& device : List()) {
        std::error_code ignored;
        // The exact string is tried first; otherwise both paths are compared with links resolved.
        if (device.DevicePath == devicePath || (!error && std::filesystem::weakly_canonical(device.DevicePath, ignored) == wanted))
            return std::move(device);
    }
    return std::nullopt;
}

std::optional<HidrawDevice> HidrawDirectory::FindAgain(const HidrawDevice& known) const
{
    // Only devices with the known id are candidates; with a serial number, those with another
    // serial are removed too.
    std::vector<HidrawDevice> candidates = WithIds({known.Id});
    if (!known.Serial.empty())
        std::erase_if(candidates, [&](const HidrawDevice& device) { return device.Serial != known.Serial; });
    // Without a serial number two units of one kind look the same: none is taken for the other.
    if (candidates.size() != 1)
        return std::nullopt;
    return std::move(candidates.front());
}

std::vector<HidrawDevice> HidrawDirectory::WithIds(const std::vector<UsbId>& ids) const
{
    std::vector<HidrawDevice> devices = List();
    // Keeps a device only if its id is in ids.
    std::erase_if(devices, [&](const HidrawDevice& device) {
        return std::find(ids.begin(), ids.end(), device.Id) == ids.end();
    });
    return devices;
}

} // namespace quorvane
