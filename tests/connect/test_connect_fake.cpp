// The connect sequence end to end: the real serial back-end on the fake
// module's pseudo-terminal, one profile per kind of module.
#include "Pellam/Channel.h"
#include "app/core/BridgeList.h"
#include "app/core/ConnectSequence.h"
#include "platform/Tty.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ReceiveRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

class ConnectFake : public ::testing::Test {
protected:
    void SetUp() override {
        io.print = [this](std::string_view b) {
            std::lock_guard<std::mutex> g(mutex);
            printed.append(b);
        };
        io.box = [this](const std::string& t) { boxes.push_back(t); };
        // The port is read by the receive thread from its opening on.
        io.startReading = [this](CChannel& channel) { receiving.Start(channel); };
        io.stopReading = [this] { receiving.Stop(); };
    }
    void Use(const std::string& profile) {
        ASSERT_TRUE(fm.UseProfile(profile)) << profile;
        ASSERT_TRUE(fm.Start());
        settings.m_strComPort = fm.PtyPath();
        io.print = [this](std::string_view b) {
            std::lock_guard<std::mutex> g(mutex);
            printed.append(b);
        };
        io.box = [this](const std::string& t) { boxes.push_back(t); };
    }
    ConnectOutcome Connect() { return RunConnectSequence(settings, state, io); }
    // What the terminal got: what the module sent (masked), then the
    // sequence's own lines.
    std::string Printed() {
        std::lock_guard<std::mutex> g(mutex);
        return receiving.sink.Shown().substr(m_shownFrom) + printed;
    }
    // What was shown so far is left out of Printed.
    void Forget() {
        std::lock_guard<std::mutex> g(mutex);
        printed.clear();
        m_shownFrom = receiving.sink.Shown().size();
    }
    int CountCommand(const std::string& prefix) {
        int n = 0;
        for (const auto& c : fm.Commands())
            if (c.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    TempHome home; // the record of SIM PIN attempts goes there
    FakeModule fm;
    ConnectSettings settings;
    ModuleState state;
    Receiving receiving;
    ConnectIo io;
    std::mutex mutex;
    std::string printed;
    std::size_t m_shownFrom = 0;
    std::vector<std::string> boxes;
};

const Commands kCellularOrder = {"ATE1",     "ati4",    "ATI0",    "AT+CGSN", "AT#CIMI",  "AT+CCID",
                                 "AT#BND=?", "AT#BND?", "AT+CGMI", "AT+CGMM", "AT#SWPKGV"};

TEST_F(ConnectFake, CellularVerboseIsIdentifiedInOrder) {
    Use("cellular");
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fm.Commands(), kCellularOrder);
    EXPECT_EQ(out.texts.imei, "351234567890123");
    EXPECT_EQ(out.texts.manufacturer, "Kestrix");
    EXPECT_EQ(out.texts.model, "KX-100");
    EXPECT_EQ(out.texts.firmware, "01.02.003");
    EXPECT_FALSE(out.texts.address);
    EXPECT_EQ(state.m_bNumericResponses, 0);
    EXPECT_EQ(state.m_bEchoRefused, 0);
    EXPECT_EQ(state.m_bBluetoothModule, 0);
    EXPECT_EQ(state.m_bWifiModule, 0);
    EXPECT_EQ(state.m_bSwPkgvSupported, 1);
    EXPECT_EQ(state.m_strManufacturer, "Kestrix");
    EXPECT_EQ(state.identity.m_szImei, "351234567890123");
    EXPECT_EQ(state.identity.m_szImsi, "310410123456789");
    EXPECT_EQ(state.identity.m_szMccMnc, "310410");
    EXPECT_EQ(state.identity.m_szIccid, "89014101234567890123");
    EXPECT_EQ(state.identity.m_szSupportedBands, "(0-9),(0-22),(1-7FFFFFFF)");
    EXPECT_EQ(state.identity.m_szCurrentBands, "0,5,80800C5");
    EXPECT_EQ(state.identity.m_szFwRelease, "01.02.003");
    EXPECT_NE(Printed().find("AT+CGSN\r\r\n351234567890123"), std::string::npos);
}

TEST_F(ConnectFake, CellularAnswerVariants) {
    Use("cellular");
    fm.SetReply("AT+CGSN", "\r\n+CGSN: \"351234567890123\"\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMM", "\r\n+CGMM: \"KX-100\",\"KX-101\"\r\n\r\nOK\r\n");
    fm.SetReply("AT#SWPKGV", "\r\nERROR\r\n");
    fm.SetReply("AT+CGMR", "\r\n+CGMR: \"01.02.004\"\r\n\r\nOK\r\n");
    fm.SetReply("AT#CIMI", "\r\n#CIMI: 262011234567890\r\n\r\nOK\r\n");
    // The band list arrives in two writes.
    fm.SetReplyParts("AT#BND=?", {"\r\n#BND: (0-9),(0-2", "2),(1-7FFFFFFF)\r\n\r\nOK\r\n"}, 300);
    state.m_bSwPkgvSupported = 1;
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(out.texts.imei, "351234567890123");
    EXPECT_EQ(out.texts.model, "KX-100,...");
    EXPECT_EQ(out.texts.firmware, "01.02.004");
    EXPECT_EQ(state.m_bSwPkgvSupported, 0);
    EXPECT_EQ(state.identity.m_szMccMnc, "26201");
    // An answer in two writes is read to its end and parsed whole.
    EXPECT_EQ(state.identity.m_szSupportedBands, "(0-9),(0-22),(1-7FFFFFFF)");
    EXPECT_EQ(state.identity.m_szCurrentBands, "0,5,80800C5");
    Commands want = kCellularOrder;
    want.push_back("AT+CGMR");
    EXPECT_EQ(fm.Commands(), want);
    // Both blocks of the band list were printed, in order.
    EXPECT_NE(Printed().find("#BND: (0-9),(0-22),(1-7FFFFFFF)\r\n"), std::string::npos);
}

// A vendor's own lines (no name, in no table) read while an identification
// command runs are shown whole and never taken for its value: each command
// has only the lines of the forms its parser reads.
TEST_F(ConnectFake, VendorLinesDuringTheIdentificationAreShownAndNeverAValue) {
    Use("cellular");
    fm.SetLinesAhead("AT+CGSN", "\r\nPB DONE\r\n");
    fm.SetLinesAhead("AT#CIMI", "\r\n^XBOOT\r\n");
    fm.SetLinesAhead("AT+CCID", "\r\nUNDER-VOLTAGE POWER DOWN\r\n");
    fm.SetLinesAhead("AT+CGMM", "\r\n^XBOOT\r\n");
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fm.Commands(), kCellularOrder);
    EXPECT_EQ(out.texts.imei, "351234567890123");
    EXPECT_EQ(state.identity.m_szImei, "351234567890123");
    EXPECT_EQ(state.identity.m_szImsi, "310410123456789");
    EXPECT_EQ(state.identity.m_szIccid, "89014101234567890123");
    EXPECT_EQ(out.texts.model, "KX-100");
    const std::string printed = Printed();
    for (const char* line : {"\r\nPB DONE\r\n", "\r\n^XBOOT\r\n", "\r\nUNDER-VOLTAGE POWER DOWN\r\n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
}

// "AT+CCID" answered under the name "+ICCID": the ICCID fills its field.
TEST_F(ConnectFake, AnIccidAnsweredUnderItsOtherNameFillsTheField) {
    Use("cellular-iccid-named");
    ASSERT_TRUE(Connect().channel);
    EXPECT_EQ(state.identity.m_szIccid, "89014101234567890123");
    EXPECT_NE(Printed().find("+ICCID: 89014101234567890123"), std::string::npos);
}

TEST_F(ConnectFake, BandsRefusedMeansNoCurrentBandsQuestion) {
    Use("cellular");
    fm.SetReply("AT#BND=?", "\r\nERROR\r\n");
    state.identity.m_szSupportedBands = "old";
    state.identity.m_szCurrentBands = "old";
    ASSERT_TRUE(Connect().channel);
    EXPECT_TRUE(state.identity.m_szSupportedBands.empty());
    EXPECT_EQ(state.identity.m_szCurrentBands, "old"); // not asked, not touched
    EXPECT_EQ(CountCommand("AT#BND?"), 0);
}

// "ATE1" is judged in either form: a numeric module's "0" answers it at
// once, no second try is needed.
TEST_F(ConnectFake, NumericModuleIsFoundAtOnceAndIdentified) {
    Use("cellular-numeric");
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(state.m_bNumericResponses, 1);
    EXPECT_EQ(state.m_bEchoRefused, 0);
    EXPECT_EQ(CountCommand("ATE1"), 1);
    EXPECT_EQ(out.texts.imei, "351234567890123");
    EXPECT_EQ(out.texts.manufacturer, "Kestrix");
    EXPECT_EQ(out.texts.model, "KX-100");
    EXPECT_EQ(out.texts.firmware, "01.02.003");
    EXPECT_EQ(state.identity.m_szMccMnc, "310410");
}

TEST_F(ConnectFake, EchoRefusedModule) {
    Use("echo-refused");
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(state.m_bEchoRefused, 1);
    EXPECT_EQ(state.m_bNumericResponses, 0);
    EXPECT_EQ(out.texts.imei, "351234567890123");
    EXPECT_EQ(out.texts.manufacturer, "Kestrix");
    EXPECT_EQ(out.texts.model, "KX-100");
    // Without echo neither the IMSI nor the bands are read.
    EXPECT_TRUE(state.identity.m_szImsi.empty());
    EXPECT_TRUE(state.identity.m_szSupportedBands.empty());
    EXPECT_EQ(CountCommand("AT#BND?"), 0);
}

TEST_F(ConnectFake, SilentModuleGivesOneBoxAndNoChannel) {
    Use("silent");
    auto out = Connect();
    EXPECT_FALSE(out.channel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], TimeoutBoxText(fm.PtyPath(), settings.m_strComSpeed, 2));
    EXPECT_NE(Printed().find(kTimeoutLine), std::string::npos);
    EXPECT_EQ(CountCommand("ATE1"), 2);
    // The box says where, how long and what to try.
    for (const std::string& named :
         {fm.PtyPath(), std::string("sent 2 times"), std::string("4 s in all"), settings.m_strComSpeed,
          std::string("line speed"), std::string("another port"), std::string("CONNECT_NO_AT")})
        EXPECT_NE(boxes[0].find(named), std::string::npos) << named << "\n" << boxes[0];

    // A quiet connect (ZQ##CONNECT): no box; the next connect is not quiet.
    boxes.clear();
    settings.m_bQuietTimeout = true;
    EXPECT_FALSE(Connect().channel);
    EXPECT_TRUE(boxes.empty());
    settings.m_bQuietTimeout = false;
    EXPECT_FALSE(Connect().channel);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ConnectFake, BluetoothModule) {
    Use("bluetooth");
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(state.m_bBluetoothModule, 1);
    EXPECT_EQ(fm.Commands(), (Commands{"ATE1", "ati4", "ati6", "AT+BOAD", "ATI0", "ATI3"}));
    EXPECT_EQ(out.texts.address, "0011223344AA");
    EXPECT_EQ(state.identity.m_szDeviceAddress, "0011223344AA");
    EXPECT_EQ(out.texts.manufacturer, "Brannoch");
    EXPECT_EQ(out.texts.model, "BT-2");
    EXPECT_EQ(out.texts.firmware, "1.2.3");
    EXPECT_EQ(IdentityLabelFor(out.texts, state)->caption, "BT Address:");
}

TEST_F(ConnectFake, WifiModuleByNmac) {
    Use("wifi");
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(state.m_bWifiModule, 1);
    EXPECT_EQ(fm.Commands(), (Commands{"ATE1", "ati4", "ATI0", "AT+NMAC=?", "ATI1", "ATI2"}));
    EXPECT_EQ(out.texts.address, "00:11:22:AA:BB:CC");
    EXPECT_EQ(out.texts.manufacturer, "Velquist");
    EXPECT_EQ(out.texts.model, "WF-1");
    EXPECT_EQ(out.texts.firmware, "2.0.1");
    EXPECT_EQ(IdentityLabelFor(out.texts, state)->caption, "MAC Address:");
}

TEST_F(ConnectFake, WifiModuleByWni) {
    Use("wifi-wni");
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(out.texts.address, "00:11:22:AA:BB:CC");
    EXPECT_EQ(CountCommand("AT+WMACG=1"), 1);
}

TEST_F(ConnectFake, SimPinIsEnteredAndNeverPrintedInClear) {
    Use("sim-pin");
    settings.m_bAutoEnterPIN = 1;
    settings.m_strSimPin = "1234";
    std::vector<std::string> progress;
    io.progress = [&](const std::string& p) { progress.push_back(p); };
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    ASSERT_TRUE(fm.WaitForCommand("AT+CPIN=\"1234\"", 2000));
    EXPECT_TRUE(boxes.empty());
    for (const std::string& p : progress)
        EXPECT_EQ(p.find("1234"), std::string::npos) << p;
    // Taken when the SIM says so afterwards.
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Connecting " + fm.PtyPath() + ": AT+CPIN=\"****\""),
              progress.end());
    EXPECT_EQ(progress.back(), "Connecting " + fm.PtyPath() + ": AT+CPIN?");
    std::string shown = Printed();
    EXPECT_NE(shown.find("AT+CPIN=\"****\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\"1234\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find("=1234"), std::string::npos) << shown;
}

TEST_F(ConnectFake, PinRequestIsFoundWithoutEchoAndInNumericMode) {
    io.box = [this](const std::string& t) { boxes.push_back(t); };
    for (const char* profile : {"echo-refused", "cellular-numeric"}) {
        FakeModule other;
        ASSERT_TRUE(other.UseProfile(profile));
        // The SIM waits for its PIN until it has it.
        auto taken = std::make_shared<std::atomic<bool>>(false);
        other.SetHandler("AT+CPIN?", [taken](FakeModule& m, const std::string&) {
            return m.InMode(*taken ? "\r\n+CPIN: READY\r\n\r\nOK\r\n" : "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
        });
        other.SetHandler(
            "AT+CPIN=",
            [taken](FakeModule& m, const std::string&) {
                *taken = true;
                return m.Ok();
            },
            true);
        ASSERT_TRUE(other.Start());
        ConnectSettings s;
        s.m_strComPort = other.PtyPath();
        s.m_bAutoEnterPIN = 1;
        s.m_strSimPin = "1234";
        ModuleState st;
        auto out = RunConnectSequence(s, st, io);
        ASSERT_TRUE(out.channel) << profile;
        EXPECT_TRUE(other.WaitForCommand("AT+CPIN=\"1234\"", 2000)) << profile;
        EXPECT_TRUE(boxes.empty()) << profile;
    }
}

TEST_F(ConnectFake, SimPin2AndReadyGetNoPin) {
    Use("sim-pin2");
    settings.m_bAutoEnterPIN = 1;
    settings.m_strSimPin = "1234";
    ASSERT_TRUE(Connect().channel);
    EXPECT_EQ(CountCommand("AT+CPIN?"), 1);
    EXPECT_EQ(CountCommand("AT+CPIN="), 0);
}

TEST_F(ConnectFake, RefusedPinIsShownOnceAndNotSentAgain) {
    Use("wrong-pin");
    settings.m_bAutoEnterPIN = 1;
    settings.m_strSimPin = "1234";
    {
        auto first = Connect();
        ASSERT_TRUE(first.channel);
        EXPECT_TRUE(first.pinOffer.empty());
    }
    EXPECT_EQ(CountCommand("AT+CPIN="), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(kPinRefusedBox, 0), 0u) << boxes[0];
    // Reconnect (as the script reconnect does: no initial commands): held
    // back, and said so in the box that offers to send it once.
    settings.m_bSendInitialATCommands = 0;
    auto again = Connect();
    ASSERT_TRUE(again.channel);
    EXPECT_EQ(CountCommand("AT+CPIN="), 1);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_NE(again.pinOffer.find("refused the stored PIN before"), std::string::npos) << again.pinOffer;
}

// A refusal the settings file kept from an older start (its mark of the
// PIN): the PIN is not sent, whatever the module; a SIM that waits for no
// PIN gets no word about it.
TEST_F(ConnectFake, PinRefusedAtAnEarlierStartIsNotSent) {
    Use("pin-error");
    settings.m_bAutoEnterPIN = 1;
    settings.m_strSimPin = "1234";
    settings.m_bSimPinRefused = 1;
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(CountCommand("AT+CPIN="), 0);
    EXPECT_EQ(CountCommand("AT+CPIN?"), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(out.pinOffer.find("The module answered: \"the settings file keeps that the SIM refused this PIN\""),
              std::string::npos)
        << out.pinOffer;
    out.channel.reset();
    fm.SetReply("AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    auto ready = Connect();
    ASSERT_TRUE(ready.channel);
    EXPECT_TRUE(ready.pinOffer.empty());
    EXPECT_TRUE(boxes.empty());
}

// Where the module tells the attempts left (AT+CPINR), an automatic attempt
// never spends the last one: with one left the PIN is not sent, nor
// recorded, and the box says why.
TEST_F(ConnectFake, AnAutomaticAttemptNeverSpendsTheLastOne) {
    Use("sim-pin-last-attempt");
    settings.m_bAutoEnterPIN = 1;
    settings.m_strSimPin = "1234"; // the right one too: the user enters it by hand
    ASSERT_TRUE(Connect().channel);
    EXPECT_EQ(CountCommand("AT+CPIN="), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], PinLastAttemptText(1));
}

TEST(SimPinStep, AttemptsLeft) {
    struct Reply {
        std::string text;
        std::optional<int> left;
    };
    const Reply replies[] = {
        {"AT+CPINR\r\r\n+CPINR: SIM PIN,3,3\r\n+CPINR: SIM PUK,10,10\r\n\r\nOK\r\n", 3},
        {"\r\n+CPINR: \"SIM PIN\",1,3\r\n\r\nOK\r\n", 1},
        {"+CPINR: SIM PUK,10,10\r\n+CPINR: SIM PIN2,2,3\r\n+CPINR: SIM PIN,2\r\n0\r", 2},
        {"AT+CPINR\r\r\nERROR\r\n", std::nullopt},
        {"+CPINR: SIM PIN,x,3\r\n", std::nullopt},
        {"+CPINR: SIM PIN\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Reply& r : replies)
        EXPECT_EQ(ParsePinAttemptsLeft(r.text), r.left) << r.text;
}

TEST_F(ConnectFake, PinThatIsNotDigitsIsNeverSent) {
    Use("sim-pin");
    settings.m_bAutoEnterPIN = 1;
    settings.m_strSimPin = "12\"\rATD112;\r";
    ASSERT_TRUE(Connect().channel);
    EXPECT_EQ(CountCommand("AT+CPIN"), 0);
    EXPECT_EQ(CountCommand("ATD"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], kPinUnusableBox);
}

TEST_F(ConnectFake, WithoutInitialCommandsOnlyThePinExchangeRuns) {
    Use("cellular");
    settings.m_bSendInitialATCommands = 0;
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(fm.Commands(), Commands{});
    EXPECT_FALSE(out.texts.imei);
    out.channel.reset(); // the port is opened exclusively
    settings.m_bAutoEnterPIN = 1;
    settings.m_strSimPin = "1234";
    ASSERT_TRUE(Connect().channel);
    EXPECT_EQ(fm.Commands(), (Commands{"AT+CPIN?"}));
}

TEST_F(ConnectFake, ReplyModeIsFoundAfreshAtEachConnect) {
    // A numeric module met before must not make a verbose one look numeric.
    Use("cellular");
    state.m_bNumericResponses = 1;
    state.m_bEchoRefused = 1;
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(state.m_bNumericResponses, 0);
    EXPECT_EQ(state.m_bEchoRefused, 0);
    EXPECT_EQ(out.texts.imei, "351234567890123");
}

TEST_F(ConnectFake, PortThatCannotOpenShowsTheDeviceError) {
    Use("cellular");
    settings.m_strComPort = "/nonexistent/tty";
    EXPECT_FALSE(Connect().channel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot open the serial port /nonexistent/tty\nNo such file or directory");
    EXPECT_TRUE(fm.Commands().empty());
}

// Why a port did not open, under a first line that names it: the system's
// reason, or the speed the port refused (not a driver call's name and number).
TEST_F(ConnectFake, OpenFailuresSayWhy) {
    Use("cellular");
    TempDir dir;
    const std::string plain = dir.Write("plain-file", "x");
    // Another program holds the module's port.
    const int holder = tty::Open(fm.PtyPath(), true);
    ASSERT_GE(holder, 0);
    struct Case {
        std::string port, speed, want;
    } cases[] = {
        {"/nonexistent/ttyUSB7", "115200",
         "Cannot open the serial port /nonexistent/ttyUSB7\nNo such file or directory"},
        {fm.PtyPath(), "115200", "Cannot open the serial port " + fm.PtyPath() + "\nDevice or resource busy"},
        {plain, "115200", "Cannot open the serial port " + plain + "\nNot a serial port"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        settings.m_strComPort = c.port;
        settings.m_strComSpeed = c.speed;
        EXPECT_FALSE(Connect().channel) << c.port;
        ASSERT_EQ(boxes.size(), 1u) << c.port;
        EXPECT_EQ(boxes[0], c.want);
    }
    tty::Close(holder);

    // A speed the port refuses is named.
    for (const char* speed : {"0", "fast", "-9600"}) {
        boxes.clear();
        settings.m_strComPort = fm.PtyPath();
        settings.m_strComSpeed = speed;
        EXPECT_FALSE(Connect().channel) << speed;
        ASSERT_EQ(boxes.size(), 1u) << speed;
        EXPECT_EQ(boxes[0], "Cannot open the serial port " + fm.PtyPath() + "\nThe port refuses the speed \"" +
                                speed + "\": Invalid argument");
    }
    EXPECT_TRUE(fm.Commands().empty());
}

// Only the Settings dialog's bridge entry selects the SPI bridge: the stable
// name of a USB-serial adapter made by that maker is a serial port.
TEST_F(ConnectFake, PortPathNamingTheBridgeMakerOpensAsSerial) {
    Use("cellular");
    TempDir dir;
    const std::string byId = dir.File("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ASSERT_EQ(::symlink(fm.PtyPath().c_str(), byId.c_str()), 0);
    for (const std::string& port : {byId, std::string("/dev/serial/by-id/usb-FTDI_x"), std::string("FTDI"),
                                    std::string("ftdi(spi)"), std::string(" FTDI(SPI)")})
        EXPECT_FALSE(IsBridgePort(port)) << port;
    EXPECT_TRUE(IsBridgePort("FTDI(SPI)"));

    settings.m_strComPort = byId;
    auto out = Connect();
    ASSERT_TRUE(out.channel) << (boxes.empty() ? "" : boxes[0]);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(out.texts.imei, "351234567890123");
}

// The bridge entry lists the bridges (none on this machine) and says so.
TEST_F(ConnectFake, BridgePortWithoutBridgeIsRefusedClearly) {
    Use("cellular");
    settings.m_strComPort = "FTDI(SPI)";
    if (!ListBridges().items.empty()) GTEST_SKIP() << "a bridge is plugged in";
    EXPECT_FALSE(Connect().channel);
    EXPECT_EQ(boxes, std::vector<std::string>{kNoBridgeText});
    EXPECT_TRUE(fm.Commands().empty());
}

// --- replies read to their end; a connect that ends early -------------------

TEST_F(ConnectFake, SlowOrNulPrefixedRepliesDoNotShiftTheIdentity) {
    struct Case {
        const char* name;
        size_t chunk; // bytes per write of a reply (0: all at once)
        int pauseMs;  // between the writes
        int nuls;     // NUL bytes before every reply
    };
    const Case cases[] = {
        {"5 ms per byte", 1, 5, 0},
        {"NULs before every reply", 0, 0, 3},
        {"both", 1, 5, 2},
    };
    for (const Case& c : cases) {
        FakeModule m;
        ASSERT_TRUE(m.UseProfile("cellular"));
        m.SetSplit(c.chunk, c.pauseMs);
        m.SetLeadingNuls(c.nuls);
        ASSERT_TRUE(m.Start());
        ConnectSettings s;
        s.m_strComPort = m.PtyPath();
        ModuleState st;
        auto out = RunConnectSequence(s, st, io);
        ASSERT_TRUE(out.channel) << c.name;
        EXPECT_EQ(m.Commands(), kCellularOrder) << c.name;
        EXPECT_EQ(out.texts.imei, "351234567890123") << c.name;
        EXPECT_EQ(out.texts.manufacturer, "Kestrix") << c.name;
        EXPECT_EQ(out.texts.model, "KX-100") << c.name;
        EXPECT_EQ(out.texts.firmware, "01.02.003") << c.name;
        EXPECT_EQ(st.identity.m_szImsi, "310410123456789") << c.name;
        EXPECT_EQ(st.identity.m_szIccid, "89014101234567890123") << c.name;
        EXPECT_EQ(st.identity.m_szSupportedBands, "(0-9),(0-22),(1-7FFFFFFF)") << c.name << Printed();
        EXPECT_EQ(st.identity.m_szCurrentBands, "0,5,80800C5") << c.name;
        EXPECT_TRUE(boxes.empty()) << c.name;
    }
}

TEST_F(ConnectFake, PlainModemAnsweringErrorIsAskedEverythingOnceAndShowsNothing) {
    Use("ident-error");
    std::vector<std::string> progress;
    io.progress = [&](const std::string& p) { progress.push_back(p); };
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(fm.Commands(), (Commands{"ATE1", "ati4", "ATI0", "AT+CGSN", "AT#CIMI", "AT+CCID", "AT#BND=?",
                                       "AT+CGMI", "AT+CGMM", "AT#SWPKGV", "AT+CGMR"}));
    EXPECT_FALSE(out.texts.imei);
    EXPECT_FALSE(out.texts.manufacturer);
    EXPECT_FALSE(out.texts.model);
    EXPECT_FALSE(out.texts.firmware);
    EXPECT_EQ(state.m_bSwPkgvSupported, 0);
    EXPECT_TRUE(boxes.empty());
    // One progress line per step, in order.
    const std::string at = "Connecting " + fm.PtyPath() + ": ";
    ASSERT_EQ(progress.size(), 12u);
    EXPECT_EQ(progress[0], at + "opening the port");
    EXPECT_EQ(progress[1], at + "ATE1");
    EXPECT_EQ(progress[11], at + "AT+CGMR");
}

// A module that answers the identity commands without a value (a modem
// that answers OK to everything), or refuses them: the connect goes on and
// says which answers were missing, and why, in the terminal and in the texts
// the main window shows.
TEST_F(ConnectFake, AModuleNotIdentifiedSaysWhichAnswersWereMissing) {
    const struct {
        const char* name;
        bool okToAll;
        const char* why; // of the IMEI
    } cases[] = {{"answers OK to everything", true, "AT+CGSN answered OK without a value"},
                 {"refuses everything", false, "AT+CGSN answered ERROR"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModule m;
        ASSERT_TRUE(m.UseProfile("ident-error"));
        if (c.okToAll) m.SetPrefixReply("AT", "\r\nOK\r\n");
        ASSERT_TRUE(m.Start());
        ConnectSettings s;
        s.m_strComPort = m.PtyPath();
        ModuleState st;
        Forget();
        auto out = RunConnectSequence(s, st, io);
        ASSERT_TRUE(out.channel);
        ASSERT_EQ(out.texts.missing.size(), 4u) << Printed();
        EXPECT_EQ(out.texts.missing[0].field, "IMEI");
        EXPECT_EQ(out.texts.missing[0].why, c.why);
        EXPECT_EQ(out.texts.missing[1].field, "Manufacturer");
        EXPECT_EQ(out.texts.missing[2].field, "Model");
        EXPECT_EQ(out.texts.missing[3].field, "Fw Release");
        EXPECT_NE(out.texts.missing[3].why.find("AT#SWPKGV"), std::string::npos) << out.texts.missing[3].why;
        const std::string shown = Printed();
        const std::string line = "The module on " + m.PtyPath() + " was not identified in full: IMEI not given (" +
                                 c.why + "); Manufacturer not given (";
        EXPECT_NE(shown.find(line), std::string::npos) << shown;
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(ConnectFake, AnswersWithoutAValueGiveNoIdentityText) {
    struct Case {
        const char* name;
        const char* command;
        std::string reply;
    };
    const Case cases[] = {
        {"IMEI: OK only", "AT+CGSN", "\r\nOK\r\n"},
        {"manufacturer: OK only", "AT+CGMI", "\r\nOK\r\n"},
        {"model: empty line", "AT+CGMM", "\r\n\r\n\r\nOK\r\n"},
        {"firmware: OK only", "AT#SWPKGV", "\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        FakeModule m;
        ASSERT_TRUE(m.UseProfile("cellular"));
        m.SetReply(c.command, c.reply);
        ASSERT_TRUE(m.Start());
        ConnectSettings s;
        s.m_strComPort = m.PtyPath();
        ModuleState st;
        st.identity.m_szImei = "old";
        st.identity.m_szFwRelease = "old";
        auto out = RunConnectSequence(s, st, io);
        ASSERT_TRUE(out.channel) << c.name;
        const std::string cmd = c.command;
        EXPECT_EQ(out.texts.imei.has_value(), cmd != "AT+CGSN") << c.name;
        EXPECT_EQ(out.texts.manufacturer.has_value(), cmd != "AT+CGMI") << c.name;
        EXPECT_EQ(out.texts.model.has_value(), cmd != "AT+CGMM") << c.name;
        EXPECT_EQ(out.texts.firmware.has_value(), cmd != "AT#SWPKGV") << c.name;
        // A field keeps what it had when its command gave nothing.
        EXPECT_EQ(st.identity.m_szImei, cmd == "AT+CGSN" ? "old" : "351234567890123") << c.name;
        EXPECT_EQ(st.identity.m_szFwRelease, cmd == "AT#SWPKGV" ? "old" : "01.02.003") << c.name;
    }
}

TEST_F(ConnectFake, FirmwareIsTheFirstLineOfTheAnswer) {
    Use("cellular");
    fm.SetReply("AT#SWPKGV", "\r\n01.02.003\r\nM0A.000100\r\n\r\nOK\r\n"); // no "-P"
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(out.texts.firmware, "01.02.003");
    EXPECT_EQ(state.identity.m_szFwRelease, "01.02.003");
}

TEST_F(ConnectFake, RefusedPinGivesTheBoxInBothReplyModes) {
    struct Case {
        const char* name;
        bool numeric;
        bool cmeError; // "+CME ERROR: 16", else the plain error code (a module without AT+CPINR)
    };
    io.box = [this](const std::string& t) { boxes.push_back(t); };
    const Case cases[] = {
        {"verbose +CME ERROR", false, true},
        {"numeric +CME ERROR", true, true},
        {"verbose ERROR", false, false},
        {"numeric 4", true, false},
    };
    for (const Case& c : cases) {
        boxes.clear();
        TempHome caseHome; // each case its own record of attempts
        FakeModule m;
        ASSERT_TRUE(m.UseProfile(c.cmeError ? "wrong-pin" : "pin-error"));
        m.SetNumeric(c.numeric);
        ASSERT_TRUE(m.Start());
        ConnectSettings s;
        s.m_strComPort = m.PtyPath();
        s.m_bAutoEnterPIN = 1;
        s.m_strSimPin = "1234";
        ModuleState st;
        {
            auto out = RunConnectSequence(s, st, io);
            ASSERT_TRUE(out.channel) << c.name;
            EXPECT_EQ(st.m_bNumericResponses, c.numeric ? 1 : 0) << c.name;
        }
        // The module did not tell the attempts left: the PIN was tried. Only
        // "+CME ERROR: 16" is called a refusal; a plain error is quoted.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        if (c.cmeError)
            EXPECT_EQ(boxes[0].rfind(kPinRefusedBox, 0), 0u) << c.name << boxes[0];
        else
            EXPECT_NE(boxes[0].find("SIM PIN not taken by the SIM 89014101234567890123: the module answered \"" +
                                    std::string(c.numeric ? "4" : "ERROR") + "\""),
                      std::string::npos)
                << c.name << boxes[0];
        // Not sent again at the next connect.
        ASSERT_TRUE(RunConnectSequence(s, st, io).channel) << c.name;
        int pins = 0, counts = 0;
        for (const auto& cmd : m.Commands()) {
            pins += cmd.rfind("AT+CPIN=", 0) == 0;
            counts += cmd == "AT+CPINR";
        }
        EXPECT_EQ(pins, 1) << c.name;
        EXPECT_EQ(counts, 1) << c.name; // asked before the one attempt (the held-back start asks nothing)
        EXPECT_EQ(boxes.size(), 1u) << c.name;
    }
}

TEST_F(ConnectFake, ModuleThatVanishesEndsTheConnectWithTheLoss) {
    Use("cellular");
    fm.SetHangUpOn("AT+CGSN");
    auto out = Connect();
    EXPECT_FALSE(out.channel);
    EXPECT_TRUE(out.portLost);
    EXPECT_EQ(out.lostReason, "hang-up");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fm.Commands().back(), "AT+CGSN");
    EXPECT_FALSE(out.texts.manufacturer);
}

TEST_F(ConnectFake, CancelEndsTheSequenceWithoutWritingMore) {
    Use("cellular");
    std::atomic<bool> cancel{false};
    io.cancelled = [&] { return cancel.load(); };
    // The module takes AT+CGSN and says nothing; meanwhile the connect is
    // cancelled.
    fm.SetHandler("AT+CGSN", [&](FakeModule&, const std::string&) {
        cancel = true;
        return std::string();
    });
    auto out = Connect();
    EXPECT_TRUE(out.cancelled);
    EXPECT_FALSE(out.channel);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fm.Commands().back(), "AT+CGSN");
}

// A slow module still owes the reply to a command when the connect that sent
// it is cancelled (Disconnect during the identification). The next connect
// must not take that reply, nor any reply shifted by it, for its own: it
// reads it first and shows it, and each identity text comes from the reply
// to its own command. The late reply comes before the next connect writes
// anything (as soon as it has opened the port: sent then by the test, so
// that it never falls into the time the port is closed, where a serial port
// drops what comes), or only once it has begun (the module answers when the
// next connect's first bytes reach it): either way the identity is right.
TEST_F(ConnectFake, LateReplyOfACancelledConnectIsNeverTakenByTheNext) {
    const char* kLate = "\r\n#BND: (0-9),(0-22),(1-7FFFFFFF)\r\n\r\nOK\r\n";
    enum When { kAtTheNextOpen, kUntilTheNextWrites };
    for (When when : {kAtTheNextOpen, kUntilTheNextWrites}) {
        const int lateMs = when; // names the case in the messages
        FakeModule m;
        ASSERT_TRUE(m.UseProfile("cellular"));
        std::atomic<bool> cancel{false};
        std::atomic<int> asked{0};
        m.SetHandler("AT#BND=?", [&](FakeModule&, const std::string&) {
            if (asked++ == 0) {
                cancel = true; // the engineer presses Disconnect meanwhile
                if (when == kAtTheNextOpen) return std::string(); // sent at the next open
                pollfd next{m.MasterFd(), POLLIN, 0};
                poll(&next, 1, 20000);
            }
            return std::string(kLate);
        });
        ASSERT_TRUE(m.Start());
        ConnectSettings s;
        s.m_strComPort = m.PtyPath();
        ModuleState st;
        io.cancelled = [&] { return cancel.load(); };
        io.print = [this](std::string_view b) {
            std::lock_guard<std::mutex> g(mutex);
            printed.append(b);
        };
        bool lateAtOpen = false;
        io.startReading = [&](CChannel& channel) {
            receiving.Start(channel);
            if (std::exchange(lateAtOpen, false)) m.SendUnsolicited(kLate);
        };
        const std::size_t shownBefore = receiving.sink.Shown().size();
        auto first = RunConnectSequence(s, st, io);
        ASSERT_TRUE(first.cancelled) << lateMs;
        cancel = false;
        Forget();
        lateAtOpen = when == kAtTheNextOpen;
        auto out = RunConnectSequence(s, st, io);
        ASSERT_TRUE(out.channel) << lateMs;
        EXPECT_EQ(out.texts.imei, "351234567890123") << lateMs;
        EXPECT_EQ(out.texts.manufacturer, "Kestrix") << lateMs;
        EXPECT_EQ(out.texts.model, "KX-100") << lateMs;
        EXPECT_EQ(out.texts.firmware, "01.02.003") << lateMs;
        EXPECT_EQ(st.identity.m_szImsi, "310410123456789") << lateMs;
        EXPECT_EQ(st.identity.m_szIccid, "89014101234567890123") << lateMs;
        EXPECT_EQ(st.identity.m_szSupportedBands, "(0-9),(0-22),(1-7FFFFFFF)") << lateMs;
        EXPECT_EQ(st.identity.m_szCurrentBands, "0,5,80800C5") << lateMs;
        // The late reply was shown, ahead of this connect's own commands
        // (its "ati4" is the second one shown).
        const std::string shown = receiving.sink.Shown().substr(shownBefore);
        const size_t late = shown.find("#BND: (0-9)");
        const size_t nextIdentify = shown.find("ati4", shown.find("ati4") + 4);
        ASSERT_NE(late, std::string::npos) << lateMs << "\n" << shown;
        ASSERT_NE(nextIdentify, std::string::npos) << lateMs << "\n" << shown;
        EXPECT_LT(late, nextIdentify) << lateMs << "\n" << shown;
        // This connect's own answer came after its own command.
        EXPECT_NE(shown.find("#BND: (0-9)", nextIdentify), std::string::npos) << lateMs << "\n" << shown;
        EXPECT_TRUE(boxes.empty()) << lateMs;
    }
}

// The late reply comes later still: after its time-out, in one piece with
// the echo of the next connect's "ATE1", whose own result follows only once
// the tool has read both. The final result ahead of the echo is the late
// reply's, never the answer to "ATE1".
TEST_F(ConnectFake, LateReplyInOneReadWithTheNextEchoIsNotItsAnswer) {
    const std::string kLate = "\r\n#BND: (0-9),(0-22),(1-7FFFFFFF)\r\n\r\nOK\r\n";
    FakeModule m;
    ASSERT_TRUE(m.UseProfile("cellular"));
    std::atomic<bool> cancel{false};
    std::atomic<bool> lateSent{false};
    std::atomic<int> asked{0};
    m.SetHandler("AT#BND=?", [&](FakeModule& f, const std::string&) {
        if (asked++ != 0) return kLate;
        cancel = true; // the engineer presses Disconnect meanwhile
        pollfd next{f.MasterFd(), POLLIN, 0};
        poll(&next, 1, 20000); // until the next connect writes "ATE1"
        // Echoed here, with the late reply, in one write.
        f.SetEcho(false);
        lateSent = true;
        return kLate + "ATE1\r";
    });
    std::atomic<int> slave{-1}; // a look at the port's input queue (opened below)
    m.SetHandler("ATE1", [&](FakeModule& f, const std::string&) {
        if (lateSent.exchange(false)) {
            // The result only once the tool has read the late reply and the
            // echo: they reach the port's queue (it holds bytes), then the
            // tool takes them (it is empty again). Should the tool have been
            // quicker than this look, the queue stays empty and the result
            // goes after half a second all the same.
            bool queued = false;
            for (int i = 0; i < 500; ++i) {
                int unread = 0;
                if (ioctl(slave.load(), FIONREAD, &unread) != 0) break;
                if (unread > 0) queued = true;
                if (queued && unread == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        f.SetEcho(true);
        return f.Ok();
    });
    ASSERT_TRUE(m.Start());
    slave = open(m.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave.load(), 0);
    ConnectSettings s;
    s.m_strComPort = m.PtyPath();
    ModuleState st;
    io.cancelled = [&] { return cancel.load(); };
    io.print = [this](std::string_view b) {
        std::lock_guard<std::mutex> g(mutex);
        printed.append(b);
    };
    io.box = [this](const std::string& t) { boxes.push_back(t); };
    ASSERT_TRUE(RunConnectSequence(s, st, io).cancelled);
    cancel = false;
    Forget();
    auto out = RunConnectSequence(s, st, io);
    m.Stop();
    close(slave.load());
    ASSERT_TRUE(out.channel) << (boxes.empty() ? std::string() : boxes[0]);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(st.m_bEchoRefused, 0);
    EXPECT_EQ(st.m_bNumericResponses, 0);
    EXPECT_EQ(out.texts.imei, "351234567890123");
    EXPECT_EQ(out.texts.model, "KX-100");
    EXPECT_EQ(st.identity.m_szSupportedBands, "(0-9),(0-22),(1-7FFFFFFF)");
    const std::string shown = Printed();
    const size_t late = shown.find("#BND: (0-9)");
    ASSERT_NE(late, std::string::npos) << shown;
    EXPECT_LT(late, shown.find("ati4"));
}

// A command answered only after its time-out: its reply comes before the
// echo of the next command, and never stands for that command's answer
// (the ICCID is not the IMSI's reply).
TEST_F(ConnectFake, ReplyAfterItsTimeOutDoesNotAnswerTheNextCommand) {
    Use("cellular");
    std::atomic<int> asked{0};
    fm.SetHandler("AT#CIMI", [&](FakeModule&, const std::string&) {
        if (asked++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3600)); // past its 3 s
        return std::string("\r\n#CIMI: 310410123456789\r\n\r\nOK\r\n");
    });
    auto out = Connect();
    ASSERT_TRUE(out.channel);
    EXPECT_EQ(state.identity.m_szIccid, "89014101234567890123");
    EXPECT_EQ(state.identity.m_szSupportedBands, "(0-9),(0-22),(1-7FFFFFFF)");
    EXPECT_EQ(out.texts.manufacturer, "Kestrix");
    EXPECT_EQ(out.texts.model, "KX-100");
    EXPECT_EQ(out.texts.firmware, "01.02.003");
}

} // namespace
