// The serial ports of this machine, as the kernel lists them in sysfs.
//
// Every tty in <root>/sys/class/tty that has a real device behind it is a
// port: USB-serial adapters (ttyUSB*), USB modems and CDC ports (ttyACM*),
// on-board and PCI UARTs (ttyS*, ttyAMA*, ...). Left out are the virtual
// terminals, pseudo-terminals and consoles (no device behind them) and the
// UART slots the serial core registers whether or not a UART is there (their
// "type" attribute reads 0, "unknown port").
//
// The tree is read directly rather than through the udev database, so the
// list is the same with or without a running udevd (containers, CI), and a
// test can point `sysRoot` at a small copy of the tree.
#pragma once

#include <string>
#include <vector>

namespace ports {

struct TtyDevice {
    std::string sysname; // "ttyUSB0"
    std::string devnode; // "/dev/ttyUSB0", the name a port is opened by
    std::string driver;  // the device's driver: "ftdi_sio", "cdc_acm", "option", ...
    bool usb = false;    // the port sits on a USB device
    // USB identity (lower-case hex, as sysfs writes it) and strings.
    std::string vendorId, productId;
    int interfaceNumber = -1;  // bInterfaceNumber of the port's interface
    int interfaceCount = 0;    // bNumInterfaces of the device
    std::string interfaceName; // the interface's own string ("Modem", "Diagnostic", ...)
    std::string manufacturer, product, serial;
};

// The ports under `sysRoot` (empty: the running system), sorted by device
// name in natural order (/dev/ttyUSB2 before /dev/ttyUSB10). A missing or
// unreadable tree gives an empty list.
std::vector<TtyDevice> ScanTtys(const std::string& sysRoot = "");

// The text a port list shows for a port: for USB the maker and product
// strings, the interface's string in brackets and, on a device with several
// interfaces, the interface number ("if02"); otherwise "Serial port".
std::string DescribeTty(const TtyDevice& tty);

// Natural order of names: runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b);

// True when `path` names a character device (a port that can be opened,
// listed or not: a pseudo-terminal, a link under /dev/serial/by-id).
bool IsCharacterDevice(const std::string& path);

} // namespace ports
