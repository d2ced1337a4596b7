#include "Serial/Serial.h"

#include "StrUtil.h"
#include "Thread.h"
#include "Tick.h"
#include "Tty.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Where in the worker an error record was made (block's m_nErrorLine).
constexpr int32_t kErrLineIdle = 636;
constexpr int32_t kErrLineDrain = 485;

// Moves the four input bits of the line word from the tty's modem bits.
uint32_t InputLinesFromModem(uint32_t word, int bits) {
    word &= ~(LINE_CTS | LINE_DSR | LINE_RI | LINE_DCD);
    if (bits & tty::kCts) word |= LINE_CTS;
    if (bits & tty::kDsr) word |= LINE_DSR;
    if (bits & tty::kRi) word |= LINE_RI;
    if (bits & tty::kDcd) word |= LINE_DCD;
    return word;
}

} // namespace

CSerial::CSerial(const char* port, int bufferSize) {
    m_nType = DEVTYPE_SERIAL;
    m_pLock = &m_cs;
    try {
        m_pContext = std::make_unique<SerialWorkerContext>();
    } catch (const std::bad_alloc&) {
        SetLastError("HeapAlloc LowLevelError");
        return;
    }
    SerialWorkerContext& ctx = *m_pContext;
    ctx.block = m_pBlock.get();
    ctx.sleepFlag = 8;
    m_pBlock->m_pTxWake = &ctx.wake;

    ctx.port = tty::Open(tty::DevicePath(port ? port : ""), true);
    if (ctx.port < 0) {
        SetLastError("Cannot open Communication Port");
        return;
    }
    // Linux reports no driver maxima for the queues, so both sizes come from
    // the configuration; they bound the largest single write.
    if (bufferSize <= 0) {
        SetLastError("Cannot set port buffers - dwError[0x%08X]", static_cast<unsigned>(EINVAL));
        return;
    }
    ctx.inputQueueSize = static_cast<uint32_t>(bufferSize);
    ctx.outputQueueSize = static_cast<uint32_t>(bufferSize);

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

    try {
        m_hThread = std::thread(&CSerial::ThreadProc, this);
        m_dwThreadId = m_hThread.get_id();
    } catch (const std::system_error&) {
        SetLastError("CreateThread LowLevelError");
        return;
    }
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

bool CSerial::IsInited() {
    return m_bInited != 0;
}

int CSerial::SetSpeed(const char* baud) {
    long rate = str::ToLong(baud ? baud : "");
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        termios t{};
        if (tcgetattr(m_pContext->port, &t) != 0) {
            SetLastError("Can not GetCommState -4");
            return -1;
        }
        // tty::SetSpeed refuses 0 and below: on a tty speed 0 would hang up the line.
        if (tty::SetSpeed(m_pContext->port, rate) != 0) {
            int e = errno;
            SetLastError("Can not SetCommState -5");
            errno = e;
            return -2;
        }
        SetLines(static_cast<int>(m_pBlock->m_dwLines));
    }
    StoreSpeed(baud);
    return 0;
}

int CSerial::GetSpeed(char* buf, int size) {
    if (buf != nullptr && size > 0) str::CopyBounded(buf, static_cast<size_t>(size), m_szSpeed);
    return 0;
}

int CSerial::SetFormat(const char* fmt) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    termios t{};
    if (tcgetattr(m_pContext->port, &t) != 0) {
        SetLastError("Can not GetCommState -8");
        return -1;
    }
    if (tty::ApplyFormat(m_pContext->port, tty::ParseFormat(fmt)) != 0) {
        int e = errno;
        SetLastError("Can not SetCommState -9");
        errno = e;
        return -2;
    }
    SetLines(static_cast<int>(m_pBlock->m_dwLines));
    return 0;
}

int CSerial::SetFlow(const char* flow) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    termios t{};
    if (tcgetattr(m_pContext->port, &t) != 0) {
        SetLastError("Can not GetCommState -12");
        return -1;
    }
    char letter = (flow != nullptr) ? flow[0] : '\0';
    if (tty::ApplyFlow(m_pContext->port, letter) != 0) {
        int e = errno;
        SetLastError("Can not SetCommState -13");
        errno = e;
        return -2;
    }
    // With hardware handshake the driver drives RTS; every other choice
    // leaves RTS low until SetLines raises it.
    if (letter != 'H') tty::Modem().clearBits(m_pContext->port, tty::kRts);
    return 0;
}

int CSerial::ChangeLines(int mask, bool raise) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    uint32_t bits = static_cast<uint32_t>(mask) & (LINE_RTS | LINE_DTR);
    if (raise)
        m_pBlock->m_dwLines |= bits;
    else
        m_pBlock->m_dwLines &= ~bits;
    const tty::ModemOps& ops = tty::Modem();
    auto apply = raise ? ops.setBits : ops.clearBits;
    if (bits & LINE_RTS) {
        if (apply(m_pContext->port, tty::kRts) != tty::kOk) return -2;
    }
    if (bits & LINE_DTR) {
        if (apply(m_pContext->port, tty::kDtr) != tty::kOk) return -3;
    }
    return 0;
}

