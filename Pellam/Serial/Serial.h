// CSerial: the device back-end of a serial port (termios).
//
// Opens the port exclusively in raw mode, raises DTR, and runs a worker that
// each turn (under the device lock) mirrors the modem status into the line
// word, collects the driver's error counters into the block's error word,
// reads what the port holds into the RX ring, writes queued TX bytes, and
// updates the byte rates; between turns it waits in poll() for the port, at
// most 1 ms, and never spins: after the port is gone it paces itself at
// kDeadPortPaceMs until it is stopped.
#pragma once

#include "Device.h"
#include "Event.h"

#include <cstdint>
#include <thread>

struct SerialWorkerContext {
    DeviceBlock* block = nullptr;
    int port = -1;         // open descriptor, -1 when not open
    int32_t sleepFlag = 0; // non-zero: pace the turns (always set)
    uint32_t inputQueueSize = 0;
    uint32_t outputQueueSize = 0; // also the largest single write
    uint8_t stop = 0;             // set under the lock by the destructor
    plat::WakeFd wake;            // ends the worker's wait at once
};

class CSerial : public CDevice {
public:
    // Pace of the worker after the port has hung up or failed.
    static constexpr int kDeadPortPaceMs = 20;

    // port: a name under /dev ("ttyUSB0") or a path; bufferSize: upper bound
    // of the queue sizes (the configuration's SerialBufferSize). On failure
    // m_bInited stays 0 and LastError() says why (" - Cannot open
    // Communication Port", ...).
    CSerial(const char* port, int bufferSize);
    ~CSerial() override;

    bool IsInited() override;
    // Leading decimal number of the text. 0 done; -1 " - Can not GetCommState -4";
    // -2 " - Can not SetCommState -5" (also for a speed of 0 or below).
    int SetSpeed(const char* baud) override;
    int GetSpeed(char* buf, int size) override;
    // 0 done; -1 " - Can not GetCommState -8"; -2 " - Can not SetCommState -9".
    int SetFormat(const char* fmt) override;
    // 0 done; -1 " - Can not GetCommState -12"; -2 " - Can not SetCommState -13".
    int SetFlow(const char* flow) override;
    // RTS first, then DTR. 0 done; -2 RTS refused by the driver (DTR not
    // attempted); -3 DTR refused. The line word changes in any case. A port
    // without modem lines (a pseudo-terminal) refuses.
    int SetLines(int mask) override;
    int ClearLines(int mask) override;
    int GetLines(int* pWord) override;
    // 0 when the driver's output queue emptied within ms; -1 otherwise.
    int DrainTx(int ms) override;
    int GetRates(int* pTxRate, int* pRxRate) override;

    // The descriptor of the open port (-1 when not open). For tests.
    int PortFd() const { return m_pContext ? m_pContext->port : -1; }

private:
    void ThreadProc();
    int ChangeLines(int mask, bool raise);

    std::recursive_mutex* m_pLock = nullptr;
    std::unique_ptr<SerialWorkerContext> m_pContext;
    std::thread::id m_dwThreadId;
    std::thread m_hThread;
};
