// CUsb: the device back-end of a module's USB modem port (/dev/ttyACM*,
// /dev/ttyUSB*), opened by its path as given.
//
// A variant of CSerial: the port comes up with DTR and RTS low and all flow
// control off, the modem status is not polled (the input lines read 0),
// single writes are at most 0x8000 bytes through a staging buffer, and no
// byte rates are kept. The worker waits in poll() up to 5 ms between turns.
#pragma once

#include "Device.h"
#include "Event.h"

#include <cstdint>
#include <thread>
#include <vector>

struct UsbWorkerContext {
    int port = -1;
    DeviceBlock* block = nullptr;
    int32_t waitTime = 5; // ms the worker waits for the port between turns
    uint8_t stop = 0;     // set under the lock by the destructor
    plat::WakeFd wake;
};

class CUsb : public CDevice {
public:
    // Settable-parameter bits of the port (the ones the back-end consults).
    static constexpr uint32_t SP_BAUD = 0x02;
    static constexpr uint32_t SP_HANDSHAKING = 0x10;
    static constexpr int kMaxWrite = 0x8000;
    static constexpr int kDeadPortPaceMs = 20;

    // path: the device path, used unchanged. `settable` stands for what the
    // driver lets change; Linux tty drivers allow both, tests may not.
    explicit CUsb(const char* path, uint32_t settable = SP_BAUD | SP_HANDSHAKING);
    ~CUsb() override;

    bool IsInited() override;
    // 0 done; -1 " - SP_BAUD not configurable" or " - Can not GetCommState -1";
    // -2 " - Can not SetCommState -2" (also for a speed of 0 or below).
    int SetSpeed(const char* baud) override;
    int GetSpeed(char* buf, int size) override;
    // 0 done; -1 " - Can not GetCommState -3"; -2 " - Can not SetCommState -4".
    int SetFormat(const char* fmt) override;
    // "H" hardware, "S" XON/XOFF, anything else ("C" included) none.
    // 0 done; -1 " - Can not GetCommState -5"; -2 " - Can not SetCommState -6".
    int SetFlow(const char* flow) override;
    // -1 when handshaking is not settable; else as CSerial (-2 RTS, -3 DTR).
    int SetLines(int mask) override;
    int ClearLines(int mask) override;
    int GetLines(int* pWord) override;
    int DrainTx(int ms) override;

    // Sizes of the writes handed to the port so far (for tests).
    std::vector<int> WriteSizes();

private:
    void ThreadProc();
    int ChangeLines(int mask, bool raise);

    uint32_t m_dwSettable = 0;
    std::thread m_hThread;
    std::recursive_mutex* m_pLock = nullptr;
    std::thread::id m_dwThreadId;
    std::unique_ptr<UsbWorkerContext> m_pContext;
    std::vector<int> m_writeSizes; // guarded by the lock
};
