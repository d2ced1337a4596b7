/*
 * Matches scanned ports against the modem table once, in the constructor, and answers lookups by
 * name or number from the resulting list. ConfigureModemLookup has to run before the default
 * constructor is used, which reads the root and table stored there. The list does not change
 * afterwards, so a number from FindModem or FindAllModems stays valid for that object, but not for
 * another one.
 */
#include "app/core/ModemInfo.h"

#include "platform/StrUtil.h"

#include <map>

namespace {

struct LookupPlace {
    std::string sysRoot;
    ModemTable table;
};

// Created on first use, so it does not depend on the order in which static objects are
// initialised.
LookupPlace& Place() {
    static LookupPlace place;
    return place;
}

// Expects a name already in upper case; mixed case would not match.
bool IsIpVirtualModem(const std::string& upperModel) {
    return upperModel.find("IP VIRTUAL MODEM") != std::string::npos;
}

} // namespace

// Keeps copies, so later changes to the caller's table have no effect, and lookups already made
// keep their entries.
void ConfigureModemLookup(const std::string& sysRoot, const ModemTable& table) {
    Place().sysRoot = sysRoot;
    Place().table = table;
}

CModemInfo::CModemInfo() : CModemInfo(ports::ScanTtys(Place().sysRoot), Place().table) {}

CModemInfo::CModemInfo(const std::vector<ports::TtyDevice>& ttys, const ModemTable& table) {
    std::map<std::string, int> seen; // entries per upper-cased name so far
    for (const ports::TtyDevice& tty : ttys) {
        const ModemTableRow* row = table.Match(tty);
        // Ports without a row take no number: entry numbers are not positions in the scan.
        if (row == nullptr) continue;
        Entry e;
        e.model = row->name;
        e.port = tty.devnode;
        // Counted without regard to case, as the lookups compare. Two ports named "A Modem" become
        // "A Modem" and "A Modem #2".
        const int n = ++seen[str::Upper(row->name)];
        e.friendlyName = n == 1 ? row->name : str::Format("%s #%d", row->name.c_str(), n);
        m_entries.push_back(std::move(e));
    }
}

bool CModemInfo::IsModemInstalled(const std::string& name) const {
    return FindModem(name) != -1;
}

std::string CModemInfo::GetModemComPort(const std::string& name) const {
    // A failed search passes -1 on, which GetComPort turns into "".
    return GetComPort(FindModem(name));
}

int CModemInfo::FindModem(const std::string& name) const {
    if (name.empty()) return -1;
    const std::string wanted = str::Upper(name);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const std::string model = str::Upper(m_entries[i].model);
        // Skipped entries still keep their number, so the result indexes the whole list.
        if (model.empty() || IsIpVirtualModem(model)) continue;
        if (model.find("MODEM") != std::string::npos && model == wanted && !m_entries[i].port.empty())
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<int> CModemInfo::FindAllModems(const std::string& name) const {
    std::vector<int> out;
    if (name.empty()) return out;
    const std::string wanted = str::Upper(name);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const std::string model = str::Upper(m_entries[i].model);
        if (model.empty() || IsIpVirtualModem(model)) continue;
        if (model == wanted && !m_entries[i].port.empty()) out.push_back(static_cast<int>(i));
    }
    return out;
}

std::string CModemInfo::GetComPort(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[index].port
                                                                       : std::string();
}

bool CModemInfo::IsModemPresent(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_entries.size();
}

// Can be smaller than the highest valid number: with a virtual modem as entry 0 and a real one as
// entry 1, the count is 1. Do not use it as the bound of a loop over entries.
int CModemInfo::GetModemCount() const {
    int n = 0;
    for (const Entry& e : m_entries) {
        const std::string model = str::Upper(e.model);
        if (!model.empty() && !IsIpVirtualModem(model)) ++n;
    }
    return n;
}

std::string CModemInfo::GetModel(int index) const {
    return IsModemPresent(index) ? m_entries[index].model : std::string();
}

std::string CModemInfo::GetFriendlyName(int index) const {
    return IsModemPresent(index) ? m_entries[index].friendlyName : std::string();
}
