// CSerial: the device back-end of a serial port (termios).
//
// Opens the port exclusively in raw mode, raises DTR, and runs the common tty
// worker (TtyDevice.h) which each turn (under the device lock) collects the
// driver's error counters into the block's error word, reads what the port
// holds into the RX ring, writes queued TX bytes straight from the ring, and
// updates the byte rates; between turns it sleeps in poll() until the port or
// the channel needs it. The modem status is read when the lines are asked for.
#pragma once

#include "Pellam/TtyDevice.h"

#include <cstdint>

struct SerialWorkerContext : TtyWorkerContext {
    int32_t sleepFlag = 0; // kept from the port's record (always set); the turns are paced by poll()
    uint32_t inputQueueSize = 0;
    uint32_t outputQueueSize = 0; // also the largest single write
};

class CSerial : public CTtyDevice {
public:
    // port: a name under /dev ("ttyUSB0") or a path; bufferSize: upper bound
    // of the queue sizes (the configuration's SerialBufferSize). On failure
    // m_bInited stays 0 and LastError() says why (" - Cannot open
    // Communication Port", ...).
    CSerial(const char* port, int bufferSize);
    ~CSerial() override;

    // SetSpeed, SetFormat and SetFlow as CTtyDevice, failing with
    //   SetSpeed  -1 " - Can not GetCommState -4"   -2 " - Can not SetCommState -5"
    //   SetFormat -1 " - Can not GetCommState -8"   -2 " - Can not SetCommState -9"
    //   SetFlow   -1 " - Can not GetCommState -12"  -2 " - Can not SetCommState -13"
    // SetLines, ClearLines, GetLines and DrainTx as CTtyDevice.
    int GetRates(int* pTxRate, int* pRxRate) override;

    // The descriptor of the open port (-1 when not open). For tests.
    int PortFd() const { return m_pContext ? m_pContext->port : -1; }

private:
    const uint8_t* NextTx(DeviceBlock& b, DeviceBlock::TxTransfer* t) override;

    std::unique_ptr<SerialWorkerContext> m_pContext;
};
