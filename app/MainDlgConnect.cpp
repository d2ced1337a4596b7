// Connect, Disconnect and the two script reconnects of the main dialog, and
// the glue between the connection controller, the receive thread and the
// windows.
#include "app/MainDlgConnect.h"
#include "Pellam/Channel.h"
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "app/SettingsDlg.h"
#include "app/core/SimPinGuard.h"
#include "exchange/core/ExchangeRunner.h"
#include "messaging/CallDlg.h"
#include "messaging/PhonebookDlg.h"
#include "messaging/SmsSheet.h"
#include "platform/ExchangeLock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/StrUtil.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/TerminalScript.h"
#include "tools/BandSelectionDlg.h"
#include "tools/ModuleFiles.h"
#include "tools/NetworkAnalyzerHost.h"
#include "tools/StrataDlg.h"
#include "widgets/QueuedCall.h"
#include "widgets/TransparentControls.h"

#include <QAction>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPushButton>
#include <QStatusBar>

#include <cstring>

namespace {

void CopyField(char* dst, std::size_t size, const std::string& src) {
    str::CopyBounded(dst, size, src);
}

void SetLabel(CTransparentCStatic* caption, const char* captionText, CTransparentCStatic* value,
              const std::string& valueText) {
    if (caption != nullptr) {
        caption->setEnabled(true);
        caption->setText(captionText);
    }
    if (value != nullptr) {
        // A value wider than its label ends in an ellipsis; the whole text is
        // in the tooltip.
        const QString full = QString::fromLatin1(valueText.data(), static_cast<int>(valueText.size()));
        const QString shown = value->fontMetrics().elidedText(full, Qt::ElideRight, value->width());
        value->setText(shown);
        value->setToolTip(shown == full ? QString() : full);
    }
}

} // namespace

// ------------------------------------------------------------ the main dialog

CMainDlgConnection& CKestrixHalyardDlg::Connection() {
    if (m_pConnection == nullptr) {
        m_pConnection = new CMainDlgConnection(*this);
        m_pReceiveThread = &m_pConnection->Thread();
        // The end of the dialog ends the connection and the receive thread.
        m_fnJoinReceiveThread = [this] {
            delete m_pConnection;
            m_pConnection = nullptr;
            m_pReceiveThread = nullptr;
        };
    }
    return *m_pConnection;
}

AtRequest CKestrixHalyardDlg::DialogRequest() {
    AtRequest r = Connection().Exchange().Request(std::string(), 0);
    r.show = m_bShowDialogsAT != 0;
    return r;
}

void CKestrixHalyardDlg::OnConnect() {
    Connection().Controller().OnConnect(Connection().SettingsFromDialog());
}

void CKestrixHalyardDlg::OnDisconnect() {
    Connection().Controller().OnDisconnect();
}

void CKestrixHalyardDlg::OnScriptReconnect() {
    ConnectSettings s = Connection().SettingsFromDialog();
    Connection().Controller().OnScriptReconnect(s);
    m_bSendInitialATCommands = s.m_bSendInitialATCommands;
}

void CKestrixHalyardDlg::OnScriptConnect() {
    ConnectSettings s = Connection().SettingsFromDialog();
    Connection().Controller().OnScriptConnect(s);
    m_bSendInitialATCommands = s.m_bSendInitialATCommands;
}

// ------------------------------------------------------------ the glue

CMainDlgConnection::CMainDlgConnection(CKestrixHalyardDlg& dlg)
    : m_dlg(dlg), m_thread(std::make_unique<CThreadEx1>()),
      m_controller(std::make_unique<ConnectionController>(
          *this, *m_thread, g_csATExchange,
          ConnectionRefs{dlg.m_bConnected, dlg.m_pChannel, dlg.m_bStopReceive, dlg.m_saved, &dlg.m_storageLock})),
      m_exchange(std::make_unique<CModuleExchange>(dlg)) {
    // A hit goes to the terminal's slot handler, which acts only when the
    // slot still holds the arming that was found.
    m_fnUrcHit = [this](UrcHit hit) {
        if (CCustomDlg* t = Terminal()) t->OnUrcSlotHit(hit);
    };
}

CMainDlgConnection::~CMainDlgConnection() {
    // No exchange may outlive the channel the controller deletes.
    m_exchange.reset();
    m_controller.reset();
    m_thread->Quit();
    while (m_busy > 0)
        EndWaitCursor();
}

