// The Settings dialog opened by the main window's button: the saved port and
// speed selected, OK and Cancel, the timer field, the bridge entry, Connect
// and Disconnect against the fake module, and the port list following
// devices that come and go.
#include "app/KestrixHalyardApp.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "app/PinApnSettingsDlg.h"
#include "app/PortSettingsDlg.h"
#include "app/SettingsDlg.h"
#include "platform/DeviceEvents.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "terminal/CustomDlg.h"
#include "terminal/StatusPane.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/SysfsTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A port the scan lists but that is nowhere on this machine: connects to it
// fail at once, whatever hardware the machine has.
const std::string kAbsentNode = "/dev/quva-absent/ttyUSB0";

void Choose(QComboBox* cb, int index) {
    cb->setCurrentIndex(index);
    emit cb->activated(index); // as a choice of the user
}

void Key(QWidget* w, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// Replaces the field's text by typing, as the user would.
void TypeOver(QLineEdit* edit, const std::string& text) {
    edit->selectAll();
    Key(edit, Qt::Key_Backspace);
    for (char c : text)
        Key(edit, c >= '0' && c <= '9' ? Qt::Key_0 + (c - '0') : Qt::Key_A, QString(QChar(c)));
}

std::string Text(const QLabel* l) {
    return l->text().toStdString();
}

// Device events from the test instead of udev.
class TestEvents : public ports::DeviceEventSource {
public:
    TestEvents() {
        if (::pipe(m_fds) != 0) m_fds[0] = m_fds[1] = -1;
    }
    ~TestEvents() override {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int Fd() const override { return m_fds[0]; }
    std::vector<ports::DeviceEvent> Read() override {
        char buf[64];
        while (::read(m_fds[0], buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
        }
        std::vector<ports::DeviceEvent> out(m_pending.begin(), m_pending.end());
        m_pending.clear();
        return out;
    }
    void Send(const std::string& action, const std::string& syspath) {
        m_pending.push_back({action, "tty", syspath, ""});
        (void)!::write(m_fds[1], "e", 1);
    }

private:
    int m_fds[2];
    std::deque<ports::DeviceEvent> m_pending;
};

class SettingsDialog : public ::testing::Test {
protected:
    // The bench's ports, and the modem table in the user's file.
    void Start(bool devices = true) {
        SysfsTree tree(home.SysfsRoot());
        if (devices) AddBenchDevices(tree);
        TempHome::Write(home.ConfigDir() + "ModemTable.txt", kBenchModemTable);
        ASSERT_TRUE(dlg.OnInitDialog());
        t = dlg.m_pTerminalDlg;
    }
    CSettingsDlg* Open() {
        dlg.m_btnSettings->click();
        EXPECT_NE(dlg.m_pSettingsDlg, nullptr);
        return dlg.m_pSettingsDlg;
    }
    CPortSettingsDlg& Page() { return *dlg.m_pSettingsDlg->m_dlgPort; }
    CPIN_APNSettingsDlg& PinPage() { return *dlg.m_pSettingsDlg->m_dlgPinApn; }
    std::string SelectedPort() { return Page().PortNameFromEntry(Page().SelectedPortEntry()); }
    int EntryOf(const std::string& port) { return portlist::FindPortEntry(Page().Entries(), port); }
    template <class P> bool PumpUntil(P pred, std::chrono::milliseconds limit = 10000ms) {
        return PumpTerminalUntil(t, pred, limit);
    }
    int StoredNumber(const std::string& name) {
        SettingsStore store(home.Ini());
        int v = -1;
        if (!store.Open() || store.ReadDword(name, v) != SettingsStore::Status::Ok) return -1;
        return v;
    }
    std::string Stored(const std::string& name) {
        SettingsStore store(home.Ini());
        std::string v;
        if (!store.Open() || store.ReadString(name, v) != SettingsStore::Status::Ok) return "<missing>";
        return v;
    }

    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    CCustomDlg* t = nullptr;
};

} // namespace

TEST_F(SettingsDialog, OpeningSelectsTheSavedPortByItsExactName) {
    SysfsTree tree(home.SysfsRoot());
    tree.UsbDevice("1-6", "0403", "6015", "Acme", "Adapter Ten", 1);
    tree.UsbSerialTty("1-6", 0, "", "ttyUSB10", "ftdi_sio");
    Start();
    struct {
        const char* saved;
        const char* description;
    } cases[] = {
        {"/dev/ttyUSB1", "Kestrix KX-100 (Diagnostic) if01"},
        {"/dev/ttyUSB10", "Acme Adapter Ten"},
        {"/dev/ttyUSB2", "Kestrix LTE USB Modem #1"},
        {"/dev/ttyUSB0", "FTDI FT232R USB UART"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        dlg.m_strComPort = c.saved;
        CSettingsDlg* s = Open();
        EXPECT_TRUE(s->isVisible());
        EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SETTINGS], s);
        EXPECT_EQ(SelectedPort(), c.saved);
        EXPECT_EQ(Text(Page().m_stcPortDescription), c.description);
        EXPECT_FALSE(Page().m_cbSpiDevice->isEnabled()); // a serial port: no SPI device
        s->m_btnCancel->click();
        EXPECT_FALSE(s->isVisible());
        EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SETTINGS], nullptr);
    }
    EXPECT_EQ(rec.Count(), 0u);
    // The list: ports, then modems, then the bridge.
    EXPECT_EQ(Page().Entries().back(), "FTDI(SPI)");
    EXPECT_EQ(Page().Entries().size(), 7u);
}

