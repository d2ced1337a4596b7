// The port page's lists and the rules the settings dialog applies to them,
// without the widgets.
//
// A port-list entry is "<port name> --<description>", one per port, and the
// list ends with the SPI bridge entry "FTDI(SPI)". The ports come from two
// sources, in this order: the serial ports of the machine (USB-serial
// adapters, CDC and on-board ports) and the maker's USB modems, named by the
// modem lookup. A modem's port is listed once, under the modem's name.
#pragma once

#include "app/core/ModemInfo.h"
#include "platform/SerialPorts.h"
#include "terminal/core/MainSettings.h"

#include <string>
#include <string_view>
#include <vector>

namespace portlist {

// The maker's modem names the list looks for, in the order it tries them.
inline constexpr const char* kLteModem1 = "Kestrix LTE USB Modem #1";
inline constexpr const char* kLteModem2 = "Kestrix LTE USB Modem #2";
struct ModemFamily {
    const char* name;
    bool everyInstance; // every present entry, each by its own name; else the first
};
inline constexpr ModemFamily kModemFamilies[] = {
    {"Kestrix Solen Family USB Modem", true},   {"Kestrix USB Modem", true},
    {"Kestrix Mirel Family USB Modem", false},  {"Kestrix Varro Family USB Modem", false},
    {"Kestrix Dastry Family USB Modem", false},
};

// The name lists behind the entries (kept parallel).
struct PortNames {
    std::vector<std::string> names, descriptions;
    void Add(const std::string& name, const std::string& description);
    bool Has(const std::string& name) const; // exact, letter case counts
};

// The maker's modems: "LTE #1" and "#2" when either is plugged in, else the
// first family of kModemFamilies that is.
void AddUsbModemPorts(const CModemInfo& modems, PortNames& out);
// Both sources: the serial ports (a port the modem table names, but that is
// not listed as a modem, is described by the table's name), then the modems.
PortNames BuildPortNames(const std::vector<ports::TtyDevice>& ttys, const ModemTable& table);

// "<name> --<description>".
std::string EntryText(const std::string& name, const std::string& description);
// The description of a port that exists but that no scan lists (typed, or
// given on the command line), from `device`, the device its links lead to
// (the port itself when it is no link): "pseudo-terminal", "Bluetooth
// serial port", "serial port", or for a link "link to /dev/pts/7,
// pseudo-terminal".
std::string UnlistedPortDescription(const std::string& port, const std::string& device);
// Every entry, the bridge entry last.
std::vector<std::string> EntryTexts(const PortNames& names);

// The port an entry stands for: the bridge entry gives "FTDI(SPI)", any
// other the text before its first " --" (its description may name the
// bridge's maker: that never makes it the bridge); "" for no entry.
std::string PortNameFromEntry(std::string_view entry);
// The entry of exactly this port (not of one whose name merely begins the
// same, "/dev/ttyUSB1" is not "/dev/ttyUSB10"), or -1.
int FindPortEntry(const std::vector<std::string>& entries, const std::string& port);
// The place in `names` of the entry's own port, or -1 (the bridge entry).
int FindNameOfEntry(const PortNames& names, std::string_view entry);

// The speed list: 110 to 921600.
const std::vector<std::string>& StockSpeeds();
// The entry that is exactly this speed, or -1.
int FindSpeedEntry(const std::vector<std::string>& speeds, const std::string& speed);
// Adds a speed the list lacks (a faster port's, or one from the command
// line) in numeric order; returns its place. An existing one is not added.
int AddSpeed(std::vector<std::string>& speeds, const std::string& speed);

// The sequencing timer field: 1 to 180 seconds.
inline constexpr int kTimerMin = 1, kTimerMax = 180;
struct TimerText {
    bool store = false; // the value changes (an empty field changes nothing)
    int value = 0;
    std::string shown; // what the field must show, when it differs from what was typed
};
TimerText TimerFromText(std::string_view text);
int TimerStep(int position, int delta);

// The port page's radio indices as OK applies them: parity only 0 to 4,
// data and stop bits only 0 or 1 (else the old value stays), flow control
// whatever it is.
void ApplyLineSettings(int parity, int dataBits, int stopBits, int flowControl, CMainSettings& s);

} // namespace portlist
