// CDisk: a device on a file instead of a port.
//
// Replay (mode 0): the file's bytes arrive in the RX ring as if the module
// had sent them, as fast as the channel reads them, from the moment the
// channel on it is configured (DeviceBlock::m_bChannelReady). Record (mode 1): every
// byte the channel writes is stored in the file (truncated at open), with
// nothing added. The worker turns every 10 ms; it never sets the RX event,
// so channel waits find replayed bytes by their short polls. All six line
// bits read as on; RTS/DTR requests have no effect.
#pragma once

#include "Pellam/Device.h"
#include "platform/Event.h"

#include <cstdint>
#include <cstdio>
#include <thread>

struct DiskWorkerContext {
    DeviceBlock* block = nullptr;
    int32_t mode = 0; // 0 replay, 1 record
    std::FILE* file = nullptr;
    uint8_t inited = 0;  // returned by IsInited
    int32_t period = 10; // ms between turns
    uint8_t stop = 0;    // set under the lock by the destructor
    plat::WakeFd wake;
};

class CDisk : public CDevice {
public:
    // path, mode: the configuration's FileName and FileMode. On failure
    // m_bInited stays 0 with " - Bad file mode", " - Can not open
    // DllFileName", " - HeapAlloc LowLevelError" or " - CreateThread LowLevelError".
    CDisk(const char* path, int mode);
    // Stops the worker and closes whatever was opened, inited or not.
    ~CDisk() override;

    // The worker context's inited flag (false when construction failed early).
    bool IsInited() override;
    int SetSpeed(const char*) override { return 0; }
    int GetSpeed(char*, int) override { return -1; }
    int SetFormat(const char*) override { return 0; }
    int SetFlow(const char*) override { return 0; }
    // Only the four input bits (mask & 0x3C) can change.
    int SetLines(int mask) override;
    int ClearLines(int mask) override;
    int GetLines(int* pWord) override;
    int DrainTx(int) override { return 0; }
    bool IsConnected() override { return true; }
    int OrLineWord(int bits) override;
    int AndNotLineWord(int bits) override;
    int GetLineWord(int* pWord) override;

private:
    void ThreadProc();

    std::recursive_mutex* m_pLock = nullptr;
    std::unique_ptr<DiskWorkerContext> m_pContext;
    std::thread m_hThread;
};