// A saved port that is not there now (an unplugged USB modem) is never
// replaced: the box names it, the field holds it as it was read and says it
// is not available, OK and Cancel keep it (it is written back as read), and
// the dialog's Connect goes to it (and says why it fails). Only a port the
// user chooses takes its place.
TEST_F(SettingsDialog, AnAbsentSavedPortStaysInTheFieldAndIsWrittenBackAsRead) {
    const std::string gone = "/dev/ttyUSB7"; // unplugged since it was saved
    TempHome::Write(home.Ini(), "[General]\nComPort=" + gone + "\n");
    Start();
    ASSERT_EQ(dlg.m_strComPort, gone);
    for (const char* button : {"btnCancel", "btnOk"}) {
        SCOPED_TRACE(button);
        rec.Clear();
        CSettingsDlg* s = Open();
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0],
                  "The serial port saved last was " + gone + ".\n\n" + gone + " is not available now.");
        EXPECT_EQ(rec.Requests()[0].flags & msg::MB_ICONMASK, msg::MB_ICONEXCLAMATION);
        EXPECT_EQ(s->findChild<QLabel*>("stcPortLabel")->text(), "Serial\nport");
        EXPECT_EQ(Page().SelectedPortEntry(), -1);
        EXPECT_EQ(Page().m_cbPort->currentText().toStdString(), gone);
        EXPECT_EQ(Page().ChosenPort(), gone);
        EXPECT_EQ(Text(Page().m_stcPortDescription), gone + CPortSettingsDlg::kKeptPortNote);
        s->findChild<QPushButton*>(button)->click();
        EXPECT_FALSE(s->isVisible());
        EXPECT_EQ(rec.Count(), 1u); // the port is taken as it is, not refused
        EXPECT_EQ(dlg.m_strComPort, gone);
        EXPECT_EQ(t->m_panes[CCustomDlg::kPanePort]->text().toStdString(), gone);
    }
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(Stored("ComPort"), gone);

    // Connect from the dialog goes to the port in the field, the saved one,
    // and says why it fails; no other port is tried.
    rec.Clear();
    CSettingsDlg* s = Open();
    s->m_btnConnect->click();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 2 && s->m_btnConnect->isEnabled(); }))
        << testing::PrintToString(rec.Texts());
    EXPECT_EQ(rec.Texts()[1], "Cannot open the serial port " + gone + "\nNo such file or directory");
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_EQ(dlg.m_strComPort, gone);

    // A port the user chooses takes its place.
    Choose(Page().m_cbPort, EntryOf("/dev/ttyS0"));
    s->m_btnOk->click();
    EXPECT_EQ(dlg.m_strComPort, "/dev/ttyS0");
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(Stored("ComPort"), "/dev/ttyS0");
}

// A port the command line gave that does not exist was never saved: the
// box says it is this run's only, and which port stays saved; the field
// offers the saved port, not another one, and Connect from the dialog goes
// there.
TEST_F(SettingsDialog, AnAbsentPortOfTheCommandLineIsNotCalledTheSavedOne) {
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("cellular"));
    ASSERT_TRUE(fm.Start());
    const std::string saved = fm.PortPath(); // a pseudo-terminal: no scan lists it
    TempHome::Write(home.Ini(), "[General]\nComPort=" + saved + "\n");
    CKestrixHalyardApp app;
    const std::string typo = "/dev/ttyUSB9";
    ASSERT_TRUE(app.ParseCommandLine({typo}));
    dlg.m_pApp = &app;
    Start();
    ASSERT_EQ(dlg.m_strComPort, typo);
    CSettingsDlg* s = Open();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0],
              "The serial port " + typo +
                  " of the command line is not available.\n\nIt is used for this run only and is "
                  "not saved: the port saved last, " + saved + ", stays saved.");
    EXPECT_EQ(rec.Texts()[0].find("saved last was"), std::string::npos);
    EXPECT_EQ(SelectedPort(), saved);
    fm.ClearLog();
    s->m_btnConnect->click();
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected == 1; }));
    EXPECT_EQ(dlg.m_strComPort, saved);
    EXPECT_FALSE(fm.Commands().empty()); // the identification went to the saved port
    EXPECT_EQ(rec.Count(), 1u);
    dlg.OnDisconnect();
    dlg.Connection().Controller().WaitDisconnectDone();
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(Stored("ComPort"), saved);
}