ConnectSettings CMainDlgConnection::SettingsFromDialog() const {
    ConnectSettings s;
    s.m_strComPort = m_dlg.m_strComPort;
    s.m_strComSpeed = m_dlg.m_strComSpeed;
    s.m_nComParity = m_dlg.m_nComParity;
    s.m_nComDataBits = m_dlg.m_nComDataBits;
    s.m_nComStopBits = m_dlg.m_nComStopBits;
    s.m_nComFlowControl = m_dlg.m_nComFlowControl;
    s.m_bSendInitialATCommands = m_dlg.m_bSendInitialATCommands;
    s.m_bAutoEnterPIN = m_dlg.m_bAutoEnterPIN;
    s.m_strSimPin = m_dlg.m_strSimPin;
    s.m_bSimPinRefused = m_dlg.m_bSimPinRefused;
    s.m_strSimPinUnreadable = m_dlg.m_strSimPinUnreadable;
    s.m_nFtdiDevice = m_dlg.m_nFtdiDevice;
    return s;
}

CCustomDlg* CMainDlgConnection::Terminal() const {
    return m_dlg.m_pTerminalDlg;
}

void CMainDlgConnection::SetCancelDtrWait(bool on) {
    if (CCustomDlg* t = Terminal()) t->m_bCancelDtrWait = on;
}

void CMainDlgConnection::BeginWaitCursor() {
    // Busy, not waiting: the windows still answer (Disconnect cancels a connect).
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    ++m_busy;
}

void CMainDlgConnection::EndWaitCursor() {
    if (m_busy == 0) return;
    --m_busy;
    QGuiApplication::restoreOverrideCursor();
}

void CMainDlgConnection::EnableConnectControls(bool on) {
    if (m_dlg.m_btnConnect != nullptr) m_dlg.m_btnConnect->setEnabled(on);
    if (CCustomDlg* t = Terminal(); t != nullptr && t->m_actStart != nullptr) t->m_actStart->setEnabled(on);
    if (m_dlg.m_pSettingsDlg != nullptr) m_dlg.m_pSettingsDlg->EnableConnect(on);
}

void CMainDlgConnection::EnableDisconnectControls(bool on) {
    if (m_dlg.m_btnDisconnect != nullptr) m_dlg.m_btnDisconnect->setEnabled(on);
    if (CCustomDlg* t = Terminal(); t != nullptr && t->m_actStop != nullptr) t->m_actStop->setEnabled(on);
    if (m_dlg.m_pSettingsDlg != nullptr) m_dlg.m_pSettingsDlg->EnableDisconnect(on);
}

void CMainDlgConnection::ShowIdentity(const IdentityTexts& texts, const ModuleState& state) {
    if (auto id = IdentityLabelFor(texts, state))
        SetLabel(m_dlg.m_stcImeiCaption, id->caption.c_str(), m_dlg.m_stcImei, id->value);
    if (texts.manufacturer)
        SetLabel(m_dlg.m_stcManufacturerCaption, "Manufacturer:", m_dlg.m_stcManufacturer,
                 *texts.manufacturer);
    if (texts.model) SetLabel(m_dlg.m_stcModelCaption, "Model:", m_dlg.m_stcModel, *texts.model);
    if (texts.firmware)
        SetLabel(m_dlg.m_stcFwReleaseCaption, "Fw Release:", m_dlg.m_stcFwRelease, *texts.firmware);
    // What the module's answers did not give says so, and why (in full in
    // the tooltip).
    for (const IdentityTexts::Missing& m : texts.missing) {
        const std::string text = "not given: " + m.why;
        if (m.field == "IMEI")
            SetLabel(m_dlg.m_stcImeiCaption, "IMEI:", m_dlg.m_stcImei, text);
        else if (m.field == "Manufacturer")
            SetLabel(m_dlg.m_stcManufacturerCaption, "Manufacturer:", m_dlg.m_stcManufacturer, text);
        else if (m.field == "Model")
            SetLabel(m_dlg.m_stcModelCaption, "Model:", m_dlg.m_stcModel, text);
        else if (m.field == "Fw Release")
            SetLabel(m_dlg.m_stcFwReleaseCaption, "Fw Release:", m_dlg.m_stcFwRelease, text);
    }
}

