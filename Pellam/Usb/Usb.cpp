#include "Usb/Usb.h"

#include "StrUtil.h"
#include "Thread.h"
#include "Tty.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr int32_t kErrLineIdle = 592;
constexpr int32_t kErrLineDrain = 474;
constexpr uint32_t kQueueSize = 0x8000;
constexpr size_t kMaxWriteLog = 4096;
} // namespace

CUsb::CUsb(const char* path, uint32_t settable) : m_dwSettable(settable) {
    m_nType = DEVTYPE_USB;
    m_pLock = &m_cs;
    try {
        m_pContext = std::make_unique<UsbWorkerContext>();
    } catch (const std::bad_alloc&) {
        SetLastError("HeapAlloc LowLevelError");
        return;
    }
    UsbWorkerContext& ctx = *m_pContext;
    ctx.block = m_pBlock.get();
    m_pBlock->m_pTxWake = &ctx.wake;

    ctx.port = tty::Open(path ? path : "", true);
    if (ctx.port < 0) {
        SetLastError("Cannot open USB Port");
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

    try {
        m_hThread = std::thread(&CUsb::ThreadProc, this);
        m_dwThreadId = m_hThread.get_id();
    } catch (const std::system_error&) {
        SetLastError("CreateThread LowLevelError");
        return;
    }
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
    if (m_pContext) {
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            m_pContext->stop = 1;
        }
        m_pContext->wake.Signal();
        if (m_hThread.joinable()) m_hThread.join();
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        if (m_pContext->port >= 0) tty::Close(m_pContext->port);
        m_pContext->port = -1;
    }
}

bool CUsb::IsInited() {
    return m_bInited != 0;
}

int CUsb::SetSpeed(const char* baud) {
    if (!(m_dwSettable & SP_BAUD)) {
        SetLastError("SP_BAUD not configurable");
        return -1;
    }
    long rate = str::ToLong(baud ? baud : "");
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        termios t{};
        if (tcgetattr(m_pContext->port, &t) != 0) {
            SetLastError("Can not GetCommState -1");
            return -1;
        }
        if (tty::SetSpeed(m_pContext->port, rate) != 0) {
            SetLastError("Can not SetCommState -2");
            return -2;
        }
        SetLines(static_cast<int>(m_pBlock->m_dwLines));
    }
    StoreSpeed(baud);
    return 0;
}

int CUsb::GetSpeed(char* buf, int size) {
    if (buf != nullptr && size > 0) str::CopyBounded(buf, static_cast<size_t>(size), m_szSpeed);
    return 0;
}

int CUsb::SetFormat(const char* fmt) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    termios t{};
    if (tcgetattr(m_pContext->port, &t) != 0) {
        SetLastError("Can not GetCommState -3");
        return -1;
    }
    if (tty::ApplyFormat(m_pContext->port, tty::ParseFormat(fmt)) != 0) {
        SetLastError("Can not SetCommState -4");
        return -2;
    }
    SetLines(static_cast<int>(m_pBlock->m_dwLines));
    return 0;
}

int CUsb::SetFlow(const char* flow) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    termios t{};
    if (tcgetattr(m_pContext->port, &t) != 0) {
        SetLastError("Can not GetCommState -5");
        return -1;
    }
    char letter = (flow != nullptr) ? flow[0] : '\0';
    if (letter != 'H' && letter != 'S') letter = 'N';
    if (tty::ApplyFlow(m_pContext->port, letter) != 0) {
        SetLastError("Can not SetCommState -6");
        return -2;
    }
    if (letter != 'H') tty::Modem().clearBits(m_pContext->port, tty::kRts);
    return 0;
}

int CUsb::ChangeLines(int mask, bool raise) {
    if (!(m_dwSettable & SP_HANDSHAKING)) return -1;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    uint32_t bits = static_cast<uint32_t>(mask) & (LINE_RTS | LINE_DTR);
    if (raise)
        m_pBlock->m_dwLines |= bits;
    else
        m_pBlock->m_dwLines &= ~bits;
    const tty::ModemOps& ops = tty::Modem();
    auto apply = raise ? ops.setBits : ops.clearBits;
    if ((bits & LINE_RTS) && apply(m_pContext->port, tty::kRts) != tty::kOk) return -2;
    if ((bits & LINE_DTR) && apply(m_pContext->port, tty::kDtr) != tty::kOk) return -3;
    return 0;
}

int CUsb::SetLines(int mask) {
    return ChangeLines(mask, true);
}
int CUsb::ClearLines(int mask) {
    return ChangeLines(mask, false);
}