TEST_F(SettingsDialog, WithNoPortAtAllTheBridgeIsNotTakenForTheAbsentPort) {
    Start(false);
    dlg.m_strComPort = "/dev/ttyUSB9";
    CSettingsDlg* s = Open();
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(Page().Entries(), std::vector<std::string>{"FTDI(SPI)"});
    EXPECT_EQ(Page().SelectedPortEntry(), -1);
    s->m_btnOk->click();
    EXPECT_EQ(dlg.m_strComPort, "/dev/ttyUSB9");
}

// The first start stores no port: nothing about a port of another system is
// said. The Settings dialog offers the first listed port (OK takes it), or
// says how to give one when there is none; Connect asks before it takes the
// first listed port (No is the default) and says when there is no port.
TEST_F(SettingsDialog, FirstStartHasNoPortAndOffersTheFirstListedOne) {
    Start();
    EXPECT_EQ(dlg.m_strComPort, "");
    EXPECT_EQ(Stored("ComPort"), "");
    CSettingsDlg* s = Open();
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(SelectedPort(), "/dev/ttyS0");
    EXPECT_EQ(dlg.m_strComPort, "");
    s->m_btnOk->click();
    EXPECT_EQ(dlg.m_strComPort, "/dev/ttyS0");
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(Stored("ComPort"), "/dev/ttyS0");

    // Connect without a chosen port: a question, No by default; No connects nothing.
    dlg.m_strComPort.clear();
    rec.QueueAnswer(msg::IDNO);
    EXPECT_FALSE(dlg.OfferFirstListedPort());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "No port is chosen yet.\n\nConnect to /dev/ttyS0 --Serial port?");
    EXPECT_EQ(rec.Requests()[0].flags & msg::MB_TYPEMASK, msg::MB_YESNO);
    EXPECT_EQ(rec.Requests()[0].flags & msg::MB_DEFMASK, msg::MB_DEFBUTTON2);
    EXPECT_EQ(dlg.m_strComPort, "");
    rec.QueueAnswer(msg::IDYES);
    EXPECT_TRUE(dlg.OfferFirstListedPort());
    EXPECT_EQ(dlg.m_strComPort, "/dev/ttyS0");
    for (const std::string& text : rec.Texts())
        EXPECT_EQ(text.find("COM1"), std::string::npos) << text;
}

TEST_F(SettingsDialog, FirstStartWithoutAnyPortSaysHowToGiveOne) {
    Start(false);
    CSettingsDlg* s = Open();
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(Page().SelectedPortEntry(), -1);
    EXPECT_EQ(Text(Page().m_stcPortDescription), CPortSettingsDlg::kNoSerialPortHint);
    s->m_btnCancel->click();
    EXPECT_FALSE(dlg.OfferFirstListedPort());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], CKestrixHalyardDlg::kNoPortFoundText);
    // The Connect button connects nothing then.
    rec.Clear();
    dlg.m_btnConnect->click();
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_TRUE(dlg.m_btnConnect->isEnabled());
}

