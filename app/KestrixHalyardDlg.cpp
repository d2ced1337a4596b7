// The main window: construction, controls, start-up, painting, end.
#include "app/KestrixHalyardDlg.h"

#include "app/AboutDlg.h"
#include "app/ChildDocking.h"
#include "app/KestrixHalyardApp.h"
#include "app/core/ConnectSequence.h"
#include "commands/core/CommandFileStore.h"
#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/StrUtil.h"
#include "platform/TempFiles.h"
#include "terminal/CustomDlg.h"
#include "tools/BandCommands.h"
#include "tools/ModuleFiles.h"
#include "tools/NetworkAnalyzerHost.h"
#include "widgets/Artwork.h"
#include "widgets/MessagePresenter.h"
#include "widgets/TransparentControls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

CKestrixHalyardDlg::CKestrixHalyardDlg(QWidget* parent) : QDialog(parent) {
    // This thread runs the windows: it never waits for the exchange lock.
    plat::MarkGuiThread(true);
    setObjectName("CKestrixHalyardDlg");
    setWindowTitle("QUVA");
    setWindowIcon(QIcon(art::Pixmap(128, QSize(32, 32))));
    // Boxes shown while no window is active (start-up, the terminal hidden)
    // come up over this window.
    SetMessageBoxMainWindow(this);
    // The receive thread is started by the connection code; until then
    // there is nothing to run.
}

CKestrixHalyardDlg::~CKestrixHalyardDlg() {
    OnDestroy();
    delete m_pTerminalDlg; // a window of its own, not a child of this one
    m_pTerminalDlg = nullptr;
    plat::MarkGuiThread(false);
}

namespace {

// What saves that were killed midway left beside the settings, the command
// files and the hand-over files (hidden temporary files, as large as the
// file they were to replace): nothing will ever rename them, so they go.
void RemoveSaveLeftovers() {
    std::vector<std::string> removed = cmdfile::RemoveSaveLeftovers(paths::DataFolder());
    auto add = [&removed](std::vector<std::string> more) {
        removed.insert(removed.end(), more.begin(), more.end());
    };
    add(tempfile::RemoveLeftovers(paths::DataFolder(), plat::kFreshFilePrefix, {}));
    // The settings are saved beside the file a link leads to.
    std::string settings = paths::SettingsFile();
    if (!paths::FollowLinks(settings, settings)) settings.clear();
    const size_t slash = settings.rfind('/');
    if (slash != std::string::npos)
        add(tempfile::RemoveLeftovers(settings.substr(0, slash + 1), settings.substr(slash + 1) + ".", {}));
    for (const std::string& path : removed)
        std::fprintf(stderr, "QUVA: removed %s, left by a save that did not finish\n", path.c_str());
}

} // namespace

bool CKestrixHalyardDlg::OnInitDialog() {
    RemoveSaveLeftovers();
    if (!LoadThemeSetting()) return false;

    // The background picture sets the window's size.
    const int bg = m_bItsAGirl ? 272 : (m_bAltTheme ? 260 : 257);
    m_bmpBackground = art::Pixmap(bg, QSize(400, 400));
    m_sizeBackground = m_bmpBackground.size();
    setFixedSize(m_sizeBackground);
    LayOutControls();
    m_nFtdiDevice = 2;

    for (int i = 0; i < CHILD_SLOT_COUNT; ++i)
        m_pChildDlg[i] = m_pDockedDlg[i] = nullptr;
    show();
    m_pDockWatch = new CDockWatch(*this);
    LoadPortEnvironment();

    CreateTerminal();

    if (!LoadSettings()) return false;

    // The default of earlier versions names no port of this system: the
    // first start offers a listed port instead.
    if (m_strComPort == "COM1") m_strComPort.clear();
    // A port or speed from the command line is used for this run (and saved
    // at close; a port that does not exist only once a connect to it worked).
    if (m_pApp != nullptr && !m_pApp->m_strPort.empty()) {
        const std::string& port = m_pApp->m_strPort;
        if (!IsBridgePort(port) && !PortExists(port)) {
            m_strTrialPort = port;
            m_strStoredComPort = m_strComPort;
        }
        m_strComPort = port;
    }
    if (m_pApp != nullptr && !m_pApp->m_strSpeed.empty()) m_strComSpeed = m_pApp->m_strSpeed;
    if (m_pTerminalDlg != nullptr) {
        m_pTerminalDlg->SetPaneText(CCustomDlg::kPanePort, m_strComPort.empty() ? "No port" : m_strComPort);
        m_pTerminalDlg->SetPaneText(CCustomDlg::kPaneSpeed, m_strComSpeed);
    }

    // Auto-connect from the command line: the clicks run once start-up is done.
    const std::string autoConnect = m_pApp != nullptr ? str::Upper(m_pApp->m_strAutoConnect) : std::string();
    if (autoConnect == "CONNECT" || autoConnect == "CONNECT_NO_AT") {
        if (autoConnect == "CONNECT_NO_AT") m_bSendInitialATCommands = 0;
        QTimer::singleShot(0, this, [this] { m_btnConnect->click(); });
        QTimer::singleShot(0, this, [this] { m_btnTerminal->click(); });
    }

    ApplyTerminalOptions();

    m_bDorvaneModule = 0;
    m_bBluetoothModule = 0;
    m_bWifiModule = 0;
    m_saved = SavedSettings{};

    // Devices coming and going (a missing watch is logged; it stops nothing).
    WatchDevices();
    ReadHandoverFiles();
    return true;
}

