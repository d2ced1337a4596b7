// The port scan over sysfs trees built like the kernel's, and the port list
// built from it with the modem table.
#include "app/core/PortList.h"
#include "platform/SerialPorts.h"
#include "tests/support/SysfsTree.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Builds sysfs trees in a temporary directory, scans them with ScanTtys and checks the devices
// found, their descriptions and the port list that BuildPortNames makes from them and a modem
// table. Data runs one way: files on disk, a vector of TtyDevice, port names, entry texts. The
// tests that build a tree start from their own TempDir, so nothing carries over between them.
// BenchTable supplies the modem table and records a failure if reading the bench text reports a
// problem. The last two tests need no built tree: one is a table for the ordering, the other scans
// the running machine.
ModemTable BenchTable() {
    ModemTable t;
    std::vector<std::string> problems;
    t.Add(kBenchModemTable, "bench", &problems);
    EXPECT_TRUE(problems.empty());
    return t;
}

} // namespace

TEST(PortScan, BenchListsRealPortsWithTheirUsbIdentityAndSkipsTheRest) {
    TempDir dir;
    SysfsTree tree(dir.path + "root");
    AddBenchDevices(tree);
    const std::vector<ports::TtyDevice> ttys = ports::ScanTtys(tree.Root());

    // Rows are matched to the scan by index, so their order is part of what is checked. A port
    // that is not on USB has an empty vendor and interface number -1, because 0 is a real
    // interface number (ttyUSB0 has it).
    struct Expected {
        const char* devnode;
        const char* driver;
        bool usb;
        const char* vid;
        int ifnum;
        const char* description;
    } expected[] = {
        {"/dev/ttyS0", "serial8250", false, "", -1, "Serial port"},
        {"/dev/ttyUSB0", "ftdi_sio", true, "0403", 0, "FTDI FT232R USB UART"},
        {"/dev/ttyUSB1", "option", true, "abcd", 1, "Kestrix KX-100 (Diagnostic) if01"},
        {"/dev/ttyUSB2", "option", true, "abcd", 2, "Kestrix KX-100 (Modem) if02"},
        {"/dev/ttyUSB3", "option", true, "abcd", 3, "Kestrix KX-100 (Modem) if03"},
    };
    // Must be an ASSERT: the loop below indexes expected by the scan's size, so a longer scan
    // would read past the end of the table.
    ASSERT_EQ(ttys.size(), std::size(expected)); // no ttyS1 (no UART), no tty5 (virtual)
    for (size_t i = 0; i < ttys.size(); ++i) {
        SCOPED_TRACE(expected[i].devnode);
        EXPECT_EQ(ttys[i].devnode, expected[i].devnode);
        EXPECT_EQ(ttys[i].driver, expected[i].driver);
        EXPECT_EQ(ttys[i].usb, expected[i].usb);
        EXPECT_EQ(ttys[i].vendorId, expected[i].vid);
        EXPECT_EQ(ttys[i].interfaceNumber, expected[i].ifnum);
        EXPECT_EQ(ports::DescribeTty(ttys[i]), expected[i].description);
    }
    EXPECT_EQ(ttys[1].productId, "6001");
    EXPECT_EQ(ttys[1].manufacturer, "FTDI");
}

TEST(PortScan, PortListHasTheSerialPortsThenTheModemsThenTheBridge) {
    TempDir dir;
    SysfsTree tree(dir.path + "root");
    AddBenchDevices(tree);
    const portlist::PortNames names = portlist::BuildPortNames(ports::ScanTtys(tree.Root()), BenchTable());
    // The modem table renames only ttyUSB2 and ttyUSB3, numbering them #1 and #2 in scan order.
    // The diagnostic port ttyUSB1 keeps its scan description, although it has the same vendor and
    // driver. The last entry comes from no scanned device.
    const std::vector<std::string> expected = {
        "/dev/ttyS0 --Serial port",
        "/dev/ttyUSB0 --FTDI FT232R USB UART",
        "/dev/ttyUSB1 --Kestrix KX-100 (Diagnostic) if01",
        "/dev/ttyUSB2 --Kestrix LTE USB Modem #1",
        "/dev/ttyUSB3 --Kestrix LTE USB Modem #2",
        "FTDI(SPI)",
    };
    const std::vector<std::string> entries = portlist::EntryTexts(names);
    EXPECT_EQ(entries, expected);
    // The adapter whose maker is the bridge's maker is a serial port.
    EXPECT_EQ(portlist::PortNameFromEntry(entries[1]), "/dev/ttyUSB0");
}

