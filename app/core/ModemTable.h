// Which USB ports are the maker's modems, and by which name.
//
// The port list and the modem lookup name a modem's AT port by the modem's
// model name ("Kestrix LTE USB Modem #1", ...). A USB port carries no such
// name, so this table maps a USB identity to it: the vendor and product ids
// of the device and the number of the interface that carries the port.
//
// The table is text, one row a line:
//     <vendor> <product> <interface> <name>
// vendor and product are four hex digits (as lsusb shows them), interface
// is the bInterfaceNumber in hex (as sysfs shows it, "02") or "*" for every
// interface, and the name is the rest of the line. Blank lines and lines
// whose first non-blank character is '#' are comments. The stock table is
// res/ModemTable.txt; a user adds rows in ModemTable.txt beside the settings
// file, and those rows are tried first.
#pragma once

#include "platform/SerialPorts.h"

#include <string>
#include <string_view>
#include <vector>

struct ModemTableRow {
    std::string vendorId, productId; // lower-case hex
    int interfaceNumber = -1;        // -1: any interface
    std::string name;
};

class ModemTable {
public:
    // Parses `text`; a line that is not a row is skipped and described in
    // `problems` ("<source>:<line>: <why>").
    void Add(std::string_view text, const std::string& source, std::vector<std::string>* problems = nullptr);
    // The first row that fits the port, or null (also for a port not on USB).
    const ModemTableRow* Match(const ports::TtyDevice& tty) const;
    const std::vector<ModemTableRow>& Rows() const { return m_rows; }
    bool Empty() const { return m_rows.empty(); }

private:
    std::vector<ModemTableRow> m_rows;
};