int CSerial::SetLines(int mask) {
    return ChangeLines(mask, true);
}
int CSerial::ClearLines(int mask) {
    return ChangeLines(mask, false);
}

int CSerial::GetLines(int* pWord) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    if (pWord != nullptr) *pWord = static_cast<int>(m_pBlock->m_dwLines);
    return 0;
}

int CSerial::DrainTx(int ms) {
    while (ms > 0) {
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            int out = tty::OutputCount(m_pContext->port);
            if (out < 0) {
                m_pBlock->m_nErrorLine = kErrLineDrain;
            } else if (out == 0 && ring::Used(m_pBlock->m_nTxWrite, m_pBlock->m_nTxRead) == 0) {
                return 0;
            }
        }
        plat::SleepMs(100);
        ms -= 100;
    }
    return -1;
}

int CSerial::GetRates(int* pTxRate, int* pRxRate) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    if (pTxRate != nullptr) *pTxRate = m_pBlock->m_nTxRate;
    if (pRxRate != nullptr) *pRxRate = m_pBlock->m_nRxRate;
    return 0;
}

void CSerial::ThreadProc() {
    plat::SetThreadName("quva-serial");
    SerialWorkerContext& ctx = *m_pContext;
    DeviceBlock& b = *ctx.block;

    struct Window {
        uint32_t rxCount = 0, txCount = 0, rxRate = 0, txRate = 0;
    } windows[8];
    int window = 0;
    uint64_t windowMs = 0;
    uint64_t last = plat::TickCount64();
    tty::Counters counters;
    // A port without modem lines or counters (a pseudo-terminal) does not
    // grow them: once the driver says so, stop asking every turn.
    int countersState = tty::Modem().getCounters(ctx.port, &counters);
    bool haveCounters = countersState == tty::kOk;
    bool askCounters = countersState != tty::kNotAvailable;
    bool askLines = true;
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        str::CopyBounded(b.m_szErrorFile, 250, "Pellam\\Serial");
    }

    for (;;) {
        bool dead = false;
        bool rxFull = false;
        bool txQueued = false;
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            if (ctx.stop) break;

            int bits = 0;
            if (askLines) {
                int r = tty::Modem().getBits(ctx.port, &bits);
                if (r == tty::kOk)
                    b.m_dwLines = InputLinesFromModem(b.m_dwLines, bits);
                else if (r == tty::kNotAvailable)
                    askLines = false;
            }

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
                    windows[window].rxCount += static_cast<uint32_t>(got);
                    b.m_hRxEvent.Set();
                } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                    dead = true; // gone (EIO, ENXIO ...)
                }
            }
            rxFull = ring::Free(b.m_nRxWrite, b.m_nRxRead) == 0;

            // Send: synchronously within the turn, so no TX byte is ever in
            // flight outside the lock and a FlushTx cannot race a transfer.
            if (!dead) {
                DeviceBlock::TxTransfer t = b.BeginTx(static_cast<int>(ctx.outputQueueSize));
                if (t.count > 0) {
                    ssize_t put = write(ctx.port, b.m_abTx + t.start, static_cast<size_t>(t.count));
                    if (put > 0) {
                        int moved = b.CompleteTx(t, static_cast<int>(put));
                        windows[window].txCount += static_cast<uint32_t>(moved);
                    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                        dead = true;
                    }
                }
                txQueued = ring::Used(b.m_nTxWrite, b.m_nTxRead) > 0;
            }

            // Rates: eight windows of a little over 125 ms each.
            uint64_t now64 = plat::TickCount64();
            windowMs += now64 - last;
            last = now64;
            if (windowMs > 125) {
                Window& w = windows[window];
                w.rxRate = static_cast<uint32_t>(w.rxCount * 1000ull / windowMs);
                w.txRate = static_cast<uint32_t>(w.txCount * 1000ull / windowMs);
                w.rxCount = w.txCount = 0;
                window = (window + 1) & 7;
                windowMs = 0;
                uint64_t rx = 0, tx = 0;
                for (const Window& x : windows) {
                    rx += x.rxRate;
                    tx += x.txRate;
                }
                b.m_nRxRate = static_cast<int32_t>(rx >> 3);
                b.m_nTxRate = static_cast<int32_t>(tx >> 3);
            }
        }

        // Pace the next turn outside the lock. A live port wakes us as soon as
        // it has bytes (or room for queued ones); a dead one would report
        // POLLHUP at once for ever, so it is not polled at all.
        if (dead) {
            plat::PollOne(-1, 0, ctx.wake.Fd(), kDeadPortPaceMs);
        } else {
            short events = static_cast<short>((rxFull ? 0 : POLLIN) | (txQueued ? POLLOUT : 0));
            short rev = plat::PollOne(ctx.port, events, ctx.wake.Fd(), 1);
            if (rev & (POLLHUP | POLLERR | POLLNVAL)) plat::PollOne(-1, 0, ctx.wake.Fd(), kDeadPortPaceMs);
        }
        ctx.wake.Drain();
    }
}
