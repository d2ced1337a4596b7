// The bridge seam on libftdi1 (and libusb underneath it).
#include "platform/FtdiBridge.h"

#include "platform/StrUtil.h"
#include "platform/Tick.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>

namespace bridge {

const char* StatusText(int status) {
    switch (status) {
    case kOk:
        return "done";
    case kInvalidHandle:
        return "invalid handle";
    case kDeviceNotFound:
        return "device not found";
    case kDeviceNotOpened:
        return "device not opened";
    case kIoError:
        return "I/O error";
    case kInsufficientResources:
        return "insufficient resources";
    case kInvalidParameter:
        return "invalid parameter";
    default:
        return "error";
    }
}

namespace {

// Which interfaces of a chip run the multi-protocol engine with its 60 MHz
// clock (the SPI set-up needs it), judged by the chip's release number.
const char* MpsseProblem(uint16_t bcdDevice, int interfaceIndex) {
    switch (bcdDevice & 0xFF00) {
    case 0x0700: // two-channel high-speed chip
    case 0x0800: // four-channel high-speed chip: only A and B have the engine
        return interfaceIndex < 2 ? nullptr : "this interface has no SPI engine";
    case 0x0900: // single-channel high-speed chip
        return nullptr;
    case 0x0500:
        return "older chip: its SPI engine lacks the 60 MHz clock";
    default:
        return "a serial adapter, not an SPI bridge";
    }
}

int InterfaceCount(libusb_device* dev, uint16_t product) {
    libusb_config_descriptor* cfg = nullptr;
    if (libusb_get_active_config_descriptor(dev, &cfg) == 0 ||
        libusb_get_config_descriptor(dev, 0, &cfg) == 0) {
        int n = cfg->bNumInterfaces;
        libusb_free_config_descriptor(cfg);
        if (n >= 1 && n <= 4) return n;
    }
    return product == 0x6010 ? 2 : product == 0x6011 ? 4 : 1;
}

// "<bus>-<port>.<port>...": where the device is plugged in. Unlike the
// device address it stays the same when the device is plugged in again at
// the same place.
std::string Location(libusb_device* dev) {
    uint8_t ports[8];
    int n = libusb_get_port_numbers(dev, ports, static_cast<int>(sizeof ports));
    std::string s = std::to_string(libusb_get_bus_number(dev)) + "-";
    if (n <= 0) return s + "0";
    for (int i = 0; i < n; ++i) {
        if (i > 0) s += '.';
        s += std::to_string(ports[i]);
    }
    return s;
}

std::string Key(const std::string& location, int interfaceIndex) {
    return location + ":" + static_cast<char>('A' + interfaceIndex);
}

std::string AccessProblem(int libusbError) {
    if (libusbError == LIBUSB_ERROR_ACCESS)
        return "no access to the USB device: install the udev rule for the bridge (see README)";
    return std::string("the USB device cannot be opened: ") + libusb_strerror(libusbError);
}

std::string StringDescriptor(libusb_device_handle* h, uint8_t index) {
    if (index == 0) return {};
    unsigned char buf[256];
    int n = libusb_get_string_descriptor_ascii(h, index, buf, sizeof buf);
    return n > 0 ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)) : std::string();
}

// Appends one entry per interface of `dev`; `devices` (when given) gets the
// device for each entry appended.
void Describe(libusb_device* dev, std::vector<Entry>& out, std::vector<libusb_device*>* devices) {
    libusb_device_descriptor dd{};
    if (libusb_get_device_descriptor(dev, &dd) != 0) return;
    const int interfaces = InterfaceCount(dev, dd.idProduct);
    std::string product, serial, problem;
    libusb_device_handle* h = nullptr;
    int r = libusb_open(dev, &h);
    if (r == 0) {
        product = StringDescriptor(h, dd.iProduct);
        serial = StringDescriptor(h, dd.iSerialNumber);
        libusb_close(h);
    } else {
        problem = AccessProblem(r);
    }
    if (product.empty()) product = str::Format("USB device %04x:%04x", dd.idVendor, dd.idProduct);
    const std::string where = Location(dev);
    for (int i = 0; i < interfaces; ++i) {
        Entry e;
        e.description = interfaces > 1 ? product + " " + static_cast<char>('A' + i) : product;
        e.serial = serial;
        e.key = Key(where, i);
        const char* engine = MpsseProblem(dd.bcdDevice, i);
        e.problem = !problem.empty() ? problem : engine ? engine : "";
        out.push_back(std::move(e));
        if (devices) devices->push_back(dev);
    }
}

// The order of the list: bus, hub ports (as numbers), interface.
bool KeyLess(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& k) {
        std::vector<long> v;
        long cur = 0;
        bool any = false;
        for (char c : k) {
            if (c >= '0' && c <= '9') {
                cur = cur * 10 + (c - '0');
                any = true;
            } else if (c >= 'A' && c <= 'Z') {
                if (any) v.push_back(cur);
                v.push_back(1000 + (c - 'A'));
                cur = 0;
                any = false;
            } else {
                if (any) v.push_back(cur);
                cur = 0;
                any = false;
            }
        }
        if (any) v.push_back(cur);
        return v;
    };
    return parts(a) < parts(b);
}

