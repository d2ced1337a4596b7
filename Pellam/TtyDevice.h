// CTtyDevice: what the two tty back-ends, CSerial and CUsb, have in common.
//
// Both open a tty, run one worker that each turn (under the device lock)
// collects the driver's error counters into the block's error word, reads
// what the port holds into the RX ring and writes queued TX bytes, and both
// set speed, format, flow and the RTS/DTR outputs the same way. What differs
// is told by a TtyBackEnd table (texts, thread and file names, error-record
// lines, whether modem lines are mirrored and byte rates kept) and by the
// two hooks NextTx/TxWritten, which choose the bytes of each write.
//
// Bytes the channel queues are written at once by the writer's own call
// (TxQueued, under the lock) as far as the driver has room; only what is
// left wakes the worker. Between turns the worker sleeps in poll() on the
// port and on the context's eventfd (which TxQueued signals for bytes left
// queued and the destructor to stop it). An idle port is waited for without a time-out, so an idle
// connected tool costs no CPU; a bounded wait is used only while it must be:
// the RX ring is full (room appears when the channel reads, which wakes
// nobody), no eventfd could be made, or the byte rates still decay after
// traffic. Modem lines need no turns: GetLines asks the driver when the
// lines are read, and WatchLines has a thread of its own wait in the driver
// (TIOCMIWAIT) for an input line to change, so the lines are read when they
// can have changed and never on a timer. Once the port is gone (hang-up, or a read or write that
// failed for good) the worker leaves it alone and paces itself at
// kDeadPortPaceMs until it is stopped, so it never spins.
//
// A back-end allocates its own context with AttachContext, starts the worker
// with StartWorker, and calls StopWorker first thing in its destructor (the
// worker calls the hooks, so it must end before the back-end's part of the
// object goes away).
#pragma once

#include "Pellam/Device.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

// The part of a worker context that the common worker uses.
struct TtyWorkerContext {
    DeviceBlock* block = nullptr;
    int port = -1;        // open descriptor, -1 when not open
    int32_t waitTime = 1; // longest wait (ms) where an endless one could miss work
    uint8_t stop = 0;     // set under the lock by StopWorker
    plat::WakeFd wake;    // ends the worker's wait at once
    // Set by the worker only (under the lock): the port is gone for good,
    // and the system's word for why.
    bool dead = false;
    std::string deadReason;
};

// What tells one tty back-end from the other.
struct TtyBackEnd {
    const char* threadName; // "quva-serial"
    bool modemLines;        // report CTS, DSR, RI and DCD in the line word
    bool rates;             // keep the block's byte rates
    // Failure texts of the port-state read (-1) and write (-2) of each setter.
    const char* speedGetFailed;
    const char* speedSetFailed;
    const char* formatGetFailed;
    const char* formatSetFailed;
    const char* flowGetFailed;
    const char* flowSetFailed;
};

class CTtyDevice : public CDevice {
public:
    // Pace of the worker after the port has hung up or failed.
    static constexpr int kDeadPortPaceMs = 20;
    // Length of one of the eight byte-rate windows.
    static constexpr int kRateWindowMs = 125;

