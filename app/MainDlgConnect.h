// The main dialog's side of connecting: it owns the receive thread and the
// connection controller, switches the dialog's labels, buttons and child
// dialogs for the controller, and hands what the receive thread reads to the
// terminal.
#pragma once

#include "app/core/Connection.h"
#include "terminal/ModuleExchange.h"
#include "terminal/core/ReceiveLoop.h"

#include <functional>
#include <memory>
#include <mutex>

class CKestrixHalyardDlg;
class CCustomDlg;

class CMainDlgConnection final : public ConnectionUi, public ReceiveSink {
public:
    explicit CMainDlgConnection(CKestrixHalyardDlg& dlg);
    // Disconnects a connection still open and ends the receive thread.
    ~CMainDlgConnection() override;

    ConnectionController& Controller() { return *m_controller; }
    CThreadEx1& Thread() { return *m_thread; }
    // How the windows talk to the module (see ModuleExchange.h).
    CModuleExchange& Exchange() { return *m_exchange; }
    // The connect settings as the main dialog's members hold them now.
    ConnectSettings SettingsFromDialog() const;

    // Called on the GUI thread for each URC slot hit the receive thread
    // posts; runs the terminal's slot handler unless a test replaces it.
    std::function<void(UrcHit)> m_fnUrcHit;

    // --- ConnectionUi
    void SetCancelDtrWait(bool on) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void EnableConnectControls(bool on) override;
    void EnableDisconnectControls(bool on) override;
    void ShowIdentity(const IdentityTexts& texts, const ModuleState& state) override;
    void ModuleStateChanged(const ModuleState& state) override;
    void ResetIdentity() override;
    void SwitchDialogs(bool connected, CChannel* channel, const std::string& why) override;
    void ConnectFailed() override;
    void OfferSimPin(const std::string& text) override;
    // Sends the stored SIM PIN once, as the user asked (the box of a PIN held
    // back): the record of the attempt goes first, as for an automatic one.
    void SendSimPinOnce();
    void EndTransfers() override;
    std::function<void()> EndCalls() override;
    void ClearUrcSlots() override;
    void StopLooping() override;
    void CancelExchanges() override;
    bool ExchangesLetGo() override;
    void Print(std::string_view bytes) override;
    void PrintOwnLine(std::string_view line) override;
    void ModuleLost(const std::string& line) override;
    void ShowConnectionNote(const std::string& text) override;
    void ConnectStarting() override;
    void ShowProgress(const std::string& text, int forMs = 0) override;
    void PostToOwner(std::function<void()> call) override;
    ReceiveSink* Sink() override { return this; }
    void* TextView() override;
    void* HexView() override;

    // --- ReceiveSink (receive thread)
    void AppendReceived(void* textView, void* hexView, std::string block) override;
    UrcSnapshot UrcSlotsSnapshot() override;
    void StopLoopingAndSequencing() override;
    void PostUrcHit(UrcHit hit) override;
    void PulseDtrIfDue() override;
    void PortLost(const std::string& reason) override;

private:
    CCustomDlg* Terminal() const;

    CKestrixHalyardDlg& m_dlg;
    std::unique_ptr<CThreadEx1> m_thread;
    std::unique_ptr<ConnectionController> m_controller;
    std::unique_ptr<CModuleExchange> m_exchange;
    int m_busy = 0; // wait cursors shown
};
