/*
 * Turns a port name into a transport. A tcp entry becomes a socket connected to a bridge. Any
 * other name is opened through the OpenFile function, then driven as an HID port or a serial line
 * depending on what the device answers to. A failure at any step returns an empty OpenedPort.
 */
#include "inverter/DeviceOpener.h"

#include "inverter/DeviceDescriptor.h"
#include "inverter/HidrawPort.h"
#include "inverter/PosixSerialPort.h"
#include "inverter/TcpBridgePort.h"
#include "inverter/TcpEndpoint.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>

namespace quorvane {

DeviceOpener::DeviceOpener(OpenFile openFile)
    : m_openFile(openFile ? std::move(openFile) : OpenFile([](const std::string& device) { return OpenExclusively(device); }))
{
}

bool DeviceOpener::IsHidDevice(const std::string& device, int fd)
{
    // The path test comes first. The ioctl catches other names for a hidraw device, such as links,
    // because only the hidraw driver answers HIDIOCGRAWINFO.
    if (device.starts_with("/dev/hidraw"))
        return true;
    hidraw_devinfo info{};
    return ::ioctl(fd, HIDIOCGRAWINFO, &info) == 0;
}

OpenedPort DeviceOpener::open(const std::string& device)
{
    if (IsTcpEntry(device)) {
        const TcpEndpointReading address = ReadTcpEndpoint(device);
        const int socket = address.Endpoint ? ConnectToBridge(*address.Endpoint) : -1;
        // An address that does not read or a connection that fails both give an empty port.
        if (socket < 0)
            return {};
        OpenedPort opened;
        opened.transport = std::make_unique<TcpBridgePort>(socket);
        return opened;
    }
    const int fd = m_openFile(device);
    if (fd < 0)
        return {};
    if (!IsHidDevice(device, fd))
        return PosixSerialOpener::OpenSerialLine(fd);
    OpenedPort opened;
    opened.transport = std::make_unique<HidrawPort>(fd);
    return opened;
}

} // namespace quorvane
