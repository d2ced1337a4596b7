/*
 * Lists the machine's serial ports from sysfs, describes them in words and orders their names.
 * ScanTtys walks the tty class folder, drops entries without a device, and for the rest gathers
 * the node, the driver and, by climbing the device tree, the USB details. DescribeTty turns such a
 * record into a label, and NaturalLess gives the list its order. Attributes that are missing or
 * unreadable become empty strings, so one odd port does not end the scan.
 */
#include "platform/SerialPorts.h"

#include "platform/StrUtil.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ports {

namespace {

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// A sysfs attribute: its first line, without the line end. Attributes are
// small; a longer file is cut rather than read whole.
std::string ReadAttr(const std::string& path) {
    // Non-blocking, so that opening something like a FIFO cannot hold up the scan.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return {};
    std::string s(buf, static_cast<size_t>(n));
    const size_t eol = s.find('\n');
    if (eol != std::string::npos) s.resize(eol);
    return str::Trim(s);
}

// Resolves every link in the path. The result is empty when a part is missing, which ScanTtys uses
// as its test for a device.
std::string RealPath(const std::string& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf) == nullptr) return {};
    return buf;
}

std::string BaseName(const std::string& p) {
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Yields an empty string at the top ("/sys" has no parent here), which ends the climb in
// ReadUsbParents.
std::string Parent(const std::string& p) {
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : p.substr(0, slash);
}

std::string LinkTarget(const std::string& p) {
    char buf[PATH_MAX];
    // readlink() adds no terminating zero, so the text is built from the returned length.
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// Accepts one byte in hex: "0a" gives 10, while "100" (256) and "1g" give -1. Empty text is
// refused first because strtol would read it as 0.
int HexNumber(const std::string& s) {
    if (s.empty()) return -1;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 16);
    return end != nullptr && *end == '\0' && v >= 0 && v < 256 ? static_cast<int>(v) : -1;
}

// The name udev gives the node: DEVNAME of the tty's uevent, else its sysfs name.
std::string DevNode(const std::string& classDir, const std::string& sysname) {
    const int fd = ::open((classDir + "/uevent").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        char buf[2048];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n > 0) {
            const std::string text(buf, static_cast<size_t>(n));
            size_t pos = 0;
            while (pos < text.size()) {
                size_t eol = text.find('\n', pos);
                if (eol == std::string::npos) eol = text.size();
                const std::string line = text.substr(pos, eol - pos);
                // 8 is the length of "DEVNAME=". An empty value is passed over, so name[0] exists;
                // "DEVNAME=ttyUSB0" gives "/dev/ttyUSB0".
                if (str::StartsWith(line, "DEVNAME=") && line.size() > 8) {
                    const std::string name = line.substr(8);
                    return name[0] == '/' ? name : "/dev/" + name;
                }
                pos = eol + 1;
            }
        }
    }
    return "/dev/" + sysname;
}

// Climbs from the port's device towards the root of the device tree and
// takes the USB interface and the USB device it sits on, when there are.
void ReadUsbParents(const std::string& deviceDir, const std::string& devicesRoot, TtyDevice& tty) {
    bool haveInterface = false;
    // The slash keeps the root itself, and a sibling whose name merely begins the same way, out of
    // the climb.
    for (std::string p = deviceDir; str::StartsWith(p, devicesRoot + "/"); p = Parent(p)) {
        // Only the interface nearest the port counts. It lies below its device, so the climb goes
        // on to find the vendor and product.
        if (!haveInterface && Exists(p + "/bInterfaceNumber")) {
            haveInterface = true;
            tty.interfaceNumber = HexNumber(ReadAttr(p + "/bInterfaceNumber"));
            tty.interfaceName = ReadAttr(p + "/interface");
            continue;
        }
        if (Exists(p + "/idVendor")) {
            tty.usb = true;
            tty.vendorId = str::Lower(ReadAttr(p + "/idVendor"));
            tty.productId = str::Lower(ReadAttr(p + "/idProduct"));
            tty.manufacturer = ReadAttr(p + "/manufacturer");
            tty.product = ReadAttr(p + "/product");
            tty.serial = ReadAttr(p + "/serial");
            tty.interfaceCount = str::ToInt(ReadAttr(p + "/bNumInterfaces"));
            // Hubs further up have an idVendor too, so the climb must stop at the first device
            // found.
            return;
        }
    }
}

} // namespace

