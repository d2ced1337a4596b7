// The modem lookup: which of the maker's modems are plugged in, and on which
// port each one sits.
//
// A modem entry is a present port whose USB identity the modem table names
// (ModemTable.h). Entries are numbered in the order of the port scan (by
// device name). The matching rules of the lookup are kept: names compare
// without regard to letter case, a name with "IP Virtual Modem" in it never
// counts, FindModem takes only names with "modem" in them and the entry with
// the lowest number, FindAllModems takes every entry of the name.
//
// A lookup is a snapshot: it scans the ports once, when it is made. Make a
// new one for each task (each build of the port list).
#pragma once

#include "app/core/ModemTable.h"
#include "platform/SerialPorts.h"

#include <string>
#include <vector>

class CModemInfo {
public:
    // The running system: the ports under the configured sysfs root and the
    // installed modem table (see ConfigureModemLookup).
    CModemInfo();
    CModemInfo(const std::vector<ports::TtyDevice>& ttys, const ModemTable& table);
    virtual ~CModemInfo() = default;

    // A modem of this name is plugged in and has a port.
    bool IsModemInstalled(const std::string& name) const;
    // The device path of that modem's port ("/dev/ttyACM0"); "" when none.
    std::string GetModemComPort(const std::string& name) const;
    // The number of the first entry of that name with a port, or -1.
    int FindModem(const std::string& name) const;
    // The numbers of every entry of that name that has a port, in order.
    std::vector<int> FindAllModems(const std::string& name) const;
    // The entry's port, "" for a number that names no entry.
    std::string GetComPort(int index) const;
    // Every entry is a present device (the scan sees only those).
    bool IsModemPresent(int index) const;
    // Entries with a model name that are not "IP Virtual Modem"s.
    int GetModemCount() const;
    std::string GetModel(int index) const;
    // The model name, with " #2", " #3", ... for the second and later
    // entries of the same name.
    std::string GetFriendlyName(int index) const;

private:
    struct Entry {
        std::string model, friendlyName, port;
    };
    std::vector<Entry> m_entries;
};

// Where the system lookup looks: the sysfs root ("" the running system) and
// the modem table. The main dialog sets both at start-up.
void ConfigureModemLookup(const std::string& sysRoot, const ModemTable& table);
