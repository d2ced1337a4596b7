/*
 * Builds the port list from the scanned serial ports and the modem table, and holds the rules for
 * entries, speeds, the timer and the line settings. BuildPortNames gathers modems and plain ports
 * into parallel name and description lists, EntryTexts joins these into the strings shown, and
 * PortNameFromEntry takes such a string apart again. The entry lookups build on that split, so the
 * separator " --" has to be the same in both directions. Nothing is kept between calls except the
 * constant speed list; callers pass their own lists in.
 */
#include "app/core/PortList.h"

#include "app/core/ConnectSequence.h"
#include "platform/Paths.h"
#include "platform/StrUtil.h"

#include <algorithm>

namespace portlist {

void PortNames::Add(const std::string& name, const std::string& description) {
    names.push_back(name);
    descriptions.push_back(description);
}

bool PortNames::Has(const std::string& name) const {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void AddUsbModemPorts(const CModemInfo& modems, PortNames& out) {
    std::string port1, port2;
    bool found = false;
    // `found` says that a modem is installed, not that it has a port: an LTE modem with an empty
    // port adds no entry, yet still stops the family search below.
    if (modems.IsModemInstalled(kLteModem1)) {
        port1 = modems.GetModemComPort(kLteModem1);
        found = true;
    }
    if (modems.IsModemInstalled(kLteModem2)) {
        port2 = modems.GetModemComPort(kLteModem2);
        found = true;
    }
    if (!port1.empty()) out.Add(port1, kLteModem1);
    if (!port2.empty()) out.Add(port2, kLteModem2);
    if (found) return;
    for (const ModemFamily& family : kModemFamilies) {
        if (!modems.IsModemInstalled(family.name)) continue;
        if (family.everyInstance) {
            for (int i : modems.FindAllModems(family.name))
                if (modems.IsModemPresent(i)) out.Add(modems.GetComPort(i), modems.GetFriendlyName(i));
        } else {
            out.Add(modems.GetModemComPort(family.name), family.name);
        }
        return; // the first family found decides
    }
}

PortNames BuildPortNames(const std::vector<ports::TtyDevice>& ttys, const ModemTable& table) {
    PortNames modems;
    // Modems are gathered first so that the loop can leave out their ports, but they are appended
    // last, which gives the order serial ports, then modems.
    AddUsbModemPorts(CModemInfo(ttys, table), modems);
    PortNames out;
    for (const ports::TtyDevice& tty : ttys) {
        if (modems.Has(tty.devnode)) continue;
        const ModemTableRow* row = table.Match(tty);
        out.Add(tty.devnode, row != nullptr ? row->name : ports::DescribeTty(tty));
    }
    for (size_t i = 0; i < modems.names.size(); ++i)
        out.Add(modems.names[i], modems.descriptions[i]);
    return out;
}

std::string EntryText(const std::string& name, const std::string& description) {
    return name + " --" + description;
}

std::string UnlistedPortDescription(const std::string& port, const std::string& device) {
    // rfind with position 0 can match only at the start, so these are prefix tests.
    const std::string kind = device.rfind("/dev/pts/", 0) == 0     ? "pseudo-terminal"
                             : device.rfind("/dev/rfcomm", 0) == 0 ? "Bluetooth serial port"
                                                                   : "serial port";
    if (device.empty() || device == port) return kind;
    return "link to " + paths::ForDisplay(device) + ", " + kind;
}

std::vector<std::string> EntryTexts(const PortNames& names) {
    std::vector<std::string> out;
    for (size_t i = 0; i < names.names.size(); ++i)
        out.push_back(EntryText(names.names[i], names.descriptions[i]));
    out.push_back(kBridgePortName);
    return out;
}

std::string PortNameFromEntry(std::string_view entry) {
    if (entry == kBridgePortName) return kBridgePortName;
    const size_t sep = entry.find(" --");
    // Only the first " --" splits, so a description may hold another one. An entry without any
    // gives an empty name, which the lookups treat as no port.
    return sep == std::string_view::npos ? std::string() : std::string(entry.substr(0, sep));
}

int FindPortEntry(const std::vector<std::string>& entries, const std::string& port) {
    if (port.empty()) return -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (PortNameFromEntry(entries[i]) == port) return static_cast<int>(i);
    return -1;
}

int FindNameOfEntry(const PortNames& names, std::string_view entry) {
    const std::string name = PortNameFromEntry(entry);
    if (name.empty() || name == kBridgePortName) return -1;
    for (size_t i = 0; i < names.names.size(); ++i)
        if (names.names[i] == name) return static_cast<int>(i);
    return -1;
}

const std::vector<std::string>& StockSpeeds() {
    static const std::vector<std::string> speeds = {"110",    "300",    "600",    "1200",  "2400",  "4800",
                                                    "9600",   "14400",  "19200",  "28800", "38400", "57600",
                                                    "115200", "230400", "460800", "921600"};
    return speeds;
}

int FindSpeedEntry(const std::vector<std::string>& speeds, const std::string& speed) {
    const std::string wanted = str::Trim(speed);
    if (wanted.empty()) return -1;
    for (size_t i = 0; i < speeds.size(); ++i)
        if (speeds[i] == wanted) return static_cast<int>(i);
    return -1;
}

int AddSpeed(std::vector<std::string>& speeds, const std::string& speed) {
    const int found = FindSpeedEntry(speeds, speed);
    if (found >= 0) return found;
    const std::string text = str::Trim(speed);
    if (text.empty()) return -1;
    // The end is the default place, kept for text that is not all digits and for a speed above the
    // rest. Otherwise the new speed goes before the first larger one: 250000 in the stock list
    // lands at index 14, ahead of 460800.
    size_t at = speeds.size();
    if (str::IsDigits(text)) {
        const long value = str::ToLong(text);
        for (size_t i = 0; i < speeds.size(); ++i) {
            if (str::IsDigits(speeds[i]) && str::ToLong(speeds[i]) > value) {
                at = i;
                break;
            }
        }
    }
    speeds.insert(speeds.begin() + static_cast<long>(at), text);
    return static_cast<int>(at);
}

TimerText TimerFromText(std::string_view text) {
    TimerText t;
    if (text.empty()) return t;
    // `shown` stays empty for a value in range: "45" stores 45 and leaves the field alone, while
    // "200" stores 180 and shows "180", and "0" stores 1 and shows "1".
    t.store = true;
    t.value = str::ToInt(text);
    if (t.value > kTimerMax) {
        t.value = kTimerMax;
        t.shown = std::to_string(kTimerMax);
    } else if (t.value < kTimerMin) {
        t.value = kTimerMin;
        t.shown = std::to_string(kTimerMin);
    }
    return t;
}

int TimerStep(int position, int delta) {
    // At 180 a step of +1 stays at 180, and at 1 a step of -1 stays at 1.
    return std::clamp(position + delta, kTimerMin, kTimerMax);
}

void ApplyLineSettings(int parity, int dataBits, int stopBits, int flowControl, CMainSettings& s) {
    if (parity >= 0 && parity <= 4) s.m_nComParity = parity;
    if (dataBits == 0 || dataBits == 1) s.m_nComDataBits = dataBits;
    if (stopBits == 0 || stopBits == 1) s.m_nComStopBits = stopBits;
    s.m_nComFlowControl = flowControl;
}

} // namespace portlist