// A list of the maker's devices in one library context (which must outlive it).
struct DeviceList {
    ftdi_context* ctx = nullptr;
    ftdi_device_list* list = nullptr;
    std::vector<Entry> entries;
    std::vector<libusb_device*> devices; // parallel to entries
    int status = kOk;

    DeviceList() {
        ctx = ftdi_new();
        if (ctx == nullptr) {
            status = kInsufficientResources;
            return;
        }
        // Vendor and product 0: the library's own list of the maker's chips.
        if (ftdi_usb_find_all(ctx, &list, 0, 0) < 0) {
            status = kIoError;
            return;
        }
        for (ftdi_device_list* d = list; d != nullptr; d = d->next)
            Describe(d->dev, entries, &devices);
        std::vector<size_t> order(entries.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return KeyLess(entries[a].key, entries[b].key); });
        std::vector<Entry> e2;
        std::vector<libusb_device*> d2;
        for (size_t i : order) {
            e2.push_back(entries[i]);
            d2.push_back(devices[i]);
        }
        entries.swap(e2);
        devices.swap(d2);
    }
    ~DeviceList() {
        if (list != nullptr) ftdi_list_free(&list);
        if (ctx != nullptr) ftdi_free(ctx);
    }
    // Hands the context to an opened handle: the list is freed, the context kept.
    ftdi_context* Release() {
        if (list != nullptr) ftdi_list_free(&list);
        ftdi_context* c = ctx;
        ctx = nullptr;
        return c;
    }
};

class LibftdiHandle final : public Handle {
public:
    explicit LibftdiHandle(ftdi_context* ctx) : m_ctx(ctx) {}
    ~LibftdiHandle() override { Close(); }

    int ResetDevice() override { return Check(ftdi_usb_reset(m_ctx)); }

    int GetQueueStatus(uint32_t* count) override {
        if (m_ctx == nullptr) return kInvalidHandle;
        // The library has no count of what the chip holds: read what one USB
        // transfer brings (it returns at once when the chip has nothing but
        // its status) and keep it for the next Read.
        int r = Fill();
        if (r != kOk) return r;
        if (count != nullptr) *count = static_cast<uint32_t>(m_pending.size());
        return kOk;
    }

    int Read(void* buf, uint32_t n, uint32_t* got) override {
        if (got != nullptr) *got = 0;
        if (m_ctx == nullptr) return kInvalidHandle;
        uint8_t* out = static_cast<uint8_t*>(buf);
        uint32_t have = 0;
        const uint32_t start = plat::TickCount();
        for (;;) {
            while (have < n && !m_pending.empty()) {
                out[have++] = m_pending.front();
                m_pending.pop_front();
            }
            if (have >= n) break;
            int r = Fill();
            if (r != kOk) {
                if (got != nullptr) *got = have;
                return r;
            }
            if (m_pending.empty() && static_cast<uint32_t>(plat::TickCount() - start) >= m_readTimeoutMs)
                break;
        }
        if (got != nullptr) *got = have;
        return kOk;
    }

    int Write(const void* buf, uint32_t n, uint32_t* written) override {
        if (written != nullptr) *written = 0;
        if (m_ctx == nullptr) return kInvalidHandle;
        int r = ftdi_write_data(m_ctx, static_cast<const unsigned char*>(buf), static_cast<int>(n));
        if (r < 0) return Failed();
        if (written != nullptr) *written = static_cast<uint32_t>(r);
        return kOk;
    }

    int SetUsbParameters(uint32_t inSize, uint32_t outSize) override {
        if (m_ctx == nullptr) return kInvalidHandle;
        int a = ftdi_read_data_set_chunksize(m_ctx, inSize);
        int b = ftdi_write_data_set_chunksize(m_ctx, outSize);
        return a < 0 || b < 0 ? kInvalidParameter : kOk;
    }

    int SetChars(uint8_t eventChar, uint8_t eventOn, uint8_t errorChar, uint8_t errorOn) override {
        int r = Check(ftdi_set_event_char(m_ctx, eventChar, eventOn));
        return r != kOk ? r : Check(ftdi_set_error_char(m_ctx, errorChar, errorOn));
    }

    int SetTimeouts(uint32_t readMs, uint32_t writeMs) override {
        if (m_ctx == nullptr) return kInvalidHandle;
        m_readTimeoutMs = readMs;
        // For libusb 0 would mean "wait for ever"; a USB read returns after
        // the chip's latency time anyway, so give each transfer a limit.
        m_ctx->usb_read_timeout = readMs > 0 ? static_cast<int>(readMs) : 5000;
        m_ctx->usb_write_timeout = writeMs > 0 ? static_cast<int>(writeMs) : 5000;
        return kOk;
    }

