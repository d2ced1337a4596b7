// The main dialog connected over the bridge entry: the identity, the
// receive thread, the windows that stay responsive, and the unplugged bridge.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "tests/spi/SpiFixture.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QApplication>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

// Goes through Latin-1, one byte a character, so it suits only labels whose text fits that set.
std::string Text(QLabel* l) {
    return l->text().toLatin1().toStdString();
}

// Each test calls Open() first: until then `chip` and `t` are null, and PumpUntil and Shown work
// through `t`.
class SpiMainDialog : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros can only be used in a function that does.
    void Open() {
        chip = &driver.Add("Dual RS232-HS A", "1-1:A");
        driver.Add("Dual RS232-HS B", "1-1:B");
        ASSERT_TRUE(chip->Module().UseProfile("cellular"));
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
        dlg.m_strComPort = "FTDI(SPI)";
        // Interfaces are numbered from one here: 1 is the first one added, "1-1:A", which is the
        // one `chip` points to.
        dlg.m_nFtdiDevice = 1;
    }
    template <class P> bool PumpUntil(P pred, std::chrono::milliseconds limit = 10000ms) {
        return PumpTerminalUntil(t, pred, limit);
    }
    std::string Shown() { return t->m_editText->Bytes(); }

    // Destroyed in reverse order: the window goes first, while the driver, the recorder and the
    // home still exist.
    TempHome home;
    msg::Recorder rec;
    FakeBridgeDriver driver;
    FakeBridgeChip* chip = nullptr;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

} // namespace

TEST_F(SpiMainDialog, ConnectOverTheBridgeIdentifiesAndReceives) {
    Open();
    // The connect runs on its worker: the window keeps handling events.
    dlg.m_btnConnect->click();
    // Counts how often the condition is checked. A click that blocked until the connect ended
    // would leave it true at the first check, with `turns` at 1.
    int turns = 0;
    ASSERT_TRUE(PumpUntil([&] {
        ++turns;
        return !dlg.Connection().Controller().Connecting();
    }));
    EXPECT_GT(turns, 1);
    dlg.Connection().Controller().WaitConnectDone();
    ASSERT_EQ(dlg.m_bConnected.load(), 1) << (rec.Count() ? rec.Texts()[0] : "");
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(Text(dlg.m_stcImei), "351234567890123");
    EXPECT_EQ(Text(dlg.m_stcModel), "KX-100");
    EXPECT_EQ(dlg.m_strFtdiDescription, "Dual RS232-HS A");
    EXPECT_EQ(driver.OpenedKeys(), std::vector<std::string>{"1-1:A"});
    // This list counts from zero, unlike m_nFtdiDevice: "Dev 1" is the second interface, B, while
    // the connect opened number 1, A.
    ASSERT_TRUE(PumpUntil([&] {
        return Shown().find("Dev 1:\n  Description=Dual RS232-HS B") != std::string::npos;
    })) << Shown();

    // The receive thread reads what the module sends on its own.
    chip->Module().SendUnsolicited("\r\n+CREG: 1\r\n");
    EXPECT_TRUE(PumpUntil([&] { return Shown().find("+CREG: 1") != std::string::npos; })) << Shown();

    dlg.m_btnDisconnect->click();
    // Checked straight after the click with no pumping, so the channel and the chip must be closed
    // by the time it returns.
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_FALSE(chip->IsOpen());
}

TEST_F(SpiMainDialog, UnpluggedBridgeDisconnectsWithThePortLostLine) {
    Open();
    dlg.OnConnect();
    // No events are pumped before this, so the wait itself has to carry the connect through to
    // m_bConnected.
    dlg.Connection().Controller().WaitConnectDone();
    ASSERT_EQ(dlg.m_bConnected.load(), 1) << (rec.Count() ? rec.Texts()[0] : "");
    chip->Unplug();
    const std::string lost = "Port FTDI(SPI) lost: the USB bridge is gone";
    ASSERT_TRUE(PumpUntil([&] { return Shown().find(lost) != std::string::npos; })) << Shown();
    // A wait of its own, since the line may be shown before the disconnect has finished. Nobody
    // presses Disconnect here.
    EXPECT_TRUE(PumpUntil([&] { return dlg.m_bConnected.load() == 0; }));
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_TRUE(dlg.m_btnConnect->isEnabled());
    EXPECT_FALSE(chip->IsOpen());
    // The loss is told in the terminal alone, without a message box.
    EXPECT_EQ(rec.Count(), 0u);
}