void CKestrixHalyardDlg::LayOutControls() {
    struct ButtonSpec {
        CImageButton** member;
        const char* name;
        int x, y, size;
        const char* tip;
        int normal, hot;
    } buttons[] = {
        {&m_btnSms, "btnSms", 10, 10, 120, "SMS Messaging", 178, 169},
        {&m_btnSettings, "btnSettings", 148, 18, 104, "Settings", 185, 186},
        {&m_btnPhonebook, "btnPhonebook", 270, 10, 120, "SIM phonebook", 176, 177},
        {&m_btnConnect, "btnConnect", 18, 148, 104, "Connect", 181, 182},
        {&m_btnDisconnect, "btnDisconnect", 278, 148, 104, "Disconnect", 179, 180},
        {&m_btnCallList, "btnCallList", 10, 270, 120, "Calls", 172, 173},
        {&m_btnConsume, "btnConsume", 148, 278, 104, "IoT Connectivity", 256, 255},
        {&m_btnTerminal, "btnTerminal", 270, 270, 120, "AT Terminal", 174, 175},
        {&m_btnExit, "btnExit", 148, 278, 104, "Exit", 183, 184},
    };
    for (const ButtonSpec& b : buttons) {
        auto* w = new CImageButton(this);
        w->setObjectName(b.name);
        w->setGeometry(b.x, b.y, b.size, b.size);
        w->setToolTip(b.tip);
        w->setAccessibleName(b.tip);
        w->SetImages(art::Pixmap(b.normal, QSize(b.size, b.size)), art::Pixmap(b.hot, QSize(b.size, b.size)));
        QFont f("Lucida Sans Unicode");
        f.setPixelSize(b.size == 120 ? 25 : 17);
        f.setBold(true);
        w->setFont(f);
        *b.member = w;
    }
    m_btnDisconnect->setEnabled(false);
    m_btnExit->hide();
    m_btn1010 = new CImageButton(this);
    m_btn1010->hide();
    m_btn1011 = new CImageButton(this);
    m_btn1011->hide();

    connect(m_btnSms, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnSmsButton);
    connect(m_btnSettings, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnSettingsButton);
    connect(m_btnPhonebook, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnPhonebookButton);
    connect(m_btnConnect, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnConnectButton);
    connect(m_btnDisconnect, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnDisconnect);
    connect(m_btnCallList, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnCallListButton);
    connect(m_btnConsume, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnConsumeButton);
    connect(m_btnTerminal, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnTerminalButton);
    connect(m_btnExit, &QAbstractButton::clicked, this, &CKestrixHalyardDlg::OnExitButton);

    m_fontCaption = font();
    m_fontCaption.setPixelSize(11);
    m_fontCaption.setWeight(QFont::Bold);
    m_fontValue = m_fontCaption;
    m_fontValue.setWeight(QFont::Black);
    struct LabelSpec {
        CTransparentCStatic** member;
        const char* name;
        const char* text;
        int x, y;
        bool caption;
    } labels[] = {
        {&m_stcImeiCaption, "stcImeiCaption", "IMEI:", 140, 140, true},
        {&m_stcImei, "stcImei", "", 146, 155, false},
        {&m_stcManufacturerCaption, "stcManufacturerCaption", "Manufacturer:", 140, 170, true},
        {&m_stcManufacturer, "stcManufacturer", "", 146, 185, false},
        {&m_stcModelCaption, "stcModelCaption", "Model:", 140, 200, true},
        {&m_stcModel, "stcModel", "", 146, 215, false},
        {&m_stcFwReleaseCaption, "stcFwReleaseCaption", "Fw Release:", 140, 230, true},
        {&m_stcFwRelease, "stcFwRelease", "", 146, 245, false},
    };
    for (const LabelSpec& l : labels) {
        auto* w = new CTransparentCStatic(this);
        w->setObjectName(l.name);
        w->setGeometry(l.x, l.y, l.caption ? 110 : 118, 15); // values: room for a 15-digit IMEI
        w->setFont(l.caption ? m_fontCaption : m_fontValue);
        w->setText(l.text);
        w->setEnabled(!l.caption); // a caption turns on when its value is shown
        QPalette pal = w->palette();
        pal.setColor(QPalette::WindowText, l.caption ? QColor(0x1c, 0x3a, 0x66) : QColor(0x10, 0x10, 0x10));
        pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7a, 0x86, 0x98)); // greyed caption
        w->setPalette(pal);
        *l.member = w;
    }
    m_stcConnectionEnd = new CTransparentCStatic(this);
    m_stcConnectionEnd->setObjectName("stcConnectionEnd");
    m_stcConnectionEnd->setGeometry(140, 140, 118, 120);
    m_stcConnectionEnd->setFont(m_fontCaption);
    m_stcConnectionEnd->setWordWrap(true);
    m_stcConnectionEnd->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = m_stcConnectionEnd->palette();
    pal.setColor(QPalette::WindowText, QColor(0x8a, 0x10, 0x10));
    m_stcConnectionEnd->setPalette(pal);
    m_stcConnectionEnd->hide();
    m_strModel.clear();
}

