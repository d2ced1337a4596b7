// The receive thread: while a module is connected it picks up whatever the
// module sent on its own as soon as it arrives, hands it to the terminal and
// matches it against the URC watch slots.
//
// The thread is created once with the main dialog and serves every
// connection. Between connections it waits for a start request
// (UWM_START_RECEIVE with a ReceiveThreadParams record); the loop then runs
// until the main dialog's stop flag is set.
//
// When it reads: the channel's worker tells the loop each time bytes arrive
// (CChannel::SetRxNotify), and the loop makes its pass at once. While bytes
// keep coming, passes are at least kBurstGapMs apart, so a flood is read in
// large blocks rather than one pass per arrival. While nothing arrives the
// thread sleeps without a time-out: an idle connection costs no wake-ups.
//
// Exclusive use of the channel: each pass holds g_csATExchange from before
// its first channel call until after its last one. Whoever reads the answers
// to its own commands keeps the loop away:
//   - an operation of the exchange worker (ExchangeRunner) holds the lock
//     and sets the pause flag from its first command to its last;
//   - a turn of the exchange worker that asks for it (the network
//     analyzer's actions) keeps the pause flag set between its jobs, while
//     nothing holds the lock;
//   - the call worker raises the hold count (in place of suspending the
//     thread) for the whole call and reads the channel itself.
// The pause flag and the hold count are tested again once the lock is
// taken, so a pass that waited for the lock never reads bytes that belong to
// whoever held it. A pass that finds the channel taken waits for the lock
// (in slices, so a stop is still seen) and is made as soon as the lock is let
// go; a pause set without the lock is looked at again every kBusyWaitMs; a
// held loop waits for Release. The loop never waits for the GUI thread while
// it holds the lock: blocks and hits go to the terminal through ReceiveSink,
// which queues them.
#pragma once

#include "exchange/core/IdentifyParse.h"
#include "urc/core/UrcSlotTable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class CChannel;
class CCriticalSection;

// Thread message that starts the loop.
inline constexpr unsigned UWM_START_RECEIVE = 1125; // WM_USER + 101

// What the terminal offers the receive thread. Every call comes from the
// receive thread while it holds g_csATExchange, so none may wait for the GUI
// thread.
class ReceiveSink {
public:
    virtual ~ReceiveSink() = default;
    // Shows a block the module sent (Text view, Hex view when on, log). The
    // block is handed over, not borrowed; blocks are shown in the order given.
    virtual void AppendReceived(void* textView, void* hexView, std::string block) = 0;
    // A copy of the twelve watch slots' URC texts (empty = free), each with
    // the arming it belongs to.
    virtual UrcSnapshot UrcSlotsSnapshot() = 0;
    // Stops a running loop and a running sequence.
    virtual void StopLoopingAndSequencing() = 0;
    // Posts a slot's hit (the slot and the arming that was searched for) to
    // the terminal.
    virtual void PostUrcHit(UrcHit hit) = 0;
    // At the start of each pass: asks for the DTR pulse when the module has
    // restarted and the setting asks for it. The pulse and its wait run on
    // the GUI thread; this only hands it over, as every call here does.
    virtual void PulseDtrIfDue() {}
    // The channel's port is gone (CChannel::IsLost). Called once per loop,
    // after every byte read before the loss has been handed to
    // AppendReceived.
    virtual void PortLost(const std::string& /*reason*/) {}
};

// The flags of the main dialog that steer the loop. Written by other threads,
// read by the loop at the top of each pass and again under the lock.
struct ReceiveControl {
    std::atomic<int>& m_bStopReceive;
    std::atomic<int>& m_bPauseReceive;
};

// The five pointers handed over with UWM_START_RECEIVE.
struct ReceiveThreadParams {
    void* pTextEdit = nullptr;           // the terminal's Text view (opaque here)
    void* pHexEdit = nullptr;            // the terminal's Hex view (opaque here)
    ReceiveSink* pTerminalDlg = nullptr; // the terminal
    CChannel* pChannel = nullptr;        // the channel just opened
    ReceiveControl* pMainDlg = nullptr;  // the main dialog's flags
};

// Login prompts seen in a block shown in the terminal.
struct PromptFlags {
    int username = 0; // the block holds "Username:\r\n"
    int password = 0; // it holds "Password:\r\n" and not "Username:\r\n"
};
PromptFlags FindPrompts(std::string_view block);

// CThreadEx1 is the receive thread: the one loop (above) that reads what the
// module sends on its own while a module is connected. The name is kept from
// the design (see docs/ARCHITECTURE.md, "Names kept from the design").
class CThreadEx1 {
public:
    // Starts the thread; it waits for a start request. `exchangeLock` is the
    // program-wide lock on AT exchanges.
    explicit CThreadEx1(CCriticalSection& exchangeLock);
    // Ends the thread: a running loop is told to stop, woken and joined.
    ~CThreadEx1();
    CThreadEx1(const CThreadEx1&) = delete;
    CThreadEx1& operator=(const CThreadEx1&) = delete;

