/*
 * Opens and sets up a serial port, then leaves the transfers to the worker of CTtyDevice. The
 * constructor goes step by step and returns at the first failure with m_bInited still 0 and the
 * error text stored. The worker gets its bytes to send through NextTx, and the rates that GetRates
 * returns come from the shared block.
 */
#include "Pellam/Serial/Serial.h"

#include "platform/Tty.h"

#include <termios.h>

#include <cerrno>

namespace {

const TtyBackEnd kSerialBackEnd = {
    .threadName = "quva-serial",
    .modemLines = true,
    .rates = true,
    .speedGetFailed = "Can not GetCommState -4",
    .speedSetFailed = "Can not SetCommState -5",
    .formatGetFailed = "Can not GetCommState -8",
    .formatSetFailed = "Can not SetCommState -9",
    .flowGetFailed = "Can not GetCommState -12",
    .flowSetFailed = "Can not SetCommState -13",
};

} // namespace

CSerial::CSerial(const char* port, int bufferSize) : CTtyDevice(kSerialBackEnd) {
    m_nType = DEVTYPE_SERIAL;
    if (!AttachContext(m_pContext)) return;
    SerialWorkerContext& ctx = *m_pContext;
    ctx.sleepFlag = 8;
    ctx.waitTime = 1;

    const std::string path = tty::DevicePath(port ? port : "");
    ctx.port = tty::Open(path, true);
    if (ctx.port < 0) {
        // Saved first, because the calls that store the error text may change errno.
        int e = errno;
        SetLastError("Cannot open the serial port");
        SetLastReason(tty::OpenFailureReason(e, path));
        return;
    }
    // Linux reports no driver maxima for the queues, so both sizes come from
    // the configuration; they bound the largest single write.
    if (bufferSize <= 0) {
        SetLastError("Cannot set port buffers - dwError[0x%08X]", static_cast<unsigned>(EINVAL));
        return;
    }
    // The check above keeps a negative size from turning into a huge unsigned one.
    ctx.inputQueueSize = static_cast<uint32_t>(bufferSize);
    ctx.outputQueueSize = static_cast<uint32_t>(bufferSize);

    // The settings read here are not used; the call only shows that the descriptor answers as a
    // terminal.
    termios probe{};
    if (tcgetattr(ctx.port, &probe) != 0) {
        SetLastError("GetCommState LowLevelError - dwError[0x%08X]", static_cast<unsigned>(errno));
        return;
    }
    if (tty::MakeRaw(ctx.port) != 0) {
        SetLastError("SetCommState LowLevelError - dwError[0x%08X]", static_cast<unsigned>(errno));
        return;
    }
    tty::Modem().setBits(ctx.port, tty::kDtr); // a port without modem lines simply has none

    // The worker already runs while speed, format and flow are set, so a failure below leaves it
    // running until the destructor stops it.
    if (!StartWorker()) return;
    if (SetSpeed("115200") != 0) {
        SetLastError("Can not set speed - dwError[0x%08X]", static_cast<unsigned>(errno));
        return;
    }
    if (SetFormat("N81") != 0) {
        SetLastError("Can not set format - dwError[0x%08X]", static_cast<unsigned>(errno));
        return;
    }
    if (SetFlow("H") != 0) {
        SetLastError("Can not set flow - dwError[0x%08X]", static_cast<unsigned>(errno));
        return;
    }
    m_bInited = 1;
}

CSerial::~CSerial() {
    // Must happen here: the NextTx override and m_pContext are gone by the time the base
    // destructor runs.
    StopWorker();
}

int CSerial::GetRates(int* pTxRate, int* pRxRate) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    if (pTxRate != nullptr) *pTxRate = m_pBlock->m_nTxRate;
    if (pRxRate != nullptr) *pRxRate = m_pBlock->m_nRxRate;
    return 0;
}

// Writes go straight from the ring: the contiguous queued bytes, at most the
// output queue size.
const uint8_t* CSerial::NextTx(DeviceBlock& b, DeviceBlock::TxTransfer* t) {
    *t = b.BeginTx(static_cast<int>(m_pContext->outputQueueSize));
    // Points into the ring itself, and the read position has not moved, so the channel cannot
    // reuse these bytes yet. With 300 queued, 100 of them before the ring's end, and a queue size
    // of 4096, count is 100; the other 200 come from position 0 later.
    return b.m_abTx + t->start;
}
