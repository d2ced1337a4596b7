#include "app/SettingsDlg.h"

#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "app/PinApnSettingsDlg.h"
#include "app/PortSettingsDlg.h"
#include "app/core/ConnectSequence.h"
#include "app/core/SimPinGuard.h"
#include "platform/Paths.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "widgets/Artwork.h"
#include "widgets/TransparentControls.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

CSettingsDlg::CSettingsDlg(CKestrixHalyardDlg* pMainDlg) : QDialog(pMainDlg), m_pMainDlg(pMainDlg) {
    setObjectName("CSettingsDlg");
    setWindowTitle("Settings");
    setModal(false);
}

bool CSettingsDlg::OnInitDialog() {
    m_fontButtons = QFont("Arial");
    m_fontButtons.setPixelSize(12);
    m_fontButtons.setBold(true);

    // Pages first: the tab area takes at least their size.
    m_tabPages = new QTabWidget(this);
    m_tabPages->setObjectName("tabPages");
    m_dlgPort = new CPortSettingsDlg;
    m_dlgPort->m_pOwner = this;
    m_dlgPort->m_fnScanPorts = [this] { return m_pMainDlg->ScanPortNames(); };
    m_dlgPort->m_fnListSpiDevices = [] { return ListBridges(); };
    if (!m_dlgPort->OnInitDialog()) return false;
    m_tabPages->addTab(m_dlgPort, "Port Settings");
    m_dlgPinApn = new CPIN_APNSettingsDlg;
    m_dlgPinApn->m_pOwner = this;
    if (!m_dlgPinApn->OnInitDialog()) return false;
    m_tabPages->addTab(m_dlgPinApn, "Settings");
    const QSize tabs = QSize(290, 380).expandedTo(m_tabPages->minimumSizeHint());
    m_tabPages->setGeometry(10, 10, tabs.width(), tabs.height());

    struct ButtonSpec {
        QPushButton** member;
        const char* name;
        const char* text;
        int y;
        void (CSettingsDlg::*handler)();
    } buttons[] = {
        {&m_btnOk, "btnOk", "OK", 334, &CSettingsDlg::OnOkButton},
        {&m_btnCancel, "btnCancel", "Cancel", 367, &CSettingsDlg::OnCancelButton},
        {&m_btnConnect, "btnConnect", "Connect", 51, &CSettingsDlg::OnConnectButton},
        {&m_btnDisconnect, "btnDisconnect", "Disconnect", 84, &CSettingsDlg::OnDisconnectButton},
    };
    const int x = 10 + tabs.width() + 10;
    for (const ButtonSpec& b : buttons) {
        auto* w = new QPushButton(QString::fromLatin1(b.text), this);
        w->setObjectName(b.name);
        w->setFont(m_fontButtons);
        w->setAutoDefault(false);
        // 80 x 23, wider only when the caption needs it.
        w->setGeometry(x, b.y, std::max(80, w->sizeHint().width()), 23);
        connect(w, &QPushButton::clicked, this, b.handler);
        *b.member = w;
    }
    int right = x;
    for (QPushButton* b : {m_btnOk, m_btnCancel, m_btnConnect, m_btnDisconnect})
        right = std::max(right, b->geometry().right() + 1);
    setFixedSize(std::max(416, right + 16), std::max(438, tabs.height() + 58));

    // The buttons follow the main window's own Connect and Disconnect.
    m_btnConnect->setEnabled(m_pMainDlg->m_btnConnect == nullptr || m_pMainDlg->m_btnConnect->isEnabled());
    m_btnDisconnect->setEnabled(m_pMainDlg->m_btnDisconnect != nullptr &&
                                m_pMainDlg->m_btnDisconnect->isEnabled());

    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, &CSettingsDlg::ConnectFromTimer);
    m_disconnectTimer = new QTimer(this);
    m_disconnectTimer->setSingleShot(true);
    connect(m_disconnectTimer, &QTimer::timeout, this, &CSettingsDlg::DisconnectFromTimer);

    // The timer field shows the stored value, within 1 to 180.
    m_dlgPinApn->SetTimerValue(m_pMainDlg->m_nTimerSeq);
    return true;
}

