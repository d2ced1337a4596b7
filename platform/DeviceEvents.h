// Device arrival and removal, as the kernel and udev report them.
//
// A DeviceEventSource hands out a file descriptor that becomes readable when
// events wait, and reads them without blocking. The system's source listens
// to udev's netlink socket for the tty and usb subsystems; where no netlink
// socket can be had (a sandbox) it cannot be opened, and the caller goes on
// without it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ports {

struct DeviceEvent {
    std::string action;    // "add", "remove", "change", "bind", ...
    std::string subsystem; // "tty", "usb"
    std::string syspath;   // "/sys/devices/..."
    std::string devnode;   // "/dev/ttyUSB0", or "" for a device without a node
};

class DeviceEventSource {
public:
    virtual ~DeviceEventSource() = default;
    // Readable when events wait; stays open for the life of the source.
    virtual int Fd() const = 0;
    // The events that wait now (never blocks; may be empty).
    virtual std::vector<DeviceEvent> Read() = 0;
};

// udev's monitor for the tty and usb subsystems; null with `error` set when
// it cannot be made.
std::unique_ptr<DeviceEventSource> OpenUdevEvents(std::string& error);

// True for a device the port list never shows (a virtual one, such as a
// pseudo-terminal or a console): arrivals of those are ignored.
bool IsVirtualDevice(const DeviceEvent& e);

} // namespace ports