int CUsb::GetLines(int* pWord) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    if (pWord != nullptr) *pWord = static_cast<int>(m_pBlock->m_dwLines);
    return 0;
}

int CUsb::DrainTx(int ms) {
    while (ms > 0) {
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            int out = tty::OutputCount(m_pContext->port);
            if (out < 0)
                m_pBlock->m_nErrorLine = kErrLineDrain;
            else if (out == 0 && ring::Used(m_pBlock->m_nTxWrite, m_pBlock->m_nTxRead) == 0)
                return 0;
        }
        plat::SleepMs(100);
        ms -= 100;
    }
    return -1;
}

std::vector<int> CUsb::WriteSizes() {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    return m_writeSizes;
}

void CUsb::ThreadProc() {
    plat::SetThreadName("quva-usb");
    UsbWorkerContext& ctx = *m_pContext;
    DeviceBlock& b = *ctx.block;
    std::vector<uint8_t> staging(kQueueSize);
    tty::Counters counters;
    // A port without modem lines or counters (a pseudo-terminal) does not
    // grow them: once the driver says so, stop asking every turn.
    int countersState = tty::Modem().getCounters(ctx.port, &counters);
    bool haveCounters = countersState == tty::kOk;
    bool askCounters = countersState != tty::kNotAvailable;
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        str::CopyBounded(b.m_szErrorFile, 250, "Pellam\\Usb");
    }

    for (;;) {
        bool dead = false;
        bool rxFull = false;
        bool txQueued = false;
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            if (ctx.stop) break;

            tty::Counters now;
            if (askCounters && tty::Modem().getCounters(ctx.port, &now) == tty::kOk) {
                uint32_t err = haveCounters ? tty::ErrorBits(counters, now) : 0;
                if (err != 0) {
                    b.m_dwError |= err;
                    b.m_nErrorLine = kErrLineIdle;
                }
                counters = now;
                haveCounters = true;
            }

            // Receive what the driver holds, up to the ring's end. A raw tty
            // read (VMIN = VTIME = 0) returns 0 when nothing is there; a port
            // that is gone fails (EIO) or reports POLLHUP to the pacing below.
            int room = ring::FreeToEnd(b.m_nRxWrite, b.m_nRxRead);
            if (room > 0) {
                ssize_t got = read(ctx.port, b.m_abRx + b.m_nRxWrite, static_cast<size_t>(room));
                if (got > 0) {
                    b.m_nRxWrite = ring::Advance(b.m_nRxWrite, static_cast<int>(got));
                    b.m_hRxEvent.Set();
                } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                    dead = true; // gone (EIO, ENXIO ...)
                }
            }
            rxFull = ring::Free(b.m_nRxWrite, b.m_nRxRead) == 0;

            // Send at most kMaxWrite bytes, as one block even when they wrap.
            int queued = ring::Used(b.m_nTxWrite, b.m_nTxRead);
            if (!dead && queued > 0) {
                int n = queued < kMaxWrite ? queued : kMaxWrite;
                uint32_t flushes = b.m_nTxFlushCount;
                int start = b.m_nTxRead;
                ring::CopyOut(b.m_abTx, start, staging.data(), n);
                ssize_t put = write(ctx.port, staging.data(), static_cast<size_t>(n));
                if (put > 0) {
                    if (m_writeSizes.size() < kMaxWriteLog) m_writeSizes.push_back(static_cast<int>(put));
                    if (flushes == b.m_nTxFlushCount && start == b.m_nTxRead) {
                        int used = ring::Used(b.m_nTxWrite, b.m_nTxRead);
                        int moved = static_cast<int>(put) < used ? static_cast<int>(put) : used;
                        b.m_nTxRead = ring::Advance(b.m_nTxRead, moved);
                    }
                } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    dead = true;
                }
            }
            txQueued = ring::Used(b.m_nTxWrite, b.m_nTxRead) > 0;
        }

        if (dead) {
            plat::PollOne(-1, 0, ctx.wake.Fd(), kDeadPortPaceMs);
        } else {
            short events = static_cast<short>((rxFull ? 0 : POLLIN) | (txQueued ? POLLOUT : 0));
            short rev = plat::PollOne(ctx.port, events, ctx.wake.Fd(), ctx.waitTime);
            if (rev & (POLLHUP | POLLERR | POLLNVAL)) plat::PollOne(-1, 0, ctx.wake.Fd(), kDeadPortPaceMs);
        }
        ctx.wake.Drain();
    }
}
