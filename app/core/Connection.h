// Connect, disconnect, the two script reconnects and the loss of the port,
// as plain C++. The main dialog owns one ConnectionController, derives its
// connection members from it and implements ConnectionUi to switch its
// labels, buttons and child dialogs.
//
// Threads. The controller's methods run on the thread that owns the windows
// (the GUI thread). A connect runs its sequence (ConnectSequence) on a worker
// thread that holds the exchange lock from the first write to the last read;
// the GUI thread goes on serving events meanwhile. The worker never touches a
// window and never waits for the GUI thread: what it prints, the boxes it
// asks for, its progress and its end go into the controller's mailbox, in
// order, and ConnectionUi::PostToOwner has the owner thread deliver them
// (DeliverReports). A box holds back the reports after it until it is closed,
// so the windows see them in the order of the sequence. A Disconnect during
// the connect cancels it: the worker stops at its next look (about 10 ms),
// writes nothing more, and is joined before Disconnect returns.
//
// The receive thread reads the port from the moment the connect opens it
// (every reply the connect waits for comes through it) until the channel
// goes: a disconnect stops it, with a handshake, after the last exchange on
// the channel (the storage give-back) and before the channel is deleted.
//
// Disconnect never waits for the module on the owner thread. It asks running
// calls to hang up and switches the windows to disconnected at once; when a
// call has to end or module settings have to be given back (SavedSettings:
// the storages, character set and message format the messaging windows
// changed), a closing thread waits for the calls' workers, sends the
// settings through the exchange helper and deletes the channel, then reports (FinishClosing). A connect
// asked for meanwhile waits for that before it opens the port. When the loop finds the port gone it reports
// the loss (OnPortLost): the terminal prints "Port <port> lost: <reason>" and
// the tool disconnects as Disconnect does.
//
// A lost port takes no give-back: the settings the messaging windows changed
// stay changed on the module. The loss says which they are. When the
// connect had identified the module (its IMEI), they are kept for it and
// given back at the next connect that finds the same module (the same IMEI,
// and the same SIM when an ICCID was read), after its identification and
// before the connection is handed over; the terminal says what was given
// back. A module that was not identified cannot be known again: the loss
// says that they are not given back.
#pragma once

#include "app/core/ConnectSequence.h"
#include "exchange/core/AtExchange.h"
#include "terminal/core/ReceiveLoop.h"
#include "terminal/core/SavedSettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class CChannel;
class CChannelConfig;
class CCriticalSection;

// What the windows say of a connection made without the initial AT commands:
// the module was not identified, and why its identity stays empty.
std::string NotIdentifiedNote(const std::string& port);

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
    // A connect begins (what the windows say of the last one goes).
    virtual void ConnectStarting() {}
    // A connect failed: the settings dialog's pending connect is cleared.
    virtual void ConnectFailed() {}
    // Shows the identity texts a connect obtained (absent ones stay).
    virtual void ShowIdentity(const IdentityTexts&, const ModuleState&) {}
    // After every connect attempt and disconnect: what is known of the module.
    virtual void ModuleStateChanged(const ModuleState&) {}
    // Empties the identity labels and greys their captions.
    virtual void ResetIdentity() {}
    // Switches the terminal, settings, phonebook, call, SMS and consumption
    // windows into the connected or disconnected state; `channel` is null
    // when disconnected, `why` then tells how the connection ended ("" a
    // Disconnect; "Port <port> lost: <reason>"), for the windows to show.
    virtual void SwitchDialogs(bool /*connected*/, CChannel* /*channel*/, const std::string& /*why*/) {}
    // A file transfer that uses the channel is cancelled and joined
    // (Disconnect calls it first, before the channel can go).
    virtual void EndTransfers() {}
    // Running calls are asked to hang up (owner thread, without waiting).
    // The function returned waits until their workers have ended; it may be
    // called on any thread and needs nothing of the owner thread. Empty when
    // no call runs.
    virtual std::function<void()> EndCalls() { return {}; }
    // The terminal's watch slots and sequencer.
    virtual void ClearUrcSlots() {}
    virtual void StopLooping() {}
    // Ends every exchange that runs or waits to run (Disconnect calls it
    // first, so it never waits for a time-out).
    virtual void CancelExchanges() {}
    // After CancelExchanges: no exchange is using the channel any more, nor
    // will one (false: one is still letting go of it).
    virtual bool ExchangesLetGo() { return true; }
    // Prints bytes in the terminal (GUI thread).
    virtual void Print(std::string_view) {}
    // Prints a line of the program's own (it ends in CR LF), starting it on a
    // line of its own (GUI thread).
    virtual void PrintOwnLine(std::string_view line) { Print(line); }
    // The port of the connection, or of a connect under way, was lost
    // (`line` as the terminal shows it); the disconnect follows.
    virtual void ModuleLost(const std::string& line) { (void)line; }
    // A word on the connection where the identity stands (why it is empty);
    // "" takes it away.
    virtual void ShowConnectionNote(const std::string& text) { (void)text; }
    // Shows how far a connect got, or how it ended (the terminal's status
    // bar), for `forMs` ms (0: until the next text); "" takes the text away.
    virtual void ShowProgress(const std::string& /*text*/, int /*forMs*/ = 0) {}
    // Runs `call` later on the owner thread without waiting for it (a queued
    // call); may be called from any thread. The default does nothing: the
    // owner then calls ConnectionController::DeliverReports or
    // WaitConnectDone itself.
    virtual void PostToOwner(std::function<void()> /*call*/) {}
    // Shows an exclamation box (GUI thread).
    virtual void Box(const std::string& text);
    // The connect held the stored SIM PIN back: `text` says why and asks
    // whether to send it once now (GUI thread, the connection is up). The
    // default shows it as a box.
    virtual void OfferSimPin(const std::string& text) { Box(text); }
    // What the receive thread is given: the terminal and its two views.
    virtual ReceiveSink* Sink() { return nullptr; }
    virtual void* TextView() { return nullptr; }
    virtual void* HexView() { return nullptr; }
};

