// CUsb: the device back-end of a module's USB modem port (/dev/ttyACM*,
// /dev/ttyUSB*), opened by its path as given.
//
// A variant of CSerial on the common tty worker (TtyDevice.h): the port comes
// up with DTR and RTS low and all flow control off, the modem status is not
// polled (the input lines read 0 on a port that has them), single writes are
// at most 0x8000 bytes through a staging buffer, and no byte rates are kept.
// The worker sleeps in poll() until the port or the channel needs it (5 ms at
// most while the RX ring is full).
#pragma once

#include "Pellam/TtyDevice.h"

#include <cstdint>
#include <vector>

struct UsbWorkerContext : TtyWorkerContext {
    UsbWorkerContext() { waitTime = 5; }
};

class CUsb : public CTtyDevice {
public:
    // Settable-parameter bits of the port (the ones the back-end consults).
    static constexpr uint32_t SP_BAUD = 0x02;
    static constexpr uint32_t SP_HANDSHAKING = 0x10;
    static constexpr int kMaxWrite = 0x8000;

    // path: the device path, used unchanged. `settable` stands for what the
    // driver lets change; Linux tty drivers allow both, tests may not.
    explicit CUsb(const char* path, uint32_t settable = SP_BAUD | SP_HANDSHAKING);
    ~CUsb() override;

    // As CTtyDevice, failing with
    //   SetSpeed  -1 " - Can not GetCommState -1"  -2 " - Can not SetCommState -2"
    //   SetFormat -1 " - Can not GetCommState -3"  -2 " - Can not SetCommState -4"
    //   SetFlow   -1 " - Can not GetCommState -5"  -2 " - Can not SetCommState -6"
    // and SetSpeed -1 " - SP_BAUD not configurable" when the baud rate is not
    // settable (the port is not touched then).
    int SetSpeed(const char* baud) override;
    // "H" hardware, "S" XON/XOFF, anything else ("C" included) none.
    int SetFlow(const char* flow) override;
    // -1 when handshaking is not settable; else as CTtyDevice (-2 RTS, -3 DTR).
    int SetLines(int mask) override;
    int ClearLines(int mask) override;

    // Sizes of the writes handed to the port so far (for tests).
    std::vector<int> WriteSizes();

private:
    const uint8_t* NextTx(DeviceBlock& b, DeviceBlock::TxTransfer* t) override;
    void TxWritten(int n) override;

    uint32_t m_dwSettable = 0;
    std::unique_ptr<UsbWorkerContext> m_pContext;
    std::vector<uint8_t> m_staging; // the worker's, allocated on its first write
    std::vector<int> m_writeSizes;  // guarded by the lock
};
