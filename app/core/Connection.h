// Connect, disconnect and the two script reconnects of the main dialog, as
// plain C++. The main dialog owns one ConnectionController, derives its
// connection members from it and implements ConnectionUi to switch its
// labels, buttons and child dialogs.
//
// Everything here runs on the GUI thread. The receive thread is started at
// the end of a connect and stopped, with a handshake, at the start of a
// disconnect: the channel is deleted only after the receive loop has left it.
#pragma once

#include "ConnectSequence.h"
#include "ReceiveLoop.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CChannel;
class CChannelConfig;
class CCriticalSection;

// What the controller asks of the windows. Every default does nothing.
class ConnectionUi {
public:
    virtual ~ConnectionUi() = default;
    // The terminal's flag that ends a wait for the DTR pulse.
    virtual void SetCancelDtrWait(bool) {}
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // Connect (main dialog), Start (terminal tool bar) and the settings
    // dialog's Connect button.
    virtual void EnableConnectControls(bool) {}
    // Disconnect, Stop and the settings dialog's Disconnect button.
    virtual void EnableDisconnectControls(bool) {}
    // A connect failed: the settings dialog's pending connect is cleared.
    virtual void ConnectFailed() {}
    // Shows the identity texts a connect obtained (absent ones stay).
    virtual void ShowIdentity(const IdentityTexts&, const ModuleState&) {}
    // After every connect attempt and disconnect: what is known of the module.
    virtual void ModuleStateChanged(const ModuleState&) {}
    // Empties the identity labels and greys their captions.
    virtual void ResetIdentity() {}
    // Switches the terminal, settings, phonebook, call and SMS dialogs into
    // the connected or disconnected state; `channel` is null when disconnected.
    virtual void SwitchDialogs(bool /*connected*/, CChannel* /*channel*/) {}
    // The terminal's watch slots and sequencer.
    virtual void ClearUrcSlots() {}
    virtual void StopLooping() {}
    // Prints bytes in the terminal (GUI thread).
    virtual void Print(std::string_view) {}
    // Shows an exclamation box (GUI thread).
    virtual void Box(const std::string& text);
    // What the receive thread is given: the terminal and its two views.
    virtual ReceiveSink* Sink() { return nullptr; }
    virtual void* TextView() { return nullptr; }
    virtual void* HexView() { return nullptr; }
};

// The main dialog's members a connect and a disconnect change.
struct ConnectionRefs {
    std::atomic<int>& m_bConnected;
    CChannel*& m_pChannel; // owned while connected
    std::atomic<int>& m_bPauseReceive;
    std::atomic<int>& m_bStopReceive;
    std::string& m_strSavedPbStorage; // written by the phonebook's first "Get list"
    std::string& m_strSavedMsgStorage;
};

class ConnectionController {
public:
    ConnectionController(ConnectionUi& ui, CThreadEx1& receiveThread, CCriticalSection& exchangeLock,
                         ConnectionRefs refs);
    // Ends a connection that is still open (the channel is deleted once the
    // receive loop has left it).
    ~ConnectionController();
    ConnectionController(const ConnectionController&) = delete;
    ConnectionController& operator=(const ConnectionController&) = delete;

    // The Connect button. Does nothing but the DTR-wait bookkeeping while
    // connected.
    void OnConnect(const ConnectSettings& settings);
    // The Disconnect button: clears the watch slots and stops the sequencer
    // always; when connected, ends the receive loop, gives the SIM back its
    // storages, deletes the channel and switches the dialogs.
    void OnDisconnect();
    // Sends the saved phonebook and message storages back to the SIM.
    // 0 both sent and answered; 1 nothing (or only the phonebook storage)
    // saved; -1 no channel; -2 channel not open; -3 no "OK" to the phonebook
    // storage; -4 no "OK" to the message storage.
    int RestoreStorages(CChannel* channel);
    // Disconnects and connects again without the initial AT commands (the
    // setting reads as before afterwards).
    void OnScriptReconnect(ConnectSettings& settings);
    // Connects with the initial AT commands (the setting stays on) and without
    // the time-out box.
    void OnScriptConnect(ConnectSettings& settings);

    // What connects found out about the module.
    const ModuleState& Module() const { return m_module; }
    ModuleState& Module() { return m_module; }

    // Builds the channel of a connect (tests use it to watch the channel).
    std::function<std::unique_ptr<CChannel>(const CChannelConfig&)> m_makeChannel;

private:
    ConnectionUi& m_ui;
    CThreadEx1& m_receiveThread;
    CCriticalSection& m_exchangeLock;
    ConnectionRefs m_refs;
    ReceiveControl m_control;
    ModuleState m_module;
};

// The connection members on their own, for code that has no main dialog
// (tests, tools).
struct ConnectionVars {
    std::atomic<int> m_bConnected{0};
    CChannel* m_pChannel = nullptr;
    std::atomic<int> m_bPauseReceive{0};
    std::atomic<int> m_bStopReceive{0};
    std::string m_strSavedPbStorage;
    std::string m_strSavedMsgStorage;
    ConnectionRefs Refs() {
        return {m_bConnected,   m_pChannel,          m_bPauseReceive,
                m_bStopReceive, m_strSavedPbStorage, m_strSavedMsgStorage};
    }
};
