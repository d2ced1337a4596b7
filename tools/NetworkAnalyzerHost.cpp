/*
 * Creates the analyzer window on demand and keeps the state that must outlast it. Install finds or
 * makes the host and hooks Open to the terminal's command; Open then builds the window from the
 * kept state, a new NetIo and a callback to Facts. ModuleGone empties that state and informs an
 * open window's engine. The window is held through a QPointer, which turns null when the window is
 * destroyed, so the other methods can test it directly.
 */
#include "tools/NetworkAnalyzerHost.h"

#include "terminal/AppServices.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ModuleExchange.h"
#include "tools/NetExchangeIo.h"
#include "tools/NetworkAnalyzer.h"
#include "tools/core/ModuleModels.h"
#include "widgets/OwnedWindow.h"

#include <cstring>

namespace {

// The source is a fixed array that may be filled to its last byte without a terminator. strnlen
// stops at `size`, so nothing beyond the array is read.
std::string Field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

} // namespace

CNetworkAnalyzerHost::CNetworkAnalyzerHost(AppServices* mainDlg)
    : QObject(WindowOf(mainDlg)), m_pMainDlg(mainDlg) {
    // Of finds the host by this name among the main window's direct children, so the name and the
    // parent given above must both stay as they are.
    setObjectName("CNetworkAnalyzerHost");
    // Runs at each opening, so the exchange is asked for then and not when the host is made.
    m_fnMakeIo = [this]() -> std::unique_ptr<net::NetIo> {
        return std::make_unique<CNetExchangeIo>(m_pMainDlg->Exchange());
    };
}

CNetworkAnalyzerHost::~CNetworkAnalyzerHost() {
    // The window has no parent (disabling its owners must not disable it):
    // it goes with the main window.
    delete m_pNetworkAnalyzer.data();
}

// Can be called again: the existing host is reused and only the terminal's command is set. A null
// `terminal` just ensures the host exists. The command keeps a plain pointer, so it must not run
// after the host is gone.
CNetworkAnalyzerHost* CNetworkAnalyzerHost::Install(AppServices* mainDlg, CCustomDlg* terminal) {
    CNetworkAnalyzerHost* host = Of(mainDlg);
    if (host == nullptr) host = new CNetworkAnalyzerHost(mainDlg);
    if (terminal != nullptr) terminal->m_fnOpenNetworkAnalyzer = [host] { host->Open(); };
    return host;
}

CNetworkAnalyzerHost* CNetworkAnalyzerHost::Of(const AppServices* mainDlg) {
    return mainDlg == nullptr ? nullptr
                              : mainDlg->Window()->findChild<CNetworkAnalyzerHost*>("CNetworkAnalyzerHost",
                                                                          Qt::FindDirectChildrenOnly);
}

CKestrixNetworkAnalyzer* CNetworkAnalyzerHost::Window() const {
    return m_pNetworkAnalyzer.data();
}

// Reads the main window's fields afresh at each call. Open passes it on as a callback, so the
// analyzer can get values that changed after it opened.
net::ModuleFacts CNetworkAnalyzerHost::Facts() const {
    const AppServices& d = *m_pMainDlg;
    net::ModuleFacts f;
    f.imei = Field(d.m_szImei, sizeof d.m_szImei);
    f.imsi = Field(d.m_szImsi, sizeof d.m_szImsi);
    f.mccMnc = Field(d.m_szMccMnc, sizeof d.m_szMccMnc);
    f.iccid = Field(d.m_szIccid, sizeof d.m_szIccid);
    f.fwRelease = Field(d.m_szFwRelease, sizeof d.m_szFwRelease);
    f.currentBands = Field(d.m_szCurrentBands, sizeof d.m_szCurrentBands);
    f.model = d.m_strModel;
    return f;
}

// With an empty `why` the window receives "The module was disconnected: the values read from it
// were cleared".
void CNetworkAnalyzerHost::ModuleGone(const std::string& why) {
    m_state = net::AnalyzerState{};
    if (m_pNetworkAnalyzer)
        m_pNetworkAnalyzer->Engine().ModuleGone(
            (why.empty() ? std::string("The module was disconnected") : why) +
            ": the values read from it were cleared");
}

void CNetworkAnalyzerHost::Open() {
    // The series the maker's analyzer commands do not serve (the band
    // functions refuse it too).
    const std::string series = models::RefusedSeriesOf(m_pMainDlg->m_strModel);
    if (!series.empty()) {
        msg::Box(models::RefusedSeriesText(series), "", msg::MB_OK);
        return;
    }
    if (m_pNetworkAnalyzer) {
        m_pNetworkAnalyzer->raise();
        m_pNetworkAnalyzer->activateWindow();
        return;
    }
    // An empty factory, or one that returns null, ends the opening without a message.
    std::unique_ptr<net::NetIo> io = m_fnMakeIo ? m_fnMakeIo() : nullptr;
    if (!io) return;
    auto* w = new CKestrixNetworkAnalyzer(
        m_state, std::move(io), [this] { return Facts(); }, {m_pMainDlg->m_pTerminalDlg, m_pMainDlg->Window()},
        m_pMainDlg->m_bItsAGirl != 0);
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand
    // and a longer name is cut.
    w->Engine().m_fnSimOperatorName = [this](const std::string& name) {
        std::strncpy(m_pMainDlg->m_szOperatorName, name.c_str(), sizeof m_pMainDlg->m_szOperatorName - 1);
        m_pMainDlg->m_szOperatorName[sizeof m_pMainDlg->m_szOperatorName - 1] = '\0';
    };
    // Stored before OnInitDialog, so an Open arriving during the setup finds this window instead
    // of building a second.
    m_pNetworkAnalyzer = w;
    w->OnInitDialog();
    // It disables the terminal and the main window: it stays above them.
    KeepAboveOwners(w, m_pMainDlg->m_pTerminalDlg, {m_pMainDlg->m_pTerminalDlg, m_pMainDlg->Window()});
    w->show();
    w->raise();
    w->activateWindow();
}
