// The list of FTDI USB-to-SPI bridges for the port settings' "FTDI(SPI)"
// entry and for the connect, without windows.
//
// The settings page calls ListBridges when the engineer picks "FTDI(SPI)"
// (and again each time the list is opened): it shows `boxText` in a box when
// the list could not be read, `kNoBridgeText` when it is empty, and
// otherwise one line per item (number, description, status), with
// DefaultBridgeNumber preselected. The number chosen is the main dialog's
// m_nFtdiDevice, which the connect passes in ConnectSettings.
//
// The connect lists again and opens the item of that number (ChooseBridge),
// by its place on the bus, never by its description, which two boards of
// one model share.
#pragma once

#include <string>
#include <vector>

struct BridgeListItem {
    int number = 0;          // 1-based, as the engineer chooses it
    std::string description; // as the driver describes the interface
    std::string status;      // "ready", or why it cannot serve as the bridge
    std::string key;         // where it is on the bus (opened by it)
};

struct BridgeList {
    // 0 when the list was read; else the driver's status, and `boxText`
    // holds the box for it ("Error reading FTDI library version",
    // "SPI Can not get number of devices, err: <status>\n").
    int error = 0;
    std::string boxText;
    std::vector<BridgeListItem> items;
};

// What the "FTDI(SPI)" choice shows when no bridge is plugged in.
inline constexpr const char* kNoBridgeText =
    "No FTDI USB-to-SPI bridge found.\n"
    "Plug the bridge in (the user needs access to it: see README) and open the list again.";
inline constexpr const char* kBridgeReady = "ready";

// Reads the list through the bridge driver in use.
BridgeList ListBridges();

// The number preselected in the list: 2 when there are more than one, 1 for
// one, 0 (none) for an empty list.
int DefaultBridgeNumber(int count);

// One line of the list for the settings page: "2  Dual RS232-HS B  (ready)".
std::string BridgeItemText(const BridgeListItem& item);

// The item a connect opens for the device number `number`: 1 to the count,
// or -1 for the last; nullptr for any other number and for an empty list.
const BridgeListItem* ChooseBridge(const BridgeList& list, int number);

// The box for a number ChooseBridge refuses.
std::string BridgeNumberRefusedText(const BridgeList& list, int number);
