#include "platform/DeviceEvents.h"

#include <cerrno>
#include <cstring>
#include <libudev.h>

namespace ports {

namespace {

class UdevEvents final : public DeviceEventSource {
public:
    UdevEvents(udev* u, udev_monitor* m) : m_udev(u), m_monitor(m) {}
    ~UdevEvents() override {
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }
    int Fd() const override { return udev_monitor_get_fd(m_monitor); }
    std::vector<DeviceEvent> Read() override {
        std::vector<DeviceEvent> out;
        // The socket is non-blocking: receive until it is empty.
        while (udev_device* d = udev_monitor_receive_device(m_monitor)) {
            DeviceEvent e;
            auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
            e.action = text(udev_device_get_action(d));
            e.subsystem = text(udev_device_get_subsystem(d));
            e.syspath = text(udev_device_get_syspath(d));
            e.devnode = text(udev_device_get_devnode(d));
            udev_device_unref(d);
            out.push_back(std::move(e));
        }
        return out;
    }

private:
    udev* m_udev;
    udev_monitor* m_monitor;
};

std::string Reason(const char* what, int err) {
    return std::string(what) + ": " + (err != 0 ? std::strerror(err) : "failed");
}

} // namespace

std::unique_ptr<DeviceEventSource> OpenUdevEvents(std::string& error) {
    udev* u = udev_new();
    if (u == nullptr) {
        error = Reason("udev_new", errno);
        return nullptr;
    }
    // Events after udev's rules ran, so the device node exists when the
    // port list is built again.
    udev_monitor* m = udev_monitor_new_from_netlink(u, "udev");
    if (m == nullptr) {
        error = Reason("udev monitor", errno);
        udev_unref(u);
        return nullptr;
    }
    int r = udev_monitor_filter_add_match_subsystem_devtype(m, "tty", nullptr);
    if (r >= 0) r = udev_monitor_filter_add_match_subsystem_devtype(m, "usb", nullptr);
    if (r >= 0) r = udev_monitor_enable_receiving(m);
    if (r < 0) {
        error = Reason("udev monitor", -r);
        udev_monitor_unref(m);
        udev_unref(u);
        return nullptr;
    }
    return std::make_unique<UdevEvents>(u, m);
}

bool IsVirtualDevice(const DeviceEvent& e) {
    return e.syspath.find("/devices/virtual/") != std::string::npos;
}

} // namespace ports