std::vector<TtyDevice> ScanTtys(const std::string& sysRoot) {
    std::vector<TtyDevice> out;
    const std::string classRoot = sysRoot + "/sys/class/tty";
    // Resolved because the device paths below are resolved too, and ReadUsbParents compares them
    // as text. When this is empty, ports are still listed, but without USB details.
    const std::string devicesRoot = RealPath(sysRoot + "/sys/devices");
    DIR* dir = ::opendir(classRoot.c_str());
    if (dir == nullptr) return out;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string classDir = classRoot + "/" + name;
        // Virtual terminals, pseudo-terminals and consoles have no device.
        const std::string deviceDir = RealPath(classDir + "/device");
        if (deviceDir.empty()) continue;
        // A serial-core slot without a UART behind it.
        if (Exists(classDir + "/type") && ReadAttr(classDir + "/type") == "0") continue;
        TtyDevice tty;
        tty.sysname = name;
        tty.devnode = DevNode(classDir, name);
        // The link's target is a path whose last part is the driver's name; without a link the
        // driver stays empty.
        tty.driver = BaseName(LinkTarget(deviceDir + "/driver"));
        if (!devicesRoot.empty()) ReadUsbParents(deviceDir, devicesRoot, tty);
        out.push_back(std::move(tty));
    }
    ::closedir(dir);
    // readdir() promises no order. This one puts ttyUSB2 before ttyUSB10.
    std::sort(out.begin(), out.end(),
              [](const TtyDevice& a, const TtyDevice& b) { return NaturalLess(a.devnode, b.devnode); });
    return out;
}

// Builds the label from what the device reports: maker "Maker", product "Modem", interface "Diag"
// and number 3 of several give "Maker Modem (Diag) if03".
std::string DescribeTty(const TtyDevice& tty) {
    if (!tty.usb) return "Serial port";
    std::string text = tty.product;
    // Many products already begin with the maker's name, which would then appear twice.
    if (!tty.manufacturer.empty() && !str::StartsWithNoCase(text, tty.manufacturer))
        text = text.empty() ? tty.manufacturer : tty.manufacturer + " " + text;
    if (text.empty()) text = "USB serial port " + tty.vendorId + ":" + tty.productId;
    if (!tty.interfaceName.empty() && tty.interfaceName != tty.product)
        text += " (" + tty.interfaceName + ")";
    // Ports of one device can otherwise read alike. A number that could not be read is -1 and is
    // left out.
    if (tty.interfaceCount > 1 && tty.interfaceNumber >= 0)
        text += str::Format(" if%02d", tty.interfaceNumber);
    return text;
}

// Compares runs of digits by value and other characters by byte. Names that differ only in leading
// zeros, such as "a01" and "a1", count as equal: neither is less.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && a[ie] == '0')
                ++ie;
            while (je < b.size() && b[je] == '0')
                ++je;
            size_t is = ie, js = je;
            while (ie < a.size() && digit(a[ie]))
                ++ie;
            while (je < b.size() && digit(b[je]))
                ++je;
            // With leading zeros skipped, the longer run is the larger number: "2" against "10" is
            // 1 digit against 2. Nothing is converted, so long runs cannot overflow.
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        // Unsigned, so bytes above 127 sort after ASCII whether or not plain char is signed.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // One name has run out: the one with less left comes first, so "tty" precedes "ttyS".
    return a.size() - i < b.size() - j;
}

bool IsCharacterDevice(const std::string& path) {
    struct stat st {};
    // stat() follows links, so a link to a device node passes as well.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace ports
