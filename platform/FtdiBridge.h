// The FTDI USB-to-SPI bridge as the program uses it: a list of the bridge
// interfaces that are plugged in, and one open interface to which bytes are
// written (MPSSE commands) and from which the bytes the chip answers are read.
//
// Two implementations stand behind this seam: the one on libftdi1 (no
// vendor driver; FtdiBridge.cpp) and, in the tests, a fake bridge with an SPI
// module behind it. Driver() is the one in use; tests install theirs with
// SetDriver.
//
// Results are status numbers: 0 is success, and the other values keep the
// numbering the bridge's own driver library uses, so that a "(ftStatus: %d)"
// in a message means the same on every platform.
//
// Threads: a Handle is used by one thread at a time (the SPI worker after the
// device was built). Listing and opening may run on any thread; each call
// uses its own library context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bridge {

enum Status : int {
    kOk = 0,
    kInvalidHandle = 1,
    kDeviceNotFound = 2,  // no such entry, or the device was unplugged
    kDeviceNotOpened = 3, // present but could not be opened (access rights, claimed)
    kIoError = 4,         // a USB transfer failed
    kInsufficientResources = 5,
    kInvalidParameter = 6,
    kOtherError = 18,
};
// A short English text for a status ("device not found").
const char* StatusText(int status);

// Bit modes of SetBitMode.
enum : uint8_t {
    kBitModeReset = 0x00, // back to the mode the chip starts in
    kBitModeMpsse = 0x02, // the multi-protocol engine (SPI)
};
// What Purge empties.
enum : int {
    kPurgeRx = 1, // bytes the chip sent that were not read yet
    kPurgeTx = 2, // bytes written that the chip did not take yet
};

// One bridge interface as the list shows it.
struct Entry {
    // The USB product text, followed by " A", " B", ... for the interfaces of
    // a chip that has more than one (the form the engineer knows from other
    // tools). Two boards of one model have equal descriptions.
    std::string description;
    std::string serial; // the USB serial number text, "" when unreadable
    // Where the entry is: the USB bus, the hub ports and the interface
    // ("1-2.4:A"). Unique among the entries listed; opening goes by it.
    std::string key;
    // Empty when the entry can be opened as far as the list can tell;
    // otherwise why not, for the engineer ("no access to the USB device").
    std::string problem;
};

// One open bridge interface. Every operation returns a Status.
class Handle {
public:
    virtual ~Handle() = default;
    // Resets the chip's USB side.
    virtual int ResetDevice() = 0;
    // *count := bytes the chip has sent that can be read now.
    virtual int GetQueueStatus(uint32_t* count) = 0;
    // Reads up to n bytes; *got (less than n when fewer came before the read
    // time-out) gets the count.
    virtual int Read(void* buf, uint32_t n, uint32_t* got) = 0;
    // Writes n bytes; *written gets how many the chip took.
    virtual int Write(const void* buf, uint32_t n, uint32_t* written) = 0;
    // USB transfer sizes in each direction.
    virtual int SetUsbParameters(uint32_t inSize, uint32_t outSize) = 0;
    // Event and error characters (and whether each is used).
    virtual int SetChars(uint8_t eventChar, uint8_t eventOn, uint8_t errorChar, uint8_t errorOn) = 0;
    // Read and write time-outs in ms. A read time-out of 0 lets Read return
    // what one USB transfer brought, without waiting further.
    virtual int SetTimeouts(uint32_t readMs, uint32_t writeMs) = 0;
    // How long (ms) the chip holds back a short reply before sending it.
    virtual int SetLatencyTimer(uint8_t ms) = 0;
    // No flow control on the interface.
    virtual int SetFlowControlOff() = 0;
    virtual int SetBitMode(uint8_t mask, uint8_t mode) = 0;
    // Empties what `which` (kPurgeRx | kPurgeTx) names.
    virtual int Purge(int which) = 0;
    // Releases the interface (the kernel's serial driver gets it back when
    // it had it). Done whatever the result; a second call does nothing.
    virtual int Close() = 0;
};

class Driver {
public:
    virtual ~Driver() = default;
    // *version := the library's version as 0x00MMmmpp.
    virtual int LibraryVersion(uint32_t* version) = 0;
    // The bridge interfaces plugged in now, in a fixed order (by bus, hub
    // ports and interface), so that a number taken from one list names the
    // same interface in the next while nothing is plugged or unplugged.
    virtual int List(std::vector<Entry>* entries) = 0;
    // Opens the entry whose key is `key`. kDeviceNotFound when no entry has
    // it; kDeviceNotOpened when it could not be opened, and then *reason
    // (when given) says why, in words for the engineer.
    virtual int Open(const std::string& key, std::unique_ptr<Handle>* out, std::string* reason) = 0;
};

// The driver in use: the libftdi1 one unless SetDriver installed another.
Driver& CurrentDriver();
// Installs `driver` for every later call; nullptr restores the libftdi1 one.
// `driver` must outlive its use; not meant to be switched while a bridge is open.
void SetDriver(Driver* driver);

} // namespace bridge