// A port no list shows can be typed (a pseudo-terminal, a by-id link, an
// rfcomm port): a path that names a character device is taken, others are
// refused with the reason and the dialog stays. Opening the list and leaving
// it with Escape keeps what the field showed.
TEST_F(SettingsDialog, TypedPortPathIsTakenWhenItExists) {
    Start();
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("cellular"));
    TempHome::Write(home.DataDir() + "quva-test-note", "x");
    ASSERT_TRUE(fm.Start());
    dlg.m_strComPort = "/dev/ttyUSB0";
    CSettingsDlg* s = Open();
    QLineEdit* edit = Page().m_cbPort->lineEdit();
    ASSERT_NE(edit, nullptr);

    // Refused: no such path, and a file that is no device.
    struct {
        std::string path, why;
    } refused[] = {
        {"/dev/quva-nothing/ttyX0", "/dev/quva-nothing/ttyX0: No such file or directory"},
        {home.DataDir() + "quva-test-note", home.DataDir() + "quva-test-note: not a serial port"},
    };
    for (const auto& r : refused) {
        rec.Clear();
        edit->setText(QString::fromStdString(r.path));
        EXPECT_EQ(Page().ChosenPort(), r.path);
        s->m_btnOk->click();
        ASSERT_EQ(rec.Count(), 1u) << r.path;
        EXPECT_EQ(rec.Texts()[0].rfind(r.why, 0), 0u) << rec.Texts()[0];
        EXPECT_TRUE(s->isVisible());
        EXPECT_EQ(dlg.m_strComPort, "/dev/ttyUSB0");
    }

    // Taken: the fake module's pseudo-terminal, typed.
    rec.Clear();
    edit->setText(QString::fromStdString(fm.PtyPath()));
    EXPECT_EQ(Page().SelectedPortEntry(), -1);
    s->m_btnOk->click();
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dlg.m_strComPort, fm.PtyPath());
    EXPECT_EQ(t->m_panes[CCustomDlg::kPanePort]->text().toStdString(), fm.PtyPath());

    // Opened again: the typed port is listed and shown; the list opened and
    // closed with Escape keeps it.
    Open();
    EXPECT_EQ(SelectedPort(), fm.PtyPath());
    Page().m_cbPort->showPopup();
    Key(Page().m_cbPort->view(), Qt::Key_Escape);
    Page().m_cbPort->hidePopup();
    EXPECT_EQ(SelectedPort(), fm.PtyPath());
    EXPECT_EQ(Page().ChosenPort(), fm.PtyPath());
    // A typed path survives the list's rebuild too.
    edit->setText("/dev/rfcomm7");
    Page().m_cbPort->showPopup();
    Page().m_cbPort->hidePopup();
    EXPECT_EQ(Page().ChosenPort(), "/dev/rfcomm7");
    Page().RefreshPortList();
    EXPECT_EQ(Page().ChosenPort(), "/dev/rfcomm7");
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(SettingsDialog, OkAppliesPortSpeedAndLineSettingsAndTheyAreSavedAtExit) {
    Start();
    dlg.m_strComPort = "/dev/ttyUSB2";
    CSettingsDlg* s = Open();
    EXPECT_EQ(rec.Count(), 0u);
    Choose(Page().m_cbPort, EntryOf("/dev/ttyUSB0"));
    EXPECT_EQ(Text(Page().m_stcPortDescription), "FTDI FT232R USB UART");
    Choose(Page().m_cbBaud, portlist::FindSpeedEntry(portlist::StockSpeeds(), "9600"));
    Page().m_rdoParity[2]->click();   // Odd
    Page().m_rdoDataBits[1]->click(); // 7
    Page().m_rdoStopBits[1]->click(); // 2
    Page().m_rdoFlow[2]->click();     // Hardware Handshaking
    TypeOver(PinPage().m_editApn, "internet");
    TypeOver(PinPage().m_editSimPin, "12a34"); // digits only
    PinPage().m_chkAutoEnterPIN->click();
    s->m_btnOk->click();

    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SETTINGS], nullptr);
    EXPECT_EQ(dlg.m_strComPort, "/dev/ttyUSB0"); // the adapter, not the bridge, though its maker is "FTDI"
    EXPECT_EQ(dlg.m_strComSpeed, "9600");
    EXPECT_EQ(t->m_panes[CCustomDlg::kPanePort]->text().toStdString(), "/dev/ttyUSB0");
    EXPECT_EQ(t->m_panes[CCustomDlg::kPaneSpeed]->text().toStdString(), "9600");
    EXPECT_EQ(dlg.m_strSimPin, "1234");
    EXPECT_EQ(dlg.m_bAutoEnterPIN, 1);
    // The closed dialog keeps no copy of the PIN (the main window holds the
    // one in locked memory); the next opening shows it again.
    EXPECT_TRUE(PinPage().m_editSimPin->text().isEmpty());
    EXPECT_TRUE(PinPage().m_strSimPin.empty());
    Open();
    EXPECT_EQ(PinPage().m_editSimPin->text(), "1234");
    s->m_btnCancel->click();
    EXPECT_TRUE(PinPage().m_editSimPin->text().isEmpty());
    EXPECT_EQ(dlg.m_strSimPin, "1234");

    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(Stored("ComPort"), "/dev/ttyUSB0");
    EXPECT_EQ(Stored("ComSpeed"), "9600");
    EXPECT_EQ(Stored("CGDCONT_ip_apn"), "internet");
    const std::pair<const char*, int> numbers[] = {
        {"ComParity", 2}, {"ComDataBits", 1}, {"ComStopBits", 1}, {"ComFlowControl", 2}, {"AutoEnterPIN", 1}};
    for (const auto& [name, value] : numbers)
        EXPECT_EQ(StoredNumber(name), value) << name;
    EXPECT_EQ(TempHome::Read(home.Ini()).find("1234"), std::string::npos); // the PIN is stored protected
}