void CMainDlgConnection::ModuleStateChanged(const ModuleState& s) {
    m_dlg.m_bNumericResponses = s.m_bNumericResponses;
    m_dlg.m_bEchoRefused = s.m_bEchoRefused;
    m_dlg.m_bBluetoothModule = s.m_bBluetoothModule;
    m_dlg.m_bWifiModule = s.m_bWifiModule;
    m_dlg.m_bDorvaneModule = s.m_bDorvaneModule;
    m_dlg.m_strManufacturer = s.m_strManufacturer;
    m_dlg.m_strModel = s.m_strModel;
    m_dlg.m_strFtdiDescription = s.m_strFtdiDescription;
    CopyField(m_dlg.m_szImei, sizeof m_dlg.m_szImei, s.identity.m_szImei);
    CopyField(m_dlg.m_szImsi, sizeof m_dlg.m_szImsi, s.identity.m_szImsi);
    CopyField(m_dlg.m_szMccMnc, sizeof m_dlg.m_szMccMnc, s.identity.m_szMccMnc);
    CopyField(m_dlg.m_szIccid, sizeof m_dlg.m_szIccid, s.identity.m_szIccid);
    CopyField(m_dlg.m_szSupportedBands, sizeof m_dlg.m_szSupportedBands, s.identity.m_szSupportedBands);
    CopyField(m_dlg.m_szCurrentBands, sizeof m_dlg.m_szCurrentBands, s.identity.m_szCurrentBands);
    CopyField(m_dlg.m_szFwRelease, sizeof m_dlg.m_szFwRelease, s.identity.m_szFwRelease);
    CopyField(m_dlg.m_szDeviceAddress, sizeof m_dlg.m_szDeviceAddress, s.identity.m_szDeviceAddress);
    if (CCustomDlg* t = Terminal()) t->m_bSwPkgvSupported = s.m_bSwPkgvSupported;
}

void CMainDlgConnection::ResetIdentity() {
    struct Pair {
        CTransparentCStatic* caption;
        const char* text;
    } captions[] = {{m_dlg.m_stcImeiCaption, "IMEI:"},
                    {m_dlg.m_stcManufacturerCaption, "Manufacturer:"},
                    {m_dlg.m_stcModelCaption, "Model:"},
                    {m_dlg.m_stcFwReleaseCaption, "Fw Release:"}};
    for (const Pair& p : captions) {
        if (p.caption == nullptr) continue;
        p.caption->setText(QString());
        p.caption->setEnabled(false);
        p.caption->setText(p.text);
    }
    for (CTransparentCStatic* v :
         {m_dlg.m_stcImei, m_dlg.m_stcManufacturer, m_dlg.m_stcModel, m_dlg.m_stcFwRelease}) {
        if (v == nullptr) continue;
        v->setText(QString());
        v->setToolTip(QString());
    }
    m_dlg.m_strModel.clear();
}

void CMainDlgConnection::SwitchDialogs(bool connected, CChannel* channel, const std::string& why) {
    // A port from the command line that did not exist has proved itself.
    if (connected) m_dlg.m_strTrialPort.clear();
    // Kept for the windows that open later while not connected.
    m_dlg.m_strConnectionEnd = connected ? std::string() : why;
    // The terminal, the settings, the consumption dialog, the SMS sheet, the
    // phonebook and the call dialog (shown or not): each shows the state and,
    // after a loss, why.
    if (m_dlg.m_pSettingsDlg != nullptr) m_dlg.m_pSettingsDlg->SwitchConnected(connected);
    if (m_dlg.m_pPhonebookDlg != nullptr) m_dlg.m_pPhonebookDlg->SwitchConnected(connected);
    if (m_dlg.m_pCallDlg != nullptr) m_dlg.m_pCallDlg->SwitchConnected(connected);
    if (m_dlg.m_pStrataDlg != nullptr) m_dlg.m_pStrataDlg->SwitchConnected(connected);
    if (CMfcPropSheetLS* sms = m_dlg.m_pSmsSheet) {
        sms->SetChannel(connected ? channel : nullptr);
        sms->EnableButtons(connected);
        if (!connected) sms->OnDisconnected();
    }
    // The network analyzer must not go on showing the module that went.
    if (!connected)
        if (CNetworkAnalyzerHost* host = CNetworkAnalyzerHost::Of(&m_dlg)) host->ModuleGone(std::string());
    CCustomDlg* t = Terminal();
    if (t == nullptr) return;
    if (!connected && t->m_pBandSelection != nullptr) t->m_pBandSelection->ModuleGone(why);
    if (t->m_btnSendExecute != nullptr) t->m_btnSendExecute->setEnabled(connected);
    if (!connected) t->OnPortClosed(); // the last line and the log file are closed too
    t->UpdateLineIndicators();
}

