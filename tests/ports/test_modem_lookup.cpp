// The modem table, the modem lookup by name and the modem entries of the
// port list, over port records as the scan gives them.
#include "app/core/ModemInfo.h"
#include "app/core/ModemTable.h"
#include "app/core/PortList.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Builds a USB port record like those the scan gives. The sysname is the node without its first
// five characters, so "/dev/ttyUSB0" gives "ttyUSB0"; a node shorter than that makes substr throw.
ports::TtyDevice UsbTty(const std::string& node, const std::string& vid, const std::string& pid, int ifnum) {
    ports::TtyDevice t;
    t.sysname = node.substr(5);
    t.devnode = node;
    t.usb = true;
    t.vendorId = vid;
    t.productId = pid;
    t.interfaceNumber = ifnum;
    return t;
}

// Parses rows without a problem list, so a mistyped row in a test's text is not reported here and
// shows only as a lookup that fails later.
ModemTable Table(const std::string& text) {
    ModemTable t;
    t.Add(text, "test");
    return t;
}

} // namespace

TEST(ModemTable, RowsAreReadAndBadLinesAreNamed) {
    ModemTable t;
    std::vector<std::string> problems;
    // The two good rows come third and fourth, after a comment and a blank line; the four lines
    // after them each break a different part of the row format.
    t.Add("# comment\n"
          "\n"
          "  ABCD 12 02 Kestrix LTE USB Modem #1  \n"
          "abcd 1234 * Kestrix USB Modem\n"
          "abcd 12345 02 too long a product\n"
          "abcd 1234 0x2 bad interface\n"
          "abcd 1234 02\n"
          "xyz\n",
          "ModemTable.txt", &problems);
    // Fatal, because the checks below index both rows.
    ASSERT_EQ(t.Rows().size(), 2u);
    EXPECT_EQ(t.Rows()[0].vendorId, "abcd");
    // Ids are stored in lower case and padded to four digits: "ABCD 12" becomes "abcd" and "0012",
    // the form the port records below use.
    EXPECT_EQ(t.Rows()[0].productId, "0012");
    EXPECT_EQ(t.Rows()[0].interfaceNumber, 2);
    EXPECT_EQ(t.Rows()[0].name, "Kestrix LTE USB Modem #1"); // a '#' inside a name is no comment
    // The "*" is stored as -1, which stands for every interface.
    EXPECT_EQ(t.Rows()[1].interfaceNumber, -1);
    ASSERT_EQ(problems.size(), 4u);
    // rfind with position 0 tests only the start of the message, so its wording may change. Line
    // numbers start at 1 and count comments and blank lines, which makes the first bad line number
    // 5.
    EXPECT_EQ(problems[0].rfind("ModemTable.txt:5: ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("ModemTable.txt:6: ", 0), 0u) << problems[1];
    EXPECT_EQ(problems[2].rfind("ModemTable.txt:7: ", 0), 0u) << problems[2];
    EXPECT_EQ(problems[3].rfind("ModemTable.txt:8: ", 0), 0u) << problems[3];

    // The first fitting row wins; "*" takes every interface; a port not on USB never fits.
    EXPECT_EQ(t.Match(UsbTty("/dev/ttyUSB0", "abcd", "0012", 2))->name, "Kestrix LTE USB Modem #1");
    // Vendor and product fit the first row, but that row wants interface 2, and the "*" row is for
    // product 1234.
    EXPECT_EQ(t.Match(UsbTty("/dev/ttyUSB0", "abcd", "0012", 3)), nullptr);
    EXPECT_EQ(t.Match(UsbTty("/dev/ttyUSB0", "abcd", "1234", 7))->name, "Kestrix USB Modem");
    ports::TtyDevice onboard;
    onboard.devnode = "/dev/ttyS0";
    EXPECT_EQ(t.Match(onboard), nullptr);
}

TEST(ModemTable, TheStockTableReadsWithoutProblems) {
    std::ifstream f(std::string(QUVA_SOURCE_DIR) + "/res/ModemTable.txt");
    // Must stop the test: an unopened file would give an empty text, which has no bad lines to
    // report.
    ASSERT_TRUE(f) << "res/ModemTable.txt";
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    ModemTable t;
    std::vector<std::string> problems;
    t.Add(text, "ModemTable.txt", &problems);
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(ModemLookup, FindsByNameAsTheRulesSay) {
    const std::vector<ports::TtyDevice> ttys = {
        UsbTty("/dev/ttyUSB0", "0001", "0001", 0), // "Kestrix USB Modem"
        UsbTty("/dev/ttyUSB1", "0002", "0002", 0), // "Kestrix IP Virtual Modem"
        UsbTty("/dev/ttyUSB2", "0001", "0001", 0), // "Kestrix USB Modem" again
        UsbTty("/dev/ttyUSB3", "0003", "0003", 0), // "Kestrix Diagnostics Port"
        UsbTty("/dev/ttyUSB4", "0009", "0009", 0), // not in the table
    };
    // The table is a temporary that ends with this statement, so the lookup must not keep a
    // reference to it.
    const CModemInfo info(ttys, Table("0001 0001 * Kestrix USB Modem\n"
                                      "0002 0002 * Kestrix IP Virtual Modem\n"
                                      "0003 0003 * Kestrix Diagnostics Port\n"));
    // The count is no upper bound for entry numbers: the diagnostics port below is entry 3 while
    // the count is 3.
    EXPECT_EQ(info.GetModemCount(), 3);
    // Letter case does not count; the lower entry is taken.
    EXPECT_EQ(info.FindModem("KESTRIX usb modem"), 0);
    EXPECT_TRUE(info.IsModemInstalled("kestrix usb modem"));
    EXPECT_EQ(info.GetModemComPort("Kestrix USB Modem"), "/dev/ttyUSB0");
    EXPECT_EQ(info.FindAllModems("Kestrix USB Modem"), (std::vector<int>{0, 2}));
    EXPECT_EQ(info.GetFriendlyName(0), "Kestrix USB Modem");
    // The second port of the same name gets " #2" in its friendly name, yet the plain name still
    // finds it above.
    EXPECT_EQ(info.GetFriendlyName(2), "Kestrix USB Modem #2");
    // An IP virtual modem is never found.
    EXPECT_EQ(info.FindModem("Kestrix IP Virtual Modem"), -1);
    EXPECT_TRUE(info.FindAllModems("Kestrix IP Virtual Modem").empty());
    // A name without "modem" is listed by FindAllModems only.
    EXPECT_EQ(info.FindModem("Kestrix Diagnostics Port"), -1);
    EXPECT_EQ(info.FindAllModems("Kestrix Diagnostics Port"), (std::vector<int>{3}));
    // The port lookup follows FindModem, not FindAllModems, so an entry that only the latter lists
    // gives an empty port.
    EXPECT_EQ(info.GetModemComPort("Kestrix Diagnostics Port"), "");
    // Nothing for an empty name, an unknown name or a number out of range.
    EXPECT_EQ(info.FindModem(""), -1);
    EXPECT_EQ(info.FindModem("Other USB Modem"), -1);
    EXPECT_EQ(info.GetComPort(9), "");
    EXPECT_EQ(info.GetModel(-1), "");

    // The same ports with an empty table give no modems: the names come from the table rows, not
    // from the port records.
    const CModemInfo none(ttys, ModemTable());
    EXPECT_EQ(none.GetModemCount(), 0);
    EXPECT_FALSE(none.IsModemInstalled("Kestrix USB Modem"));
}

// The names are tried in stages: the LTE modems, then every "Kestrix USB Modem", then a single
// family port. A stage that finds something keeps the later ones out, as the first and third cases
// show. In the fourth, ttyACM2 is taken although ttyACM0 also fits a family row and comes earlier
// in the scan.
TEST(ModemLookup, ModemEntriesOfThePortList) {
    using portlist::PortNames;
    struct Case {
        const char* name;
        const char* table;
        std::vector<std::string> names, descriptions;
    } cases[] = {
        {"both LTE modems; the families are not tried",
         "0001 0001 02 Kestrix LTE USB Modem #1\n0001 0001 03 Kestrix LTE USB Modem #2\n"
         "0002 0002 * Kestrix Solen Family USB Modem\n",
         {"/dev/ttyUSB2", "/dev/ttyUSB3"},
         {"Kestrix LTE USB Modem #1", "Kestrix LTE USB Modem #2"}},
        {"only the second LTE modem",
         "0001 0001 03 Kestrix LTE USB Modem #2\n",
         {"/dev/ttyUSB3"},
         {"Kestrix LTE USB Modem #2"}},
        {"every present instance, each by its own name",
         "0002 0002 * Kestrix USB Modem\n0003 0003 * Kestrix Mirel Family USB Modem\n",
         {"/dev/ttyACM0", "/dev/ttyACM1"},
         {"Kestrix USB Modem", "Kestrix USB Modem #2"}},
        {"a family of one: the first only, by the family name",
         "0003 0003 * Kestrix Mirel Family USB Modem\n0002 0002 * Kestrix Dastry Family USB Modem\n",
         {"/dev/ttyACM2"},
         {"Kestrix Mirel Family USB Modem"}},
        {"no modem", "", {}, {}},
    };
    // The last two ports share their ids and differ only by interface, 2 and 3, so the table's
    // interface column decides which LTE name each gets.
    const std::vector<ports::TtyDevice> ttys = {
        UsbTty("/dev/ttyACM0", "0002", "0002", 0), UsbTty("/dev/ttyACM1", "0002", "0002", 0),
        UsbTty("/dev/ttyACM2", "0003", "0003", 0), UsbTty("/dev/ttyACM3", "0003", "0003", 0),
        UsbTty("/dev/ttyUSB2", "0001", "0001", 2), UsbTty("/dev/ttyUSB3", "0001", "0001", 3),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so that entries of one case cannot show up in the next.
        PortNames out;
        portlist::AddUsbModemPorts(CModemInfo(ttys, Table(c.table)), out);
        EXPECT_EQ(out.names, c.names);
        EXPECT_EQ(out.descriptions, c.descriptions);
    }
}

TEST(ModemLookup, ThePortListNamesATablePortThatIsNoListedModemByItsRow) {
    const std::vector<ports::TtyDevice> ttys = {UsbTty("/dev/ttyUSB0", "0001", "0001", 0),
                                                UsbTty("/dev/ttyUSB1", "0005", "0005", 0)};
    const portlist::PortNames names = portlist::BuildPortNames(
        ttys, Table("0001 0001 * Kestrix LTE USB Modem #1\n0005 0005 * Acme Modem\n"));
    // The LTE modem comes after the Acme port although it was scanned first, and it is not
    // repeated among the other ports. "FTDI(SPI)" is listed with no port record behind it and has
    // no " --" part.
    EXPECT_EQ(portlist::EntryTexts(names),
              (std::vector<std::string>{"/dev/ttyUSB1 --Acme Modem",
                                        "/dev/ttyUSB0 --Kestrix LTE USB Modem #1", "FTDI(SPI)"}));
}