TEST_F(SettingsDialog, CancelKeepsTheOldValuesButATimerChangeStays) {
    Start();
    dlg.m_strComPort = "/dev/ttyUSB0";
    dlg.m_strApn = "old.apn";
    dlg.m_nComParity = 0;
    CSettingsDlg* s = Open();
    EXPECT_EQ(PinPage().m_editApn->text().toStdString(), "old.apn");
    TypeOver(PinPage().m_editApn, "new");
    Choose(Page().m_cbPort, EntryOf("/dev/ttyS0"));
    Choose(Page().m_cbBaud, 0);
    Page().m_rdoParity[1]->click();
    TypeOver(PinPage().m_spinTimer->Edit(), "20");
    s->m_btnCancel->click();
    EXPECT_EQ(dlg.m_strApn, "old.apn");
    EXPECT_EQ(dlg.m_strComPort, "/dev/ttyUSB0");
    EXPECT_EQ(dlg.m_strComSpeed, "115200");
    EXPECT_EQ(dlg.m_nComParity, 0);
    EXPECT_EQ(dlg.m_nTimerSeq, 20); // the timer takes effect as typed

    Open();
    EXPECT_EQ(PinPage().m_editApn->text().toStdString(), "old.apn");
    EXPECT_EQ(SelectedPort(), "/dev/ttyUSB0");
    EXPECT_TRUE(Page().m_rdoParity[0]->isChecked());
    // Escape and the close button cancel as well.
    s->close();
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SETTINGS], nullptr);
}

TEST_F(SettingsDialog, TheTimerFieldClampsToOneTo180AsTyped) {
    Start();
    dlg.m_nTimerSeq = 0; // a stored 0 becomes 1 at the first opening
    Open();
    EXPECT_EQ(dlg.m_nTimerSeq, 1);
    QLineEdit* edit = PinPage().m_spinTimer->Edit();
    struct {
        const char* typed;
        const char* shown;
        int value;
    } cases[] = {
        {"0", "1", 1}, {"999", "180", 180}, {"45", "45", 45}, {"181", "180", 180}, {"7", "7", 7},
    };
    for (const auto& c : cases) {
        TypeOver(edit, c.typed);
        EXPECT_EQ(edit->text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(dlg.m_nTimerSeq, c.value) << c.typed;
        EXPECT_EQ(PinPage().m_nTimerSeq, c.value) << c.typed;
    }
    // An emptied field changes nothing.
    edit->selectAll();
    Key(edit, Qt::Key_Backspace);
    EXPECT_EQ(dlg.m_nTimerSeq, 7);
    // The arrows stop at the ends.
    PinPage().SetTimerValue(180);
    PinPage().m_spinTimer->stepUp();
    EXPECT_EQ(dlg.m_nTimerSeq, 180);
    PinPage().SetTimerValue(1);
    PinPage().m_spinTimer->stepDown();
    EXPECT_EQ(dlg.m_nTimerSeq, 1);
    PinPage().m_spinTimer->stepUp();
    EXPECT_EQ(dlg.m_nTimerSeq, 2);
}

TEST_F(SettingsDialog, ASavedSpeedTheListLacksIsListedAndKept) {
    Start();
    dlg.m_strComPort = "/dev/ttyUSB0";
    dlg.m_strComSpeed = "3000000";
    CSettingsDlg* s = Open();
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(Page().m_cbBaud->count(), 17);
    EXPECT_EQ(Page().m_cbBaud->currentText().toStdString(), "3000000");
    EXPECT_EQ(Page().m_cbBaud->itemText(15).toStdString(), "921600");
    EXPECT_EQ(dlg.m_strComSpeed, "3000000");
    s->m_btnOk->click();
    EXPECT_EQ(dlg.m_strComSpeed, "3000000");
    // Opened again, it is listed once.
    Open();
    EXPECT_EQ(Page().m_cbBaud->count(), 17);
}

TEST_F(SettingsDialog, TheBridgeEntryListsItsDevicesByNumber) {
    Start();
    dlg.m_strComPort = "/dev/ttyUSB0";
    CSettingsDlg* s = Open();
    const int bridge = static_cast<int>(Page().Entries().size()) - 1;

    // Until the bridge can be used, choosing it lists no device.
    Choose(Page().m_cbPort, bridge);
    EXPECT_EQ(Text(Page().m_stcPortDescription), "FTDI(SPI)");
    EXPECT_EQ(Page().m_cbSpiDevice->count(), 0);
    EXPECT_EQ(Page().GetSpiDevice(), -1);

    int devices = 3;
    Page().m_fnCountSpiDevices = [&devices](int& count) {
        count = devices;
        return 0;
    };
    for (int round = 0; round < 2; ++round) { // choosing it again builds the list again
        Choose(Page().m_cbPort, bridge);
        ASSERT_EQ(Page().m_cbSpiDevice->count(), 3);
        EXPECT_EQ(Page().m_cbSpiDevice->itemText(2).toStdString(), "3");
        EXPECT_TRUE(Page().m_cbSpiDevice->isEnabled());
        EXPECT_EQ(Page().GetSpiDevice(), 2);
    }
    devices = 1;
    Choose(Page().m_cbPort, bridge);
    EXPECT_EQ(Page().GetSpiDevice(), 1);
    devices = 3;
    Choose(Page().m_cbPort, bridge);
    s->m_btnOk->click();
    EXPECT_EQ(dlg.m_strComPort, "FTDI(SPI)");
    EXPECT_EQ(dlg.m_nFtdiDevice, 2);

    Open();
    EXPECT_EQ(SelectedPort(), "FTDI(SPI)");
    Choose(Page().m_cbPort, EntryOf("/dev/ttyS0"));
    EXPECT_EQ(Page().m_cbSpiDevice->count(), 0);
    EXPECT_FALSE(Page().m_cbSpiDevice->isEnabled());
    EXPECT_FALSE(Page().m_stcSpiLabel->isEnabled());

    Page().m_fnCountSpiDevices = [](int&) { return 5; };
    Choose(Page().m_cbPort, bridge);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "SPI Can not get number of devices, err: 5\n");
}