    // Posts a thread message. Only UWM_START_RECEIVE is known: it takes the
    // record over and starts the loop with it (a loop that still runs ends
    // first). Returns false for other messages and after Quit.
    bool PostThreadMessage(unsigned message, std::unique_ptr<ReceiveThreadParams> params);

    // Wakes the loop and has it make a pass now (unless the channel is
    // taken): a stop flag just set is seen at once, and a pass that has
    // something else to do (the DTR pulse after a module restart) runs.
    void WakeUp();
    // Bytes arrived or the port was lost: a pass is due, at most one per
    // kBurstGapMs. Called by the channel's worker (see SetRxNotify); only
    // notes it.
    void BytesArrived();
    // Waits until no loop runs or is about to run (the stop handshake of a
    // disconnect). Returns at once when idle. Waits without limit: the loop
    // ends at its next stop test.
    void WaitUntilIdle();
    // True while a loop runs or a start request is pending.
    bool IsReceiving() const;
    // Number of passes done since the thread started (tests and diagnostics).
    std::uint64_t PassCount() const { return m_passes.load(); }

    // Hold and release: while the hold count is above 0 the loop leaves the
    // channel alone. Call Hold only while holding g_csATExchange, so the loop
    // is between passes when it takes effect. The last Release wakes the
    // loop for what arrived meanwhile.
    void Hold() { m_holdCount.fetch_add(1); }
    void Release();
    int HoldCount() const { return m_holdCount.load(); }

    // Ends the thread (as the destructor). Idempotent.
    void Quit();

    // The URC matching this loop feeds, made with the thread: the exchanges,
    // which read while the loop is paused, feed the same one.
    const std::shared_ptr<UrcStream>& Urc() const { return m_urc; }

    // Prompt flags of the last block shown; read by Send/Execute.
    std::atomic<int> m_bUsernamePrompt{0};
    std::atomic<int> m_bPasswordPrompt{0};

    // Members copied from the start record, valid until the next start.
    void* m_pTextEdit = nullptr;
    void* m_pHexEdit = nullptr;
    ReceiveSink* m_pTerminalDlg = nullptr;
    CChannel* m_pChannel = nullptr;
    ReceiveControl* m_pMainDlg = nullptr;

    // Least time from the start of one pass to the start of the next while
    // bytes keep coming.
    static constexpr int kBurstGapMs = 4;
    // While the channel is taken: how long one wait for the lock (or, when
    // the pause is set without it, for the pause to end) lasts before the
    // stop flag is tested again.
    static constexpr int kBusyWaitMs = 10;

private:
    void ThreadMain();
    void ReceiveLoop(std::unique_ptr<ReceiveThreadParams> params);
    // One pass over the channel; the caller holds the exchange lock.
    void Pass();
    // After a pass: tells the sink, once, that the port is gone, when nothing
    // it delivered is left unread.
    void ReportLostPort();
    using Clock = std::chrono::steady_clock;
    // A wake-up, a stop or the end of the thread is pending (under m_mutex).
    bool Woken() const;
    // Sleeps until bytes arrive or the loop is woken (or the thread ends).
    void WaitForArrival();
    // Sleeps until the loop is woken (or the thread ends); arrivals do not end it.
    void WaitForWakeUp();
    // Sleeps until `until` or until woken (arrivals do not end it).
    void WaitUntil(Clock::time_point until);
    // Makes the arrivals and wake-ups so far count as seen by the next pass.
    void TakeWakeUps();
    // Forgets what the last block left open (a URC's start, a PIN command):
    // whoever took the channel meanwhile may have read its continuation.
    void ResetCarry();
    // The pause flag or the hold count is set.
    bool ChannelTaken() const;
    // The stop flag or the end of the thread.
    bool StopRequested();
    // Takes g_csATExchange; false (not taken) when a stop came meanwhile.
    bool TakeExchangeLock();

    CCriticalSection& m_exchangeLock;
    std::shared_ptr<UrcStream> m_urc = std::make_shared<UrcStream>();
    ident::PinMasker m_masker; // what the last block left open of a command with a secret field

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::unique_ptr<ReceiveThreadParams> m_pending; // start request not yet taken
    bool m_running = false;                         // a loop runs
    bool m_quit = false;
    bool m_wake = false;    // WakeUp (a stop, a Release, a pass asked for)
    bool m_arrived = false; // BytesArrived since the last pass began

    bool m_bLostReported = false; // this loop told the sink of the loss
    std::atomic<int> m_holdCount{0};
    std::atomic<std::uint64_t> m_passes{0};
    std::thread m_thread;
};
