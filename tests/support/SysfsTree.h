// A small copy of the kernel's sysfs tree of serial ports, for the port scan
// to read: USB devices with their interfaces and ttys (usb-serial style:
// ttyUSB under a port device; CDC style: ttyACM on the interface itself),
// on-board serial-core ports with their UART type, virtual ttys. The layout
// and the links are those the kernel makes, rooted at `root`.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

class SysfsTree {
public:
    explicit SysfsTree(std::string root) : root_(std::move(root)) {
        Dir(root_ + "/sys/class/tty");
        Dir(root_ + "/sys/devices");
    }
    const std::string& Root() const { return root_; }

    // A USB device "1-<port>" with its identity and strings ("" leaves a
    // string out, as a device without one).
    void UsbDevice(const std::string& name, const std::string& vid, const std::string& pid,
                   const std::string& manufacturer, const std::string& product, int interfaces) {
        const std::string d = UsbPath(name);
        Dir(d);
        Attr(d + "/idVendor", vid);
        Attr(d + "/idProduct", pid);
        if (!manufacturer.empty()) Attr(d + "/manufacturer", manufacturer);
        if (!product.empty()) Attr(d + "/product", product);
        Attr(d + "/bNumInterfaces", " " + std::to_string(interfaces));
    }

    // A tty of a usb-serial driver (option, ftdi_sio, ...) on interface
    // `ifnum` of USB device `device`. `devname` is its node under /dev when
    // udev names it otherwise than the tty.
    void UsbSerialTty(const std::string& device, int ifnum, const std::string& ifaceString,
                      const std::string& tty, const std::string& driver, const std::string& devname = "") {
        const std::string iface = Interface(device, ifnum, ifaceString);
        const std::string port = iface + "/" + tty;
        Dir(port);
        Driver(port, "usb-serial", driver);
        ClassTty(port, tty, "../../../" + tty, devname);
    }

    // A CDC tty (cdc_acm) on interface `ifnum` itself.
    void AcmTty(const std::string& device, int ifnum, const std::string& ifaceString,
                const std::string& tty) {
        const std::string iface = Interface(device, ifnum, ifaceString);
        Driver(iface, "usb", "cdc_acm");
        ClassTty(iface, tty, "../../../" + iface.substr(iface.find_last_of('/') + 1));
    }

    // An on-board port of the serial core; type 0 is a slot without a UART.
    void SerialCorePort(const std::string& tty, int type) {
        const std::string dev = root_ + "/sys/devices/platform/serial8250";
        Dir(dev);
        Driver(dev, "platform", "serial8250");
        const std::string cls = ClassTty(dev, tty, "../../../serial8250");
        Attr(cls + "/type", std::to_string(type));
    }

    // A virtual terminal, pseudo-terminal master or console: no device.
    void VirtualTty(const std::string& tty) {
        const std::string cls = root_ + "/sys/devices/virtual/tty/" + tty;
        Dir(cls);
        Attr(cls + "/uevent", "DEVNAME=" + tty + "\n");
        Link("../../devices/virtual/tty/" + tty, root_ + "/sys/class/tty/" + tty);
    }

    // Unplugs a USB device: it and its ttys are gone.
    void RemoveUsbDevice(const std::string& name) {
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(root_ + "/sys/class/tty")) {
            std::error_code ec;
            const fs::path target = fs::canonical(e.path(), ec);
            if (ec || target.string().find("/" + name + "/") != std::string::npos) fs::remove(e.path(), ec);
        }
        fs::remove_all(UsbPath(name));
    }

private:
    std::string UsbPath(const std::string& name) const {
        return root_ + "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + name;
    }
    std::string Interface(const std::string& device, int ifnum, const std::string& ifaceString) {
        const std::string iface = UsbPath(device) + "/" + device + ":1." + std::to_string(ifnum);
        Dir(iface);
        char num[8];
        std::snprintf(num, sizeof num, "%02x", ifnum);
        Attr(iface + "/bInterfaceNumber", num);
        if (!ifaceString.empty()) Attr(iface + "/interface", ifaceString);
        return iface;
    }
    // The class device <parent>/tty/<tty>, its "device" link, its uevent and
    // the /sys/class/tty link; returns the class device's folder.
    std::string ClassTty(const std::string& parent, const std::string& tty, const std::string& deviceLink,
                         const std::string& devname = "") {
        const std::string cls = parent + "/tty/" + tty;
        Dir(cls);
        Attr(cls + "/uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + (devname.empty() ? tty : devname) + "\n");
        Link(deviceLink, cls + "/device");
        const std::string rel = "../.." + cls.substr((root_ + "/sys").size());
        Link(rel, root_ + "/sys/class/tty/" + tty);
        return cls;
    }
    void Driver(const std::string& dev, const std::string& bus, const std::string& driver) {
        const std::string drv = root_ + "/sys/bus/" + bus + "/drivers/" + driver;
        Dir(drv);
        std::error_code ec;
        std::filesystem::remove(dev + "/driver", ec);
        std::filesystem::create_directory_symlink(drv, dev + "/driver");
    }
    static void Dir(const std::string& p) { std::filesystem::create_directories(p); }
    static void Attr(const std::string& p, const std::string& value) { std::ofstream(p) << value << "\n"; }
    static void Link(const std::string& target, const std::string& at) {
        std::error_code ec;
        std::filesystem::remove(at, ec);
        std::filesystem::create_directory_symlink(target, at);
    }

    std::string root_;
};

// The bench most port tests use: a USB-serial adapter whose maker string is
// the bridge's maker (ttyUSB0), a modem with two AT interfaces and a
// diagnostic one (ttyUSB1..3), an on-board UART (ttyS0), a serial-core slot
// without a UART (ttyS1) and a virtual terminal (tty5).
inline constexpr const char* kBenchModemTable = "# bench modem\n"
                                                "abcd 1234 02 Kestrix LTE USB Modem #1\n"
                                                "abcd 1234 03 Kestrix LTE USB Modem #2\n";
inline void AddBenchDevices(SysfsTree& t) {
    t.UsbDevice("1-1", "0403", "6001", "FTDI", "FT232R USB UART", 1);
    t.UsbSerialTty("1-1", 0, "", "ttyUSB0", "ftdi_sio");
    t.UsbDevice("1-2", "abcd", "1234", "Kestrix", "KX-100", 4);
    t.UsbSerialTty("1-2", 1, "Diagnostic", "ttyUSB1", "option");
    t.UsbSerialTty("1-2", 2, "Modem", "ttyUSB2", "option");
    t.UsbSerialTty("1-2", 3, "Modem", "ttyUSB3", "option");
    t.SerialCorePort("ttyS0", 4);
    t.SerialCorePort("ttyS1", 0);
    t.VirtualTty("tty5");
}