// A port no scan lists, by a long /dev/serial/by-id/...-like link: its entry
// says what it is, the field shows the path from its start (not its tail),
// and the line under it writes the whole path out; the field's tooltip is
// the whole entry.
TEST_F(SettingsDialog, ALongUnlistedPortIsShownWholeAndDescribed) {
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("cellular"));
    ASSERT_TRUE(fm.Start());
    TempDir dir;
    const std::string link = dir.path + "usb-Kestrix_KX-100_LTE_Module_0123456789ABCDEF-if00-port0";
    std::filesystem::create_symlink(fm.PtyPath(), link);
    Start();
    dlg.m_strComPort = link;
    Open();
    EXPECT_EQ(rec.Count(), 0u);
    ASSERT_EQ(SelectedPort(), link);
    const std::string entry = link + " --link to " + fm.PtyPath() + ", pseudo-terminal";
    EXPECT_EQ(Page().Entries()[Page().SelectedPortEntry()], entry);
    QLineEdit* field = Page().m_cbPort->lineEdit();
    EXPECT_EQ(field->text().toStdString(), entry);
    EXPECT_EQ(field->cursorPosition(), 0); // the field shows the path's start
    EXPECT_EQ(Page().m_cbPort->toolTip().toStdString(), entry);
    std::string described = Text(Page().m_stcPortDescription);
    for (size_t at; (at = described.find("\u200b")) != std::string::npos;)
        described.erase(at, 3);
    EXPECT_EQ(described, entry);
    // A short port name stays in the field alone.
    Choose(Page().m_cbPort, EntryOf("/dev/ttyUSB0"));
    EXPECT_EQ(Text(Page().m_stcPortDescription), "FTDI FT232R USB UART");
    EXPECT_EQ(field->cursorPosition(), 0);
}

