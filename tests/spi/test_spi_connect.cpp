// The bridge list and the connect sequence's bridge branch: which entry is
// opened, what is printed and shown, and the identification over SPI.
#include "app/core/BridgeList.h"
#include "app/core/ConnectSequence.h"
#include "tests/spi/SpiFixture.h"
#include "tests/support/ReceiveRecorder.h"

#include <mutex>

using namespace spitest;

namespace {

// Drives the bridge list and the connect sequence against a fake bridge driver and checks what a
// user would see. The fixture's ConnectIo callbacks collect the results: printed lines go to a
// string under a mutex, box texts to a vector, and an opened channel to the receiver whose sink
// holds the module's text. A test adds the bridges first, then sets the device number, connects,
// and compares the boxes, the keys opened and the commands each module logged. The last test
// stands outside the fixture and runs without the fake driver.
class SpiConnect : public ::testing::Test {
protected:
    SpiConnect() {
        settings.m_strComPort = "FTDI(SPI)";
        io.print = [this](std::string_view b) {
            // Printed() takes the same mutex, so a line printed from another thread cannot change
            // the string while it is being copied.
            std::lock_guard<std::mutex> g(mutex);
            printed.append(b);
        };
        io.box = [this](const std::string& t) { boxes.push_back(t); };
        // The port is read by the receive thread from its opening on.
        io.startReading = [this](CChannel& channel) { receiving.Start(channel); };
        io.stopReading = [this] { receiving.Stop(); };
    }
    // The outcome holds the channel, so after a successful connect the bridge stays open until the
    // caller resets it. The settings and state are members and carry over from one connect to the
    // next within a test.
    ConnectOutcome Connect() { return RunConnectSequence(settings, state, io); }
    // What the terminal got: the sequence's own lines (the bridge list comes
    // before the port opens), then what the module sent.
    std::string Printed() {
        std::lock_guard<std::mutex> g(mutex);
        // Only the sink's text from m_shownFrom on is taken, which leaves out what earlier
        // connects of the same test received.
        return printed + receiving.sink.Shown().substr(m_shownFrom);
    }
    // Three interfaces; the first and the third have the same description
    // (two boards of one model), each with its own module.
    void ThreeBridges() {
        chips[0] = &driver.Add("Dual RS232-HS A", "1-1:A");
        chips[1] = &driver.Add("Dual RS232-HS B", "1-1:B");
        chips[2] = &driver.Add("Dual RS232-HS A", "1-2:A");
        // A failed ASSERT returns from this helper only; the calling test goes on.
        for (FakeBridgeChip* c : chips)
            ASSERT_TRUE(c->Module().UseProfile("cellular"));
    }

    // Declared first, so it is destroyed after the members below, among them the pointers to its
    // chips.
    FakeBridgeDriver driver;
    FakeBridgeChip* chips[3] = {};
    ConnectSettings settings;
    ModuleState state;
    Receiving receiving;
    ConnectIo io;
    std::mutex mutex;
    std::string printed;
    std::size_t m_shownFrom = 0;
    std::vector<std::string> boxes;
};

// Compared as a whole vector, so the order, the number and the letter case of the commands all
// count.
const std::vector<std::string> kCellularOrder = {"ATE1",    "ati4",    "ATI0",     "AT+CGSN",
                                                 "AT#CIMI", "AT+CCID", "AT#BND=?", "AT#BND?",
                                                 "AT+CGMI", "AT+CGMM", "AT#SWPKGV"};

} // namespace

TEST_F(SpiConnect, ListGivesNumberDescriptionAndStatus) {
    ThreeBridges();
    // An entry that is no SPI bridge still takes a number in the list; its reason stands where the
    // others say "ready".
    driver.Add("FT232R USB UART", "1-3:A", "a serial adapter, not an SPI bridge");
    const BridgeList list = ListBridges();
    EXPECT_EQ(list.error, 0);
    ASSERT_EQ(list.items.size(), 4u);
    const std::vector<std::string> lines = {"1  Dual RS232-HS A  (ready)", "2  Dual RS232-HS B  (ready)",
                                            "3  Dual RS232-HS A  (ready)",
                                            "4  FT232R USB UART  (a serial adapter, not an SPI bridge)"};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(BridgeItemText(list.items[i]), lines[i]);
    EXPECT_EQ(list.items[2].key, "1-2:A");

    // Pairs of list size and default number: an empty list gives 0, a single entry 1, and the
    // larger sizes tried stay at 2, so 9 entries still give 2.
    const std::pair<int, int> defaults[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {9, 2}};
    for (auto [count, number] : defaults)
        EXPECT_EQ(DefaultBridgeNumber(count), number) << count;
}