    bool IsInited() override;
    // Leading decimal number of the text (a speed of 0 or below is refused).
    // 0 done; -1 the port state could not be read; -2 it was refused.
    // Re-applies the line word's outputs.
    int SetSpeed(const char* baud) override;
    int GetSpeed(char* buf, int size) override;
    // Results as SetSpeed; re-applies the line word's outputs too.
    int SetFormat(const char* fmt) override;
    // Results as SetSpeed. Every letter but "H" leaves RTS low until SetLines
    // raises it.
    int SetFlow(const char* flow) override;
    // RTS first, then DTR. 0 done; -2 RTS refused by the driver (DTR not
    // attempted); -3 DTR refused. The line word changes in any case. A port
    // without modem lines (a pseudo-terminal) refuses.
    int SetLines(int mask) override;
    int ClearLines(int mask) override;
    // The line word, with the input lines read from the driver now (a
    // back-end without modemLines keeps them 0). -1 when the port has no
    // modem lines at all (a pseudo-terminal): nothing it could report would
    // be true.
    int GetLines(int* pWord) override;
    // 0 when the driver's output queue and the TX ring emptied within ms; -1 otherwise.
    int DrainTx(int ms) override;
    // The driver's output queue dropped (tcflush): the bytes it held that
    // will not go (its count before the drop less its count after: what is
    // on its way to the line already still goes); -1 when it refuses (a
    // port that is gone); -2 when it cannot count them (a pseudo-terminal,
    // whose reader's unread bytes go with the drop).
    int DropOutput() override;
    // A thread ("quva-lines") waits in the driver for CTS, DSR, DCD or RI to
    // change and tells `changed`. False for a back-end that does not report
    // input lines and for a port without modem lines (a pseudo-terminal),
    // where nothing is ever started. A driver that cannot wait for changes
    // is found at the first wait: changed(false).
    bool WatchLines(std::function<void(bool)> changed) override;
    // Writes the queued bytes to the port at once, as far as the driver has
    // room (the caller holds the lock); the rest, or a write that failed,
    // wakes the worker.
    void TxQueued() override;

    // Turns the worker has made since it started (benchmarks and tests: an
    // idle worker makes none).
    uint64_t WorkerTurns() const { return m_nWorkerTurns.load(); }

protected:
    explicit CTtyDevice(const TtyBackEnd& backEnd);
    ~CTtyDevice() override = default;

    // Allocates the back-end's context into `owner` and ties it to the block.
    // False (with "HeapAlloc LowLevelError") when memory ran out.
    template <class Ctx> bool AttachContext(std::unique_ptr<Ctx>& owner) {
        try {
            owner = std::make_unique<Ctx>();
        } catch (const std::bad_alloc&) {
            SetLastError("HeapAlloc LowLevelError");
            return false;
        }
        m_pTty = owner.get();
        m_pTty->block = m_pBlock.get();
        m_pBlock->m_pTxWake = &m_pTty->wake;
        return true;
    }
    // Starts the worker. False (with "CreateThread LowLevelError") on failure.
    bool StartWorker();
    // Sets the stop flag, wakes and joins the worker, and closes the port.
    void StopWorker();

    // Worker hooks, called under the lock. NextTx fills *t with the next
    // bytes to write (count 0: nothing to send) and returns where they are;
    // the worker then writes them and completes *t. TxWritten is told the
    // size of each write the port took.
    virtual const uint8_t* NextTx(DeviceBlock& b, DeviceBlock::TxTransfer* t) = 0;
    virtual void TxWritten(int /*n*/) {}

    std::recursive_mutex* m_pLock = nullptr;
    std::thread m_hThread;

private:
    void ThreadProc();
    void LineWatchProc();
    // Ends the line watch's thread (if any) and forgets its function.
    void StopLineWatch();
    int ChangeLines(int mask, bool raise);
    // The one place where the worker decides that the port is gone for good;
    // called once, under the lock, with the system's reason ("hang-up" or the
    // error text of the failed read or write).
    void PortDead(DeviceBlock& b, const std::string& reason);
    // Under the lock: one write of the next queued bytes (NextTx). Returns
    // the bytes that left the ring; a write the port refused for good puts
    // its errno into *err (a full driver queue is no failure: 0 bytes).
    int SendOnce(DeviceBlock& b, int* err);

    const TtyBackEnd& m_backEnd;
    TtyWorkerContext* m_pTty = nullptr; // owned by the back-end
    std::atomic<uint64_t> m_nWorkerTurns{0};
    // Bytes TxQueued sent since the worker's last turn (under the lock).
    uint32_t m_nTxSentNow = 0;

    // The line watch: its thread, stop and end marks, and whom it tells
    // (called under m_lineMutex, so that a stop waits for a call under way).
    std::thread m_lineThread;
    std::mutex m_lineMutex;
    std::function<void(bool)> m_fnLinesChanged;
    std::atomic<bool> m_bLineStop{false};
    std::atomic<bool> m_bLineDone{false};
};