TEST_F(SettingsDialog, ConnectFromTheDialogConnectsOpensTheTerminalAndHidesTheDialog) {
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("cellular"));
    ASSERT_TRUE(fm.Start());
    Start();
    dlg.m_strComPort = fm.PtyPath(); // a pseudo-terminal: no scan lists it
    CSettingsDlg* s = Open();
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(SelectedPort(), fm.PtyPath());
    EXPECT_EQ(Page().Entries()[Page().SelectedPortEntry()], fm.PtyPath() + " --pseudo-terminal");
    EXPECT_TRUE(s->m_btnConnect->isEnabled());
    EXPECT_FALSE(s->m_btnDisconnect->isEnabled());

    s->m_btnConnect->click();
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected == 1 && t->isVisible() && !s->isVisible(); }))
        << (rec.Count() ? rec.Texts()[0] : "");
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_TERMINAL], t);
    EXPECT_EQ(dlg.m_pChildDlg[CHILD_SLOT_SETTINGS], nullptr);
    EXPECT_EQ(fm.Commands().front(), "ATE1");
    EXPECT_EQ(rec.Count(), 0u);

    // Connected: the port cannot change, the PIN, APN and number neither; the timer can.
    Open();
    EXPECT_FALSE(Page().m_cbPort->isEnabled());
    EXPECT_FALSE(Page().m_cbBaud->isEnabled());
    EXPECT_FALSE(Page().m_rdoFlow[0]->isEnabled());
    EXPECT_FALSE(PinPage().m_editApn->isEnabled());
    EXPECT_FALSE(PinPage().m_chkAutoEnterPIN->isEnabled());
    EXPECT_TRUE(PinPage().m_spinTimer->isEnabled());
    EXPECT_FALSE(s->m_btnConnect->isEnabled());
    EXPECT_TRUE(s->m_btnDisconnect->isEnabled());

    s->m_btnDisconnect->click();
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_bConnected == 0 && s->m_btnConnect->isEnabled(); }));
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(Page().m_cbPort->isEnabled());
    EXPECT_TRUE(Page().m_rdoParity[4]->isEnabled());
    EXPECT_TRUE(PinPage().m_editApn->isEnabled());
    EXPECT_FALSE(s->m_btnDisconnect->isEnabled());
}

TEST_F(SettingsDialog, AFailedConnectLeavesTheDialogOpenWithConnectEnabled) {
    Start(false);
    SysfsTree tree(home.SysfsRoot());
    tree.UsbDevice("1-1", "0403", "6001", "FTDI", "FT232R USB UART", 1);
    tree.UsbSerialTty("1-1", 0, "", "ttyUSB0", "ftdi_sio", kAbsentNode.substr(5));
    dlg.m_strComPort = kAbsentNode; // listed, but there is no such node
    CSettingsDlg* s = Open();
    s->m_btnConnect->click();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 1 && s->m_btnConnect->isEnabled(); }));
    EXPECT_EQ(rec.Texts()[0].rfind("Cannot open the serial port " + kAbsentNode + "\n", 0), 0u) << rec.Texts()[0];
    EXPECT_TRUE(s->isVisible());
    EXPECT_FALSE(s->m_bConnectPending);
    EXPECT_EQ(dlg.m_bConnected, 0);
    EXPECT_FALSE(t->isVisible());

    // With the main window's Connect disabled the dialog says so.
    dlg.m_btnConnect->setEnabled(false);
    rec.Clear();
    s->m_btnConnect->click();
    s->m_btnConnect->click(); // twice within the delay: one attempt
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 1; }));
    EXPECT_FALSE(s->m_connectTimer->isActive()); // nothing more is due
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Connect button not enabled");
    EXPECT_FALSE(s->m_btnConnect->isEnabled());
    dlg.m_btnConnect->setEnabled(true);

    rec.Clear();
    s->m_btnDisconnect->setEnabled(true);
    s->m_btnDisconnect->click();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 1; }));
    EXPECT_EQ(rec.Texts()[0], "Disconnect button not enabled");
    EXPECT_FALSE(s->m_btnDisconnect->isEnabled());
}