TEST_F(SpiConnect, ChosenNumberMustBeInTheList) {
    ThreeBridges();
    const BridgeList list = ListBridges();
    // Numbers count from 1, and -1 means the last entry, here the third with key 1-2:A. The other
    // values outside 1 to 3 choose nothing.
    const std::pair<int, const char*> cases[] = {{1, "1-1:A"}, {2, "1-1:B"}, {3, "1-2:A"},  {-1, "1-2:A"},
                                                 {0, nullptr}, {4, nullptr}, {-2, nullptr}, {1000, nullptr}};
    for (auto [number, key] : cases) {
        const BridgeListItem* item = ChooseBridge(list, number);
        if (key == nullptr) {
            EXPECT_EQ(item, nullptr) << number;
        } else {
            // The null check comes first, so a missing item fails the test instead of being
            // dereferenced.
            EXPECT_TRUE(item != nullptr && item->key == key) << number;
        }
    }
    // With an empty list there is no last entry, so even -1 gives null.
    EXPECT_EQ(ChooseBridge(BridgeList{}, -1), nullptr);
    EXPECT_EQ(ChooseBridge(BridgeList{}, 1), nullptr);
    EXPECT_EQ(BridgeNumberRefusedText(list, 4), "FTDI(SPI) device 4 is not in the list of 3 bridge "
                                                "interfaces.\nChoose the device in the port settings.");
    EXPECT_EQ(BridgeNumberRefusedText(BridgeList{}, 2), kNoBridgeText);
}

TEST_F(SpiConnect, LibraryFailuresGiveTheirBoxes) {
    ThreeBridges();
    driver.FailVersion(18);
    EXPECT_EQ(ListBridges().boxText, "Error reading FTDI library version");
    EXPECT_FALSE(Connect().channel);
    // The version failure is cleared before the list failure is set, so the second box can only
    // come from the device count.
    driver.FailVersion(0);
    driver.FailList(4);
    EXPECT_EQ(ListBridges().boxText, "SPI Can not get number of devices, err: 4\n");
    EXPECT_FALSE(Connect().channel);
    // Two boxes from four calls: ListBridges only returns its text, while Connect shows it.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Error reading FTDI library version",
                                               "SPI Can not get number of devices, err: 4\n"}));
    EXPECT_TRUE(driver.OpenedKeys().empty());
    EXPECT_TRUE(Printed().empty());
}

// The entry of the number chosen is opened, by its place on the bus: two
// boards with one description are told apart.
TEST_F(SpiConnect, ChosenEntryIsIdentifiedInTheSerialOrder) {
    ThreeBridges();
    // Pairs of device number and index in chips: number 3 is chips[2], and -1 reaches the same
    // chip as the last entry.
    const struct {
        int number;
        int chip;
    } cases[] = {{3, 2}, {-1, 2}, {1, 0}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Logs, printed text and boxes are emptied for each case, so the comparisons below see
        // this connect alone. The driver's opened keys keep growing, which is why only the last
        // one is checked.
        for (FakeBridgeChip* chip : chips)
            chip->Module().ClearLog();
        printed.clear();
        m_shownFrom = receiving.sink.Shown().size();
        boxes.clear();
        settings.m_nFtdiDevice = c.number;
        auto out = Connect();
        ASSERT_TRUE(out.channel) << (boxes.empty() ? "" : boxes[0]);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(driver.OpenedKeys().back(), chips[c.chip]->Key());
        EXPECT_EQ(chips[c.chip]->Module().Commands(), kCellularOrder);
        for (int i = 0; i < 3; ++i) {
            if (i != c.chip) {
                EXPECT_TRUE(chips[i]->Module().Commands().empty()) << i;
            }
        }
        EXPECT_EQ(out.texts.imei, "351234567890123");
        EXPECT_EQ(out.texts.manufacturer, "Kestrix");
        EXPECT_EQ(out.texts.model, "KX-100");
        EXPECT_EQ(out.texts.firmware, "01.02.003");
        EXPECT_EQ(state.m_strFtdiDescription, c.chip == 1 ? "Dual RS232-HS B" : "Dual RS232-HS A");
        // rfind from position 0 matches only at the start, so this is a "begins with" check. The
        // printed devices count from 0, unlike the number chosen in the settings.
        EXPECT_EQ(Printed().rfind("Dev 0:\r\n  Description=Dual RS232-HS A\r\n"
                                  "Dev 1:\r\n  Description=Dual RS232-HS B\r\n"
                                  "Dev 2:\r\n  Description=Dual RS232-HS A\r\n",
                                  0),
                  0u);
        // Dropping the channel closes the bridge; the case after number 3 opens the same chip
        // again.
        out.channel.reset();
        EXPECT_FALSE(chips[c.chip]->IsOpen());
    }
}