// The main dialog's members a connect and a disconnect change.
struct ConnectionRefs {
    std::atomic<int>& m_bConnected;
    CChannel*& m_pChannel; // owned while connected
    std::atomic<int>& m_bStopReceive;
    SavedSettings& m_saved;              // recorded before a messaging dialog's first change of each
    std::mutex* m_storageLock = nullptr; // guards it (recorded on the exchange worker)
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

    // The Connect button: starts the connect sequence on the worker and
    // returns; the dialogs switch when it ends (see DeliverReports). Does
    // nothing but the DTR-wait bookkeeping while connected, and nothing while
    // a connect runs.
    void OnConnect(const ConnectSettings& settings);
    // The Disconnect button: clears the watch slots and stops the sequencer
    // always; during a connect, cancels it (the worker is joined, its channel
    // deleted); when connected, ends the receive loop and running calls,
    // gives the module back the settings the messaging windows changed,
    // deletes the channel and switches the dialogs. Never waits for the
    // module: calls and settings are ended on the closing thread (see the
    // header comment).
    void OnDisconnect();
    // The closing thread of a disconnect runs (started, its end not
    // delivered yet).
    bool Closing() const { return m_closing; }
    // Delivers reports until no closing runs (owner thread). For callers
    // without an event loop.
    void WaitDisconnectDone();
    // Runs `then` on the owner thread once the last disconnect has freed
    // the port: at once when no closing runs, else when it ends.
    void WhenClosed(std::function<void()> then);
    // A connect runs (started, its end not delivered yet).
    bool Connecting() const { return m_connecting; }
    // Runs the worker's reports that wait in the mailbox, in order (owner
    // thread). Called from inside a report (a box's own event loop), it
    // returns at once: the outer call goes on after it.
    void DeliverReports();
    // Delivers reports until the connect that runs has ended (owner thread;
    // returns at once when none runs). For callers without an event loop.
    void WaitConnectDone();
    // The receive loop found the port gone (owner thread): prints
    // "Port <port> lost: <reason>" and disconnects as Disconnect does.
    // Ignored while not connected: a loop's report is queued before the
    // disconnect that joins the loop returns, so one that comes late finds
    // no connection (or a connect still running).
    void OnPortLost(const std::string& reason);
    // The port of the open (or last) connection.
    const std::string& Port() const { return m_strPort; }
    // Sends the saved settings back to the module, each through the exchange
    // helper within 4 s; waits for the module (a thread that may wait). 0
    // all that was saved sent and answered "OK"; 1 nothing saved; -1 no
    // channel; -2 channel not open; -3 a setting was refused or not
    // answered.
    int RestoreStorages(CChannel* channel);
    // The same on an exchange of the caller's, in the reply mode of `base`:
    // "AT+CPBS=<phonebook storage>", "AT+CPMS=<message storage>",
    // "AT+CSCS=<character set>", "AT+CMGF=<message format>", each that was
    // saved, in this order. A module that does not answer one gets no more
    // (it would not take them); one that refuses one gets the next.
    static int RestoreStorages(AtExchange& exchange, const AtRequest& base, const SavedSettings& saved);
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
    // Disconnect; `why` goes to the windows (SwitchDialogs).
    void Disconnect(const std::string& why);
    // Settings left changed on a module whose port was lost, owed to it.
    struct Owed {
        SavedSettings values;
        std::string imei;
        std::string iccid; // "" when none was read
        std::string port;
    };
    // By the module's IMEI.
    using OwedMap = std::map<std::string, Owed>;
    // What the worker hands over when the sequence has ended.
    struct Finished {
        std::uint64_t run = 0;
        ConnectOutcome outcome;
        ModuleState state;
        std::string owedLine;   // what the give-back of owed settings did ("" nothing)
        std::string owedSettled; // the IMEI whose owed settings are settled ("" none)
    };
    // The worker: runs the sequence under the exchange lock.
    void RunWorker(ConnectSettings settings, ModuleState state, std::uint64_t run, OwedMap owed);
    // On the worker, after a connect that built its channel: gives the module
    // what is owed to it (when it is one of `owed`), telling `done` what it did.
    void GiveBackOwed(CChannel& channel, const ModuleState& state, const OwedMap& owed, Finished& done);
    // The request the give-back's exchanges start from, in the reply mode of
    // `state`.
    static AtRequest BaseFor(const ModuleState& state, bool show);
    // Queues a report for the owner thread.
    void Post(std::function<void()> report);
    // The end of run `run`, on the owner thread.
    void FinishConnect(std::uint64_t run);
    // Takes the worker's result of run `run` (null when there is none).
    std::unique_ptr<Finished> TakeFinished(std::uint64_t run);
    // Ends the running connect at once: cancel, join, delete its channel.
    std::unique_ptr<Finished> StopWorker();
    // The failure exit of a connect: Connect enabled again, Disconnect not.
    void ConnectEnded();
    // The request the restore's exchanges start from (the module's reply mode).
    AtRequest RestoreBase() const;
    // Ends a connection whose receive loop has left `channel`: at once when
    // nothing has to wait for the module, else on the closing thread.
    void CloseChannel(CChannel* channel, std::function<void()> callsEnded, SavedSettings saved);
    // How long the storage give-back waits at most for the final result of
    // a command the Disconnect cut.
    static constexpr long long kCutCommandWaitMs = 10000;
    // The closing thread's end, on the owner thread.
    void FinishClosing();
    // The connect worker waits here until the port of the last connection
    // is free; false when cancelled meanwhile.
    bool WaitPortFree();
    // The receive thread reads `channel` from now on (any thread).
    void StartReceiving(CChannel& channel);
    // And no more: returns once it has left the channel (any thread).
    void StopReceiving();
    // What the receive thread is given, taken on the owner thread.
    struct ReceiveTargets {
        ReceiveSink* sink = nullptr;
        void* text = nullptr;
        void* hex = nullptr;
    };
    ReceiveTargets m_targets;