void CKestrixHalyardDlg::ShowConnectionEnd(const std::string& text) {
    if (m_stcConnectionEnd == nullptr) return;
    for (CTransparentCStatic* l : {m_stcImeiCaption, m_stcImei, m_stcManufacturerCaption, m_stcManufacturer,
                                   m_stcModelCaption, m_stcModel, m_stcFwReleaseCaption, m_stcFwRelease})
        if (l != nullptr) l->setVisible(text.empty());
    m_stcConnectionEnd->setVisible(!text.empty());
    const QString full = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // A long path may wrap after any of its slashes.
    QString shown = full;
    shown.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    m_stcConnectionEnd->setText(shown);
    m_stcConnectionEnd->setToolTip(full);
    m_stcConnectionEnd->setAccessibleName(full);
}

void CKestrixHalyardDlg::CreateTerminal() {
    auto* t = new CCustomDlg(this);
    t->m_nCustomOnly = m_bCustomOnly;
    if (!t->OnInitDialog()) {
        msg::Box("Error creating Dialog [Custom]", "QUVA", msg::MB_OK);
    }
    // The tools' commands of the terminal: module files, bands.
    CModuleFiles::Install(t);
    CBandCommands::Install(t);
    t->m_btnSendExecute->setEnabled(m_bConnected != 0);
    t->SyncCheckStates(true);
    t->UpdateLineIndicators();
    t->hide();
    m_pTerminalDlg = t;
    if (m_pDockWatch != nullptr) m_pDockWatch->Watch(t, CHILD_SLOT_TERMINAL);
    CNetworkAnalyzerHost::Install(this, t);
}

void CKestrixHalyardDlg::ApplyTerminalOptions() {
    CCustomDlg* t = m_pTerminalDlg;
    m_bShowTimeIn = m_bTimeInMainTab;
    m_bShowTimeOut = m_bTimeInMainTabOut;
    if (t == nullptr) return;
    t->m_nHexView = m_bEnableHexTabLog;
    t->m_nTextVsHex = 0;
    t->m_chkTextVsHex->setVisible(m_bShowChkTextVsHex != 0);
    t->m_nTimeStamp = m_bTimeInMainTab;
    t->m_nLocEchoTs = m_bTimeInMainTabOut;
    t->m_nLocalEcho = m_bShowAlways;
    t->SetScrollBackLines(m_nScrollBackLines);
    t->SyncCheckStates(true);
    // The command tree is rebuilt with the custom files' hide flags now known.
    t->m_treeCommands->FreeAllItemData();
    t->m_treeCommands->clear();
    t->LoadCommandTree();
}

void CKestrixHalyardDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_bmpBackground);
}

void CKestrixHalyardDlg::closeEvent(QCloseEvent* e) {
    if (!m_bClosed) {
        m_bClosed = true;
        OnClose(); // a failed write is reported; the program ends all the same
    }
    if (m_pTerminalDlg != nullptr) m_pTerminalDlg->hide();
    e->accept();
    QDialog::done(QDialog::Accepted);
}

void CKestrixHalyardDlg::EndOnSignal(int sig) {
    std::fprintf(stderr, "QUVA: %s: ending as the close box does\n", ::strsignal(sig));
    if (m_pTerminalDlg != nullptr && m_pTerminalDlg->m_pModuleFiles != nullptr) {
        const std::string cut =
            m_pTerminalDlg->m_pModuleFiles->NoteEnding(std::string("the program is ending on the signal ") +
                                                       ::sigabbrev_np(sig) + " (" + ::strsignal(sig) + ")");
        if (!cut.empty()) std::fprintf(stderr, "QUVA: %s", str::TrimRight(cut, "\r\n").append("\n").c_str());
    }
    EndAsCloseBox();
}

void CKestrixHalyardDlg::EndAsCloseBox() {
    // A box or dialog that waits in a loop of its own would keep the end
    // waiting for an answer nobody gives: each is answered as by Escape.
    for (int i = 0; i < 32; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == this) break;
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal) break; // it refuses to go
    }
    // Queued: the loops of the boxes closed above return first.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

// Escape must not end the tool (perhaps in the middle of a connection): only
// the close button and the window manager close this window.
void CKestrixHalyardDlg::reject() {}

QMenu* CKestrixHalyardDlg::CreateWindowMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* about = menu->addAction(QString::fromLatin1(kAboutEntry));
    about->setObjectName("actAbout");
    connect(about, &QAction::triggered, this, &CKestrixHalyardDlg::OnAbout);
    return menu;
}

void CKestrixHalyardDlg::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = CreateWindowMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
    e->accept();
}

void CKestrixHalyardDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}
