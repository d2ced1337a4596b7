// The receive thread: the one thread that reads the module's port.
//
// While a module is connected (from the moment the connect opens the port
// until the channel goes) it reads whatever the module sends as soon as it
// arrives, through the port's reader (exchange/core/PortReader.h), which
// sorts every line once: the running request's lines go to the writer that
// waits for them, a watched call's words to the call, the rest is
// unsolicited. The loop shows and logs every byte in the order read (but
// the lines of a request that asked not to be shown), matches every byte
// against the URC watch slots, and only then lets the reader tell the
// writers and the call what it sorted: so what they print about a reply
// comes after the reply.
//
// The thread is created once with the main dialog and serves every
// connection. Between connections it waits for a start request
// (UWM_START_RECEIVE with a ReceiveThreadParams record); the loop then runs
// until the connection's stop flag is set.
//
// When it reads: the channel's worker tells the loop each time bytes arrive
// (CChannel::SetRxNotify), and the loop makes its pass at once. After a pass
// that read a burst (kBurstBytes or more) the next is at least kBurstGapMs
// later, so a flood is read in large blocks rather than one pass per
// arrival, while the small pieces of an answer are each read as they come. While nothing arrives the
// thread sleeps without a time-out: an idle connection costs no wake-ups.
//
// Nobody pauses or holds the loop, and it takes no lock that a writer
// holds while it waits: writers wait for the loop, never the other way
// round. It never waits for the GUI thread either: blocks and hits go to the
// terminal through ReceiveSink, which logs the blocks as they come and
// queues them for the views.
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
class PortReader;

// Thread message that starts the loop.
inline constexpr unsigned UWM_START_RECEIVE = 1125; // WM_USER + 101

// What the terminal offers the receive thread. Every call comes from the
// receive thread, and none may wait for the GUI thread.
class ReceiveSink {
public:
    virtual ~ReceiveSink() = default;
    // A block the module sent: logged at once, on this thread, and queued
    // for the Text view (and the Hex view when on). The block is handed
    // over, not borrowed; blocks are logged and shown in the order given.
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

// The flag of the main dialog that ends the loop. Written by other threads,
// read by the loop at the top of each pass.
struct ReceiveControl {
    std::atomic<int>& m_bStopReceive;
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

// CThreadEx1 is the receive thread: the one loop (above) that reads the
// module's port while a module is connected.
class CThreadEx1 {
public:
    // Starts the thread; it waits for a start request.
    CThreadEx1();
    // Ends the thread: a running loop is told to stop, woken and joined.
    ~CThreadEx1();
    CThreadEx1(const CThreadEx1&) = delete;
    CThreadEx1& operator=(const CThreadEx1&) = delete;

    // Posts a thread message. Only UWM_START_RECEIVE is known: it takes the
    // record over and starts the loop with it (a loop that still runs ends
    // first). Returns false for other messages and after Quit.
    bool PostThreadMessage(unsigned message, std::unique_ptr<ReceiveThreadParams> params);

    // Wakes the loop and has it make a pass now: a stop flag just set is
    // seen at once, and a pass that has something else to do (the DTR pulse
    // after a module restart) runs.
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

    // Ends the thread (as the destructor). Idempotent.
    void Quit();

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
    // Bytes of a pass from which the next waits kBurstGapMs: more than 4 ms
    // of a 460800 baud line bring, a few lines of an answer.
    static constexpr std::size_t kBurstBytes = 256;

private:
    void ThreadMain();
    void ReceiveLoop(std::unique_ptr<ReceiveThreadParams> params);
    // One pass over the channel; the bytes it read.
    std::size_t Pass(PortReader& reader);
    // After a pass: tells the sink, once, that the port is gone, when nothing
    // it delivered is left unread.
    void ReportLostPort();
    using Clock = std::chrono::steady_clock;
    // A wake-up, a stop or the end of the thread is pending (under m_mutex).
    bool Woken() const;
    // Sleeps until bytes arrive or the loop is woken (or the thread ends),
    // or until `until`.
    void WaitForArrival();
    void WaitForArrival(Clock::time_point until);
    // Sleeps until `until` or until woken (arrivals do not end it).
    void WaitUntil(Clock::time_point until);
    // Makes the arrivals and wake-ups so far count as seen by the next pass.
    void TakeWakeUps();
    // The stop flag or the end of the thread.
    bool StopRequested();

    // The URC watch slots' matching of every byte read, in the order read.
    UrcMatcher m_urc;
    // What the last block left open of a command with a secret field; only
    // the module's echo of a command line is masked.
    ident::PinMasker m_masker{ident::PinMasker::Scope::EchoOnly};

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::unique_ptr<ReceiveThreadParams> m_pending; // start request not yet taken
    bool m_running = false;                         // a loop runs
    bool m_quit = false;
    bool m_wake = false;    // WakeUp (a stop, a Release, a pass asked for)
    bool m_arrived = false; // BytesArrived since the last pass began

    bool m_bLostReported = false; // this loop told the sink of the loss
    std::atomic<std::uint64_t> m_passes{0};
    std::thread m_thread;
};
