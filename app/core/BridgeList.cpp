#include "app/core/BridgeList.h"

#include "platform/FtdiBridge.h"
#include "platform/StrUtil.h"

BridgeList ListBridges() {
    BridgeList list;
    bridge::Driver& driver = bridge::CurrentDriver();
    uint32_t version = 0;
    int st = driver.LibraryVersion(&version);
    if (st != bridge::kOk) {
        list.error = st;
        list.boxText = "Error reading FTDI library version";
        return list;
    }
    std::vector<bridge::Entry> entries;
    st = driver.List(&entries);
    if (st != bridge::kOk) {
        list.error = st;
        list.boxText = str::Format("SPI Can not get number of devices, err: %d\n", st);
        return list;
    }
    int number = 0;
    for (const bridge::Entry& e : entries) {
        BridgeListItem item;
        item.number = ++number;
        item.description = e.description;
        item.status = e.problem.empty() ? kBridgeReady : e.problem;
        item.key = e.key;
        list.items.push_back(std::move(item));
    }
    return list;
}

int DefaultBridgeNumber(int count) {
    return count > 1 ? 2 : count == 1 ? 1 : 0;
}

std::string BridgeItemText(const BridgeListItem& item) {
    return std::to_string(item.number) + "  " + item.description + "  (" + item.status + ")";
}

const BridgeListItem* ChooseBridge(const BridgeList& list, int number) {
    const int count = static_cast<int>(list.items.size());
    if (count == 0) return nullptr;
    if (number == -1) return &list.items.back();
    if (number < 1 || number > count) return nullptr;
    return &list.items[static_cast<size_t>(number - 1)];
}

std::string BridgeNumberRefusedText(const BridgeList& list, int number) {
    const int count = static_cast<int>(list.items.size());
    if (count == 0) return kNoBridgeText;
    return str::Format("FTDI(SPI) device %d is not in the list of %d bridge interface%s.\n"
                       "Choose the device in the port settings.",
                       number, count, count == 1 ? "" : "s");
}