TEST(PortScan, CdcPortsNaturalOrderAndMissingTrees) {
    TempDir dir;
    SysfsTree tree(dir.path + "root");
    tree.UsbDevice("1-3", "1234", "5678", "", "", 2);
    tree.AcmTty("1-3", 0, "CDC Abstract Control Model", "ttyACM0");
    // ttyUSB10 is put into the tree before ttyUSB2, yet is expected after it. Neither creation
    // order nor plain text order would give that result, since as text "ttyUSB10" sorts first ('1'
    // is below '2').
    tree.UsbDevice("1-4", "0403", "6015", "FTDI", "FT230X Basic UART", 1);
    tree.UsbSerialTty("1-4", 0, "", "ttyUSB10", "ftdi_sio");
    tree.UsbDevice("1-5", "0403", "6015", "FTDI", "FT230X Basic UART", 1);
    tree.UsbSerialTty("1-5", 0, "", "ttyUSB2", "ftdi_sio");
    const std::vector<ports::TtyDevice> ttys = ports::ScanTtys(tree.Root());
    ASSERT_EQ(ttys.size(), 3u);
    EXPECT_EQ(ttys[0].devnode, "/dev/ttyACM0");
    EXPECT_EQ(ttys[0].driver, "cdc_acm");
    EXPECT_EQ(ttys[0].interfaceNumber, 0);
    // A device without strings is named by its identity.
    EXPECT_EQ(ports::DescribeTty(ttys[0]), "USB serial port 1234:5678 (CDC Abstract Control Model) if00");
    EXPECT_EQ(ttys[1].devnode, "/dev/ttyUSB2");
    EXPECT_EQ(ttys[2].devnode, "/dev/ttyUSB10");

    // A root that does not exist gives an empty list, not an error. A tree without devices still
    // leaves the bridge entry in the port list, so the list is not empty there.
    EXPECT_TRUE(ports::ScanTtys(dir.path + "nowhere").empty());
    SysfsTree empty(dir.path + "empty");
    EXPECT_EQ(portlist::EntryTexts(portlist::BuildPortNames(ports::ScanTtys(empty.Root()), BenchTable())),
              std::vector<std::string>{"FTDI(SPI)"});
}

TEST(PortScan, NaturalOrderComparesNumbersByValue) {
    // Letters decide before digits: ttyS9 comes before ttyUSB0 because S is below U, whatever the
    // numbers. Equal names give false, as a strict order for sorting needs, and 01 is not less
    // than 1. A name that is the start of a longer one comes first.
    struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"/dev/ttyUSB2", "/dev/ttyUSB10", true},  {"/dev/ttyUSB10", "/dev/ttyUSB2", false},
        {"/dev/ttyS9", "/dev/ttyUSB0", true},     {"/dev/ttyUSB1", "/dev/ttyUSB1", false},
        {"/dev/ttyUSB01", "/dev/ttyUSB1", false}, {"tty", "tty0", true},
        {"/dev/ttyACM0", "/dev/ttyS0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ports::NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(PortScan, TheRunningSystemScansWithoutTrouble) {
    // Whatever this machine has: every entry names a device node.
    for (const ports::TtyDevice& tty : ports::ScanTtys()) {
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // the name starts with /dev/.
        EXPECT_EQ(tty.devnode.rfind("/dev/", 0), 0u) << tty.devnode;
        EXPECT_FALSE(ports::DescribeTty(tty).empty());
    }
    // Being present is not enough: /dev exists but is a directory, so it is refused like the two
    // names that are no device path.
    EXPECT_TRUE(ports::IsCharacterDevice("/dev/null"));
    EXPECT_FALSE(ports::IsCharacterDevice("/dev"));
    EXPECT_FALSE(ports::IsCharacterDevice("COM1"));
    EXPECT_FALSE(ports::IsCharacterDevice(""));
}
