#pragma once

#include <string>
#include <vector>

namespace quorvane {

// A serial adapter under the name udev makes from the adapter's own identity (its maker's
// and model's ids and its serial number): "/dev/serial/by-id/usb-..." stays the same across
// reboots and replugging, whichever ttyUSBn or ttyACMn the adapter gets this time.
struct StableSerialName {
    std::string StablePath; // "/dev/serial/by-id/usb-...-if00-port0"
    std::string DevicePath; // the device it leads to now: "/dev/ttyUSB0"
    bool operator==(const StableSerialName&) const = default;
};

// The serial adapters present under their stable names, in the order of the names; none on a
// machine where udev made no such folder. Reads the folder only when asked; any thread.
[[nodiscard]] std::vector<StableSerialName> ListStableSerialNames(const std::string& devRoot = "/dev");

} // namespace quorvane