    ConnectionUi& m_ui;
    CThreadEx1& m_receiveThread;
    CCriticalSection& m_exchangeLock;
    ConnectionRefs m_refs;
    ReceiveControl m_control;
    ModuleState m_module;
    std::string m_strPort;
    bool m_identifies = true; // the connect under way (or last) sends the initial AT commands
    // The IMEI the connect of the open connection read ("" none).
    std::string m_strConnectedImei;
    // Settings owed to modules whose port was lost (owner thread).
    OwedMap m_owed;

    // The connect worker; the fields without a mutex are the owner thread's.
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    bool m_connecting = false;
    std::uint64_t m_run = 0; // number of the latest connect run

    // The mailbox from the worker to the owner thread.
    std::mutex m_mailMutex;
    std::condition_variable m_mailChanged;
    std::deque<std::function<void()>> m_mail;
    std::unique_ptr<Finished> m_finished;
    bool m_delivering = false;
    // Reports posted through the UI check it: none runs once the controller
    // is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // The closing thread of the last disconnect.
    std::thread m_closer;
    bool m_closing = false;  // owner thread: started, its end not delivered
    bool m_portBusy = false; // under m_mailMutex: the closing thread still holds the channel
    std::vector<std::function<void()>> m_whenClosed; // owner thread
};

// The connection members on their own, for code that has no main dialog
// (tests, tools).
struct ConnectionVars {
    std::atomic<int> m_bConnected{0};
    CChannel* m_pChannel = nullptr;
    std::atomic<int> m_bStopReceive{0};
    SavedSettings m_saved;
    ConnectionRefs Refs() { return {m_bConnected, m_pChannel, m_bStopReceive, m_saved}; }
};