void CMainDlgConnection::ConnectFailed() {
    if (m_dlg.m_pSettingsDlg != nullptr) m_dlg.m_pSettingsDlg->ConnectFailed();
}

namespace {

// The stored PIN sent once at the user's word, on the exchange worker.
class SendPinOnceOperation final : public ExchangeOperation {
public:
    SendPinOnceOperation(const secret::LockedPin& pin, sim_pin::Files files) : m_pin(pin), m_files(std::move(files)) {}
    void Run(OperationContext& context) override {
        if (context.Channel() == nullptr) return;
        AtExchange ex(*context.Channel());
        ex.SetCancel(context.CancelTest());
        sim_pin::Attempt attempt;
        attempt.ex = &ex;
        attempt.pin = &m_pin;
        attempt.files = m_files;
        attempt.byUser = true;
        attempt.print = [&context](const std::string& line) { context.Print(line); };
        const sim_pin::Outcome r = sim_pin::Run(attempt);
        m_pin.Clear();
        std::string box = r.box;
        if (!r.asked && !context.Cancelled())
            box = "SIM PIN not sent: the SIM does not wait for its PIN now (AT+CPIN? did not answer \"+CPIN: SIM PIN\").";
        if (box.empty()) return;
        context.Post([box] { msg::Box(box, "QUVA", msg::MB_OK | msg::MB_ICONEXCLAMATION); });
    }

private:
    secret::LockedPin m_pin;
    sim_pin::Files m_files;
};

} // namespace

void CMainDlgConnection::OfferSimPin(const std::string& text) {
    if (msg::Box(text, "QUVA", msg::MB_YESNO | msg::MB_ICONQUESTION | msg::MB_DEFBUTTON2) != msg::IDYES) return;
    SendSimPinOnce();
}

void CMainDlgConnection::SendSimPinOnce() {
    if (m_exchange == nullptr || m_dlg.m_strSimPin.empty()) return;
    auto op = std::make_shared<SendPinOnceOperation>(m_dlg.m_strSimPin, sim_pin::FilesFor(paths::SettingsFile()));
    m_exchange->RunOperation(op, &m_dlg, nullptr, "SIM PIN");
}

void CMainDlgConnection::EndTransfers() {
    if (CCustomDlg* t = Terminal(); t != nullptr && t->m_pModuleFiles != nullptr)
        t->m_pModuleFiles->EndTransfer();
}

std::function<void()> CMainDlgConnection::EndCalls() {
    std::vector<std::shared_ptr<call::Worker>> workers;
    for (CCallDialogBase* d : {static_cast<CCallDialogBase*>(m_dlg.m_pPhonebookDlg),
                               static_cast<CCallDialogBase*>(m_dlg.m_pCallDlg)}) {
        if (d == nullptr) continue;
        if (std::shared_ptr<call::Worker> w = d->StopCall()) workers.push_back(std::move(w));
    }
    if (workers.empty()) return {};
    // Each worker hangs up and ends on its own; this waits for that on the
    // thread that closes the port. The workers are kept here, so the wait
    // holds whatever becomes of the dialogs meanwhile.
    return [workers] {
        for (const std::shared_ptr<call::Worker>& w : workers)
            w->Join();
    };
}

void CMainDlgConnection::ClearUrcSlots() {
    if (CCustomDlg* t = Terminal()) t->ClearUrcSlots();
}

void CMainDlgConnection::StopLooping() {
    if (CCustomDlg* t = Terminal()) t->StopLooping();
}

void CMainDlgConnection::CancelExchanges() {
    if (m_exchange) m_exchange->CancelAll();
}

bool CMainDlgConnection::ExchangesLetGo() {
    return !m_exchange || m_exchange->ChannelFree();
}

void CMainDlgConnection::Print(std::string_view bytes) {
    if (CCustomDlg* t = Terminal())
        t->AppendToTerminal(t->m_editText, t->m_editHex, bytes.data(), static_cast<int>(bytes.size()));
}

void CMainDlgConnection::PrintOwnLine(std::string_view line) {
    // What the module sent last may have stopped in mid-line: the line starts
    // on a line of its own, in the log too.
    if (CCustomDlg* t = Terminal()) t->AppendOwnLines(std::string(line));
}