TEST_F(SettingsDialog, PluggingAndUnpluggingRefreshesAnOpenList) {
    Start();
    auto events = std::make_unique<TestEvents>();
    TestEvents* ev = events.get();
    dlg.UseDeviceEvents(std::move(events));
    dlg.m_strComPort = "/dev/ttyUSB0";
    Open();
    const size_t before = Page().Entries().size();

    SysfsTree tree(home.SysfsRoot());
    tree.UsbDevice("1-7", "0403", "6001", "FTDI", "Second Cable", 1);
    tree.UsbSerialTty("1-7", 0, "", "ttyUSB4", "ftdi_sio");
    ev->Send("add", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-7/1-7:1.0/ttyUSB4/tty/ttyUSB4");
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("/dev/ttyUSB4") >= 0; }));
    EXPECT_EQ(Page().Entries().size(), before + 1);
    EXPECT_EQ(SelectedPort(), "/dev/ttyUSB0"); // the choice stays
    EXPECT_EQ(Text(Page().m_stcPortDescription), "FTDI FT232R USB UART");

    tree.RemoveUsbDevice("1-7");
    ev->Send("remove", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-7/1-7:1.0/ttyUSB4/tty/ttyUSB4");
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("/dev/ttyUSB4") < 0; }));
    EXPECT_EQ(Page().Entries().size(), before);

    // Unplugging the chosen port leaves nothing chosen.
    tree.RemoveUsbDevice("1-1");
    ev->Send("remove", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0");
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("/dev/ttyUSB0") < 0; }));
    EXPECT_EQ(Page().SelectedPortEntry(), -1);
    EXPECT_EQ(Text(Page().m_stcPortDescription), "");

    // Virtual devices and other actions change no list.
    EXPECT_FALSE(dlg.OnDeviceChange({"add", "tty", "/sys/devices/virtual/tty/ptmx", "/dev/ptmx"}));
    EXPECT_FALSE(dlg.OnDeviceChange({"change", "tty", "/sys/devices/pci0000:00/x/ttyUSB0", ""}));
    EXPECT_TRUE(dlg.OnDeviceChange({"remove", "usb", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-7", ""}));
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(SettingsDialog, ConnectOffersTheFirstListedPortForAStoredPortThatDoesNotExist) {
    Start(false);
    SysfsTree tree(home.SysfsRoot());
    tree.UsbDevice("1-1", "0403", "6001", "FTDI", "FT232R USB UART", 1);
    tree.UsbSerialTty("1-1", 0, "", "ttyUSB0", "ftdi_sio", kAbsentNode.substr(5));
    const std::string gone = "/dev/ttyACM4"; // saved, unplugged since
    dlg.m_strComPort = gone;
    rec.QueueAnswer(msg::IDNO);
    dlg.m_btnConnect->click(); // refused: the connect tries the stored port and says why it fails
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 2 && dlg.m_btnConnect->isEnabled(); }));
    EXPECT_EQ(rec.Texts()[0], "The serial port saved last was " + gone + ".\n\n" + gone +
                                  " is not available now.\n\nConnect to " + kAbsentNode +
                                  " --FTDI FT232R USB UART instead of " + gone + "?");
    EXPECT_EQ(rec.Requests()[0].flags & msg::MB_TYPEMASK, msg::MB_YESNO);
    // Enter answers No: another port is only a guess.
    EXPECT_EQ(rec.Requests()[0].flags & msg::MB_DEFMASK, msg::MB_DEFBUTTON2);
    EXPECT_EQ(dlg.m_strComPort, gone);
    EXPECT_EQ(rec.Texts()[1],
              "Cannot open the serial port " + gone + "\nNo such file or directory");

    // Accepted: the port changes (and is saved at exit); the connect goes to it.
    rec.Clear();
    rec.QueueAnswer(msg::IDYES);
    dlg.m_btnConnect->click();
    ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 2 && dlg.m_btnConnect->isEnabled(); }));
    EXPECT_EQ(dlg.m_strComPort, kAbsentNode);
    EXPECT_EQ(t->m_panes[CCustomDlg::kPanePort]->text().toStdString(), kAbsentNode);
    EXPECT_EQ(rec.Texts()[1].rfind("Cannot open the serial port " + kAbsentNode + "\n", 0), 0u) << rec.Texts()[1];

    // Nothing is offered for the bridge or a port that exists: the connect goes on.
    rec.Clear();
    for (const char* port : {"FTDI(SPI)", "/dev/null"}) {
        dlg.m_strComPort = port;
        EXPECT_TRUE(dlg.OfferFirstListedPort()) << port;
        EXPECT_EQ(dlg.m_strComPort, port);
    }
    EXPECT_EQ(rec.Count(), 0u);
}

// The description under the port field names the port the field holds while
// it is typed: a listed port's own description, a path no scan lists as
// typed, nothing (or how to give a port) for an empty field; never the port
// chosen before.
TEST_F(SettingsDialog, ThePortDescriptionFollowsWhatIsTyped) {
    Start();
    dlg.m_strComPort = "/dev/ttyUSB0";
    Open();
    QLineEdit* edit = Page().m_cbPort->lineEdit();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(Text(Page().m_stcPortDescription), "FTDI FT232R USB UART");
    const struct {
        std::string typed, description;
    } cases[] = {
        {"/dev/ttyUSB1", "Kestrix KX-100 (Diagnostic) if01"},
        {"/dev/ttyUSB7", "/dev/ttyUSB7: typed here, not among the ports found (OK or Connect checks that it exists)"},
        {"/dev/ttyUSB0", "FTDI FT232R USB UART"},
        {"FTDI(SPI)", "FTDI(SPI)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // As typing leaves it (the field's completion aside): the text, and
        // the signal of a change by the user.
        edit->setText(QString::fromStdString(c.typed));
        emit edit->textEdited(edit->text());
        EXPECT_EQ(Text(Page().m_stcPortDescription), c.description);
    }
    EXPECT_EQ(rec.Count(), 0u);
}