TEST_F(SpiConnect, NumberOutsideTheListIsRefusedAndNothingOpened) {
    ThreeBridges();
    // -1 is absent because it is a valid choice, the last entry.
    for (int number : {0, 4, -2}) {
        boxes.clear();
        settings.m_nFtdiDevice = number;
        EXPECT_FALSE(Connect().channel);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], BridgeNumberRefusedText(ListBridges(), number));
    }
    EXPECT_TRUE(driver.OpenedKeys().empty());
}

TEST_F(SpiConnect, BridgeThatCannotBeOpenedSaysWhichStepAndWhy) {
    ThreeBridges();
    // Device number 2 is chips[1]. The failure's code shows up in the box as ftStatus 3, with the
    // reason in words on the second line.
    chips[1]->FailCall("open", bridge::kDeviceNotOpened);
    settings.m_nFtdiDevice = 2;
    EXPECT_FALSE(Connect().channel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot open the SPI bridge: FT_OpenEx failed opening Dual RS232-HS B (ftStatus: 3)\n"
                        "the interface is in use by another program");
}

TEST_F(SpiConnect, SilentModuleEndsInTheTimeoutAndReleasesTheBridge) {
    ThreeBridges();
    // Must follow ThreeBridges, which gives every chip the cellular profile. The bridge itself
    // opens normally, so the connect fails only in the identification.
    ASSERT_TRUE(chips[1]->Module().UseProfile("silent"));
    settings.m_nFtdiDevice = 2;
    EXPECT_FALSE(Connect().channel);
    EXPECT_EQ(boxes, std::vector<std::string>{TimeoutBoxText(kBridgePortName)});
    EXPECT_NE(Printed().find(kTimeoutLine), std::string::npos);
    EXPECT_FALSE(chips[1]->IsOpen());
}

// Without the fake, the libftdi1 driver runs: on a machine without a bridge
// it lists none, and the bridge entry says so.
TEST(SpiWithoutBridge, LibftdiListsNoneAndTheConnectSaysSo) {
    bridge::SetDriver(nullptr);
    const BridgeList list = ListBridges();
    // Skips only when the listing worked and found something; a listing error goes on and fails
    // the next check.
    if (list.error == 0 && !list.items.empty()) GTEST_SKIP() << "a bridge is plugged in";
    EXPECT_EQ(list.error, 0) << list.boxText;
    EXPECT_TRUE(list.items.empty());

    ConnectSettings settings;
    settings.m_strComPort = "FTDI(SPI)";
    ModuleState state;
    ConnectIo io;
    std::vector<std::string> boxes;
    io.box = [&](const std::string& t) { boxes.push_back(t); };
    EXPECT_FALSE(RunConnectSequence(settings, state, io).channel);
    EXPECT_EQ(boxes, std::vector<std::string>{kNoBridgeText});

    // Opens a channel directly, past the connect sequence. No entry matches the key, which gives
    // status 2, where a bridge in use gives 3.
    const CChannelConfig cfg = SpiConfig("Dual RS232-HS A", "1-1:A");
    CChannel ch(&cfg);
    EXPECT_FALSE(ch.IsOpen());
    EXPECT_STREQ(ch.GetDeviceError(), " - FT_OpenEx failed opening Dual RS232-HS A (ftStatus: 2)");
}