void CSettingsDlg::PrepareOpening(bool first) {
    CKestrixHalyardDlg& main = *m_pMainDlg;
    CPortSettingsDlg& port = *m_dlgPort;

    // The saved port, found by its exact name. A port that exists but that
    // no scan lists (a pseudo-terminal) is listed for it. A port of the
    // command line that is not there offers the saved port in its place.
    const std::string saved = main.m_strComPort;
    const bool trialAbsent = !main.m_strTrialPort.empty() && saved == main.m_strTrialPort &&
                             !main.m_strStoredComPort.empty() && !main.PortExists(saved);
    const std::string offered = trialAbsent ? main.m_strStoredComPort : saved;
    port.m_strUnlistedPort.clear();
    port.m_strKeptPort.clear();
    port.BuildNameLists();
    if (!offered.empty() && !IsBridgePort(offered) && !port.m_names.Has(offered) && main.PortExists(offered)) {
        port.m_strUnlistedPort = offered;
        port.BuildNameLists();
    }
    port.FillPortCombo();
    if (!saved.empty()) {
        const int index = portlist::FindPortEntry(port.Entries(), saved);
        if (index >= 0) {
            port.SelectPortEntry(index);
        } else {
            msg::Box(main.AbsentPortText(saved), "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION);
            // No other port is put in its place: the field holds the port as
            // it was read (the saved one, for a port of the command line),
            // and OK keeps it unless the user chooses another.
            const int other = offered != saved ? portlist::FindPortEntry(port.Entries(), offered) : -1;
            port.SelectPortEntry(other);
            if (other < 0) {
                port.m_strKeptPort = offered;
                port.m_cbPort->setEditText(QString::fromLatin1(offered.data(), static_cast<qsizetype>(offered.size())));
                port.ShowFieldFromItsStart();
            }
        }
        if (first && IsBridgePort(saved) && (port.m_fnCountSpiDevices || port.m_fnListSpiDevices)) {
            port.m_cbSpiDevice->setEnabled(true);
            port.m_stcSpiLabel->setEnabled(true);
        }
        port.OnPortSelChange();
    } else {
        // No port chosen yet (the first start): the first listed port is
        // offered; OK or Connect takes it. Without one the field says how
        // to give a port.
        port.SelectPortEntry(port.Entries().size() > 1 ? 0 : -1);
        port.OnPortSelChange();
    }

    // The saved speed: a speed the list lacks is added, never replaced.
    if (!main.m_strComSpeed.empty()) port.SelectSpeed(main.m_strComSpeed);

    port.m_nParity = main.m_nComParity;
    port.m_nDataBits = main.m_nComDataBits;
    port.m_nStopBits = main.m_nComStopBits;
    port.m_nFlowControl = main.m_nComFlowControl;
    CPIN_APNSettingsDlg& pin = *m_dlgPinApn;
    pin.m_bAutoEnterPIN = main.m_bAutoEnterPIN;
    pin.m_strSimPin = main.m_strSimPin;
    pin.m_bAutoEnterAPN = main.m_bAutoEnterAPN;
    pin.m_strApn = main.m_strApn;
    pin.m_bAutoCheckMyPhoneNbr = main.m_bAutoCheckMyPhoneNbr;
    pin.m_strMyPhoneNbr = main.m_strMyPhoneNbr;
    pin.SetPinState(PinStateText(main));

    port.EnablePortControls(main.m_bConnected == 0);
    port.UpdateData(false);
    pin.UpdateData(false);
    if (!first) ShowActivePageAgain();
}

std::string CSettingsDlg::PinStateText(const CKestrixHalyardDlg& main) {
    std::vector<std::string> lines;
    if (!main.m_strSimPinUnreadable.empty())
        lines.push_back("The stored SIM PIN cannot be read: " + main.m_strSimPinUnreadable + ".");
    if (main.m_bSimPinRefused != 0)
        lines.push_back("The settings file keeps that the SIM refused the stored PIN.");
    for (std::string& t : sim_pin::StateTexts(sim_pin::FilesFor(paths::SettingsFile()), main.m_strSimPin))
        lines.push_back(std::move(t));
    std::string text;
    for (const std::string& l : lines)
        text += (text.empty() ? "" : "\n") + l;
    return text;
}

void CSettingsDlg::ApplySettings(bool close) {
    CKestrixHalyardDlg& main = *m_pMainDlg;
    m_dlgPort->UpdateData(true);
    m_dlgPinApn->UpdateData(true);

    CCustomDlg* terminal = main.m_pTerminalDlg;
    const std::string port = m_dlgPort->ChosenPort();
    if (!port.empty()) {
        main.m_strComPort = port;
        if (terminal != nullptr) terminal->SetPaneText(CCustomDlg::kPanePort, main.m_strComPort);
        if (IsBridgePort(main.m_strComPort)) main.m_nFtdiDevice = m_dlgPort->GetSpiDevice();
        // A typed port that no scan finds is listed from now on.
        if (!IsBridgePort(port) && !m_dlgPort->m_names.Has(port)) m_dlgPort->m_strUnlistedPort = port;
    }
    const std::string speed = m_dlgPort->SelectedSpeed();
    if (!speed.empty()) {
        main.m_strComSpeed = speed;
        if (terminal != nullptr) terminal->SetPaneText(CCustomDlg::kPaneSpeed, speed);
    }
    portlist::ApplyLineSettings(m_dlgPort->m_nParity, m_dlgPort->m_nDataBits, m_dlgPort->m_nStopBits,
                                m_dlgPort->m_nFlowControl, main);

    CPIN_APNSettingsDlg& pin = *m_dlgPinApn;
    main.m_bAutoEnterPIN = pin.m_bAutoEnterPIN;
    if (pin.m_bPinRetyped || !(main.m_strSimPin == pin.m_strSimPin)) {
        // The PIN typed (again): the user vouches for it, and what held the
        // stored one back goes.
        main.m_bSimPinRefused = 0;
        main.m_strSimPinUnreadable.clear();
        std::string why;
        if (!sim_pin::ClearRecords(sim_pin::FilesFor(paths::SettingsFile()), why))
            msg::Box("The record of SIM PIN attempts cannot be cleared: " + why +
                         ".\n\nThe stored PIN stays held back: it is not sent automatically.",
                     "Settings", msg::MB_OK | msg::MB_ICONEXCLAMATION);
        pin.m_bPinRetyped = false;
    }
    main.m_strSimPin = pin.m_strSimPin;
    main.m_bAutoEnterAPN = pin.m_bAutoEnterAPN;
    main.m_strApn = pin.m_strApn;
    main.m_bAutoCheckMyPhoneNbr = pin.m_bAutoCheckMyPhoneNbr;
    main.m_strMyPhoneNbr = pin.m_strMyPhoneNbr;
    // Hidden once everything was taken (hiding forgets the page's PIN).
    if (close) hide();
}

void CSettingsDlg::hideEvent(QHideEvent* e) {
    // The main window holds the one PIN that stays; the page's copy and its
    // field go until the next opening.
    if (m_dlgPinApn != nullptr) m_dlgPinApn->ForgetPin();
    QDialog::hideEvent(e);
}

void CSettingsDlg::CloseStep() {
    if (m_pMainDlg->m_pChildDlg[CHILD_SLOT_SETTINGS] == this)
        m_pMainDlg->m_pChildDlg[CHILD_SLOT_SETTINGS] = nullptr;
    hide();
}

bool CSettingsDlg::CheckChosenPort() {
    std::string why;
    if (m_dlgPort->CanTakeChosenPort(why)) return true;
    // The dialog stays, the main window keeps its port.
    m_tabPages->setCurrentIndex(0);
    msg::Box(why, "Settings", msg::MB_OK | msg::MB_ICONEXCLAMATION);
    return false;
}

void CSettingsDlg::OnOkButton() {
    if (!CheckChosenPort()) return;
    ApplySettings(true);
    CloseStep();
}

void CSettingsDlg::OnCancelButton() {
    CloseStep();
}

void CSettingsDlg::reject() {
    CloseStep(); // Escape: as Cancel
}

void CSettingsDlg::closeEvent(QCloseEvent* e) {
    CloseStep();
    e->accept();
}

void CSettingsDlg::OnConnectButton() {
    m_connectTimer->start(kActionDelayMs); // a second press within the delay runs one connect
}

void CSettingsDlg::OnDisconnectButton() {
    m_disconnectTimer->start(kActionDelayMs);
}

void CSettingsDlg::ConnectFromTimer() {
    CKestrixHalyardDlg& main = *m_pMainDlg;
    if (main.m_btnConnect != nullptr && !main.m_btnConnect->isEnabled()) {
        msg::Box("Connect button not enabled", "QUVA", msg::MB_OK);
        m_btnConnect->setEnabled(false);
        return;
    }
    if (!CheckChosenPort()) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ApplySettings(false);
    m_bConnectPending = true;
    // The outcome comes back through SwitchConnected (success) or
    // ConnectFailed, during this call or later.
    main.OnConnect();
    QGuiApplication::restoreOverrideCursor();
}

void CSettingsDlg::DisconnectFromTimer() {
    CKestrixHalyardDlg& main = *m_pMainDlg;
    if (main.m_btnDisconnect != nullptr && !main.m_btnDisconnect->isEnabled()) {
        msg::Box("Disconnect button not enabled", "QUVA", msg::MB_OK);
        m_btnDisconnect->setEnabled(false);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    main.OnDisconnect();
    QGuiApplication::restoreOverrideCursor();
}

void CSettingsDlg::SwitchConnected(bool connected) {
    m_dlgPort->EnablePortControls(!connected);
    // While connected the PIN, APN and number are those of the connection;
    // they can be changed again once it is closed. The timer stays open.
    m_dlgPinApn->EnableEntryFields(!connected);
    if (connected && m_bConnectPending) {
        // Connected from here: the terminal opens (and closes this dialog).
        m_bConnectPending = false;
        CKestrixHalyardDlg* main = m_pMainDlg;
        QMetaObject::invokeMethod(
            main, [main] { main->m_btnTerminal->click(); }, Qt::QueuedConnection);
    }
}

void CSettingsDlg::EnableConnect(bool on) {
    m_btnConnect->setEnabled(on);
}

void CSettingsDlg::EnableDisconnect(bool on) {
    m_btnDisconnect->setEnabled(on);
}

void CSettingsDlg::ConnectFailed() {
    if (!m_bConnectPending) return;
    m_bConnectPending = false;
    ShowActivePageAgain();
}

void CSettingsDlg::ShowActivePageAgain() {
    const int active = m_tabPages->currentIndex();
    m_tabPages->setCurrentIndex(active == 0 ? 1 : 0);
    m_tabPages->setCurrentIndex(active < 0 ? 0 : active);
}

void CSettingsDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QBrush(art::Pixmap(m_pMainDlg->m_bItsAGirl ? 276 : 275, QSize(64, 64))));
}