void CMainDlgConnection::ModuleLost(const std::string& line) {
    // Said in the network analyzer (its pages are cleared with it); the
    // disconnect's own word that follows changes nothing there.
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (CNetworkAnalyzerHost* host = CNetworkAnalyzerHost::Of(&m_dlg)) host->ModuleGone(text);
    // And in the main window, where the identity it empties stood: the one
    // window that is always there.
    m_dlg.ShowConnectionEnd(text);
}

void CMainDlgConnection::ShowConnectionNote(const std::string& text) {
    // Where the identity would stand.
    m_dlg.ShowConnectionEnd(text);
}

void CMainDlgConnection::ConnectStarting() {
    m_dlg.ShowConnectionEnd(std::string());
}

void CMainDlgConnection::ShowProgress(const std::string& text, int forMs) {
    CCustomDlg* t = Terminal();
    if (t == nullptr || t->m_wndStatusBar == nullptr) return;
    if (text.empty())
        t->m_wndStatusBar->clearMessage();
    else
        t->m_wndStatusBar->showMessage(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                                       forMs);
}

void CMainDlgConnection::PostToOwner(std::function<void()> call) {
    // Through the dialog: its queue goes with it.
    PostToGui(&m_dlg, std::move(call));
}

void* CMainDlgConnection::TextView() {
    return Terminal() != nullptr ? Terminal()->m_editText : nullptr;
}

void* CMainDlgConnection::HexView() {
    return Terminal() != nullptr ? Terminal()->m_editHex : nullptr;
}

// ------------------------------------------------------------ receive thread side

void CMainDlgConnection::AppendReceived(void* textView, void* hexView, std::string block) {
    // Queued to the GUI thread by the terminal; never waits for it. The
    // receive thread has masked the block.
    if (CCustomDlg* t = Terminal())
        t->AppendReceived(static_cast<CScrollEdit*>(textView), static_cast<CScrollEdit*>(hexView), std::move(block));
}

UrcSnapshot CMainDlgConnection::UrcSlotsSnapshot() {
    CCustomDlg* t = Terminal();
    return t != nullptr ? t->m_urcSlots.Snapshot() : UrcSnapshot{};
}

void CMainDlgConnection::StopLoopingAndSequencing() {
    CCustomDlg* t = Terminal();
    if (t == nullptr) return;
    // The run stops at once, from this thread: no item of it is sent after
    // the hit, not even one already queued. The stop never waits for the
    // GUI thread or the timer thread.
    t->StopLooping();
    t->StopSequencing();
    // The script's stops follow on the GUI thread ahead of the hit, so the
    // hit's handler finds everything stopped.
    PostToGui(t, [t] {
        if (t->m_pScript != nullptr) {
            t->m_pScript->StopLooping();
            t->m_pScript->StopSequencing();
        }
    });
}

void CMainDlgConnection::PulseDtrIfDue() {
    // The LEDs raise the mark when CTS has just dropped (and wake this
    // loop); the pass takes it, so each restart asks for one pulse. The
    // terminal checks the DTRLowHighAfterReboot setting on its own thread
    // and runs the wait on a GUI timer, so this pass does not hold the
    // exchange lock through it.
    CCustomDlg* t = Terminal();
    if (t != nullptr && t->m_bCtsDropped.exchange(false)) t->PulseDtrAfterReboot(false);
}

void CMainDlgConnection::PortLost(const std::string& reason) {
    // Relayed to the GUI thread, through the dialog (this object may be gone
    // by then). The loop that reported it is joined by any disconnect, so the
    // report arrives before a later connection exists; the controller drops
    // it when it finds no connection.
    CKestrixHalyardDlg* dlg = &m_dlg;
    PostToGui(dlg, [dlg, reason] {
        if (dlg->m_pConnection != nullptr) dlg->m_pConnection->Controller().OnPortLost(reason);
    });
}

void CMainDlgConnection::PostUrcHit(UrcHit hit) {
    // Runs later on the GUI thread, through the dialog: this object may be
    // gone by then (the dialog's end), the dialog's queue goes with it.
    CKestrixHalyardDlg* dlg = &m_dlg;
    PostToGui(dlg, [dlg, hit] {
        if (dlg->m_pConnection != nullptr && dlg->m_pConnection->m_fnUrcHit)
            dlg->m_pConnection->m_fnUrcHit(hit);
    });
}
