#include "Pellam/Usb/Usb.h"

#include "platform/Tty.h"

#include <termios.h>

#include <cerrno>

namespace {

const TtyBackEnd kUsbBackEnd = {
    .threadName = "quva-usb",
    .modemLines = false, // the input lines stay 0
    .rates = false,      // no byte rates
    .speedGetFailed = "Can not GetCommState -1",
    .speedSetFailed = "Can not SetCommState -2",
    .formatGetFailed = "Can not GetCommState -3",
    .formatSetFailed = "Can not SetCommState -4",
    .flowGetFailed = "Can not GetCommState -5",
    .flowSetFailed = "Can not SetCommState -6",
};

constexpr size_t kMaxWriteLog = 4096;

} // namespace

CUsb::CUsb(const char* path, uint32_t settable) : CTtyDevice(kUsbBackEnd), m_dwSettable(settable) {
    m_nType = DEVTYPE_USB;
    if (!AttachContext(m_pContext)) return;
    UsbWorkerContext& ctx = *m_pContext;

    ctx.port = tty::Open(path ? path : "", true);
    if (ctx.port < 0) {
        int e = errno;
        SetLastError("Cannot open USB Port");
        SetLastReason(tty::OpenFailureReason(e, path ? path : ""));
        return;
    }
    termios probe{};
    if (tcgetattr(ctx.port, &probe) != 0) {
        SetLastError("GetCommState LowLevelError");
        return;
    }
    if (tty::MakeRaw(ctx.port) != 0 || tty::ApplyFlow(ctx.port, 'N') != 0) {
        SetLastError("SetCommState LowLevelError");
        return;
    }
    // The port comes up with both outputs low; Linux raised them on open.
    tty::Modem().clearBits(ctx.port, tty::kDtr | tty::kRts);

    if (!StartWorker()) return;
    if (SetSpeed("115200") != 0) {
        SetLastError("Can not set speed");
        return;
    }
    if (SetFormat("N81") != 0) {
        SetLastError("Can not set format");
        return;
    }
    m_bInited = 1;
}

CUsb::~CUsb() {
    StopWorker();
}

int CUsb::SetSpeed(const char* baud) {
    if (!(m_dwSettable & SP_BAUD)) {
        SetLastError("SP_BAUD not configurable");
        return -1;
    }
    return CTtyDevice::SetSpeed(baud);
}

int CUsb::SetFlow(const char* flow) {
    char letter = (flow != nullptr) ? flow[0] : '\0';
    return CTtyDevice::SetFlow(letter == 'H' || letter == 'S' ? flow : "N");
}

int CUsb::SetLines(int mask) {
    if (!(m_dwSettable & SP_HANDSHAKING)) return -1;
    return CTtyDevice::SetLines(mask);
}
int CUsb::ClearLines(int mask) {
    if (!(m_dwSettable & SP_HANDSHAKING)) return -1;
    return CTtyDevice::ClearLines(mask);
}

std::vector<int> CUsb::WriteSizes() {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    return m_writeSizes;
}

// At most kMaxWrite bytes, copied into the staging buffer so that they leave
// as one block even when they wrap around the ring's end.
const uint8_t* CUsb::NextTx(DeviceBlock& b, DeviceBlock::TxTransfer* t) {
    int queued = ring::Used(b.m_nTxWrite, b.m_nTxRead);
    t->start = b.m_nTxRead;
    t->count = queued < kMaxWrite ? queued : kMaxWrite;
    t->flushCount = b.m_nTxFlushCount;
    if (t->count <= 0) return nullptr;
    if (m_staging.empty()) m_staging.resize(kMaxWrite);
    ring::CopyOut(b.m_abTx, t->start, m_staging.data(), t->count);
    return m_staging.data();
}

void CUsb::TxWritten(int n) {
    if (m_writeSizes.size() < kMaxWriteLog) m_writeSizes.push_back(n);
}