    int SetLatencyTimer(uint8_t ms) override { return Check(ftdi_set_latency_timer(m_ctx, ms)); }
    int SetFlowControlOff() override { return Check(ftdi_setflowctrl(m_ctx, SIO_DISABLE_FLOW_CTRL)); }
    int SetBitMode(uint8_t mask, uint8_t mode) override { return Check(ftdi_set_bitmode(m_ctx, mask, mode)); }

    int Purge(int which) override {
        if (m_ctx == nullptr) return kInvalidHandle;
        int r = 0;
        if ((which & kPurgeRx) && (which & kPurgeTx))
            r = ftdi_tcioflush(m_ctx);
        else if (which & kPurgeRx)
            r = ftdi_tciflush(m_ctx);
        else if (which & kPurgeTx)
            r = ftdi_tcoflush(m_ctx);
        if (which & kPurgeRx) m_pending.clear();
        return r < 0 ? Failed() : kOk;
    }

    int Close() override {
        if (m_ctx == nullptr) return kOk;
        // Closing hands the interface back to the kernel's serial driver when
        // the open took it away (the detach mode chosen at open).
        int r = ftdi_usb_close(m_ctx);
        ftdi_free(m_ctx);
        m_ctx = nullptr;
        m_pending.clear();
        return r < 0 ? kIoError : kOk;
    }

private:
    int Check(int r) {
        if (m_ctx == nullptr) return kInvalidHandle;
        return r < 0 ? Failed() : kOk;
    }
    // A call failed: tells an unplugged device (kDeviceNotFound) from a
    // transfer that failed on a device still there (kIoError).
    int Failed() {
        if (m_ctx == nullptr || m_ctx->usb_dev == nullptr) return kInvalidHandle;
        unsigned char status[2];
        int r = libusb_control_transfer(m_ctx->usb_dev, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_STATUS, 0, 0,
                                        status, sizeof status, 200);
        return r == LIBUSB_ERROR_NO_DEVICE ? kDeviceNotFound : kIoError;
    }
    int Fill() {
        unsigned char tmp[4096];
        int r = ftdi_read_data(m_ctx, tmp, static_cast<int>(sizeof tmp));
        if (r < 0) return Failed();
        m_pending.insert(m_pending.end(), tmp, tmp + r);
        return kOk;
    }

    ftdi_context* m_ctx;
    std::deque<uint8_t> m_pending; // read from the chip, not handed out yet
    uint32_t m_readTimeoutMs = 0;
};

class LibftdiDriver final : public Driver {
public:
    int LibraryVersion(uint32_t* version) override {
        ftdi_version_info v = ftdi_get_library_version();
        if (version != nullptr)
            *version =
                static_cast<uint32_t>(((v.major & 0xFF) << 16) | ((v.minor & 0xFF) << 8) | (v.micro & 0xFF));
        return kOk;
    }

    int List(std::vector<Entry>* entries) override {
        DeviceList list;
        if (entries != nullptr) *entries = list.entries;
        return list.status;
    }

    int Open(const std::string& key, std::unique_ptr<Handle>* out, std::string* reason) override {
        if (out != nullptr) out->reset();
        DeviceList list;
        if (list.status != kOk) {
            if (reason != nullptr) *reason = "the USB devices cannot be listed";
            return list.status;
        }
        size_t i = 0;
        while (i < list.entries.size() && list.entries[i].key != key)
            ++i;
        if (i == list.entries.size()) return kDeviceNotFound;
        libusb_device* dev = list.devices[i];
        const int interfaceIndex = key.back() - 'A';

        // Tell missing access rights apart from the other reasons an open fails.
        libusb_device_handle* probe = nullptr;
        int r = libusb_open(dev, &probe);
        if (r != 0) {
            if (reason != nullptr) *reason = AccessProblem(r);
            return kDeviceNotOpened;
        }
        libusb_close(probe);

        ftdi_context* ctx = list.ctx;
        ftdi_set_interface(ctx, static_cast<ftdi_interface>(INTERFACE_A + interfaceIndex));
        // The kernel's serial driver usually holds the interface: take it
        // for the connection and give it back at the close.
        ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
        r = ftdi_usb_open_dev(ctx, dev);
        if (r < 0) {
            if (reason != nullptr) {
                *reason = r == -5 ? "the interface is in use by another program"
                                  : str::Format("%s (%d)", ftdi_get_error_string(ctx), r);
            }
            return kDeviceNotOpened;
        }
        auto handle = std::make_unique<LibftdiHandle>(list.Release());
        if (out != nullptr) *out = std::move(handle);
        return kOk;
    }
};

LibftdiDriver g_libftdi;
std::atomic<Driver*> g_driver{nullptr};

} // namespace

Driver& CurrentDriver() {
    Driver* d = g_driver.load();
    return d != nullptr ? *d : g_libftdi;
}

void SetDriver(Driver* driver) {
    g_driver.store(driver);
}

} // namespace bridge
