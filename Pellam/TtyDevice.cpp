#include "Pellam/TtyDevice.h"

#include "platform/StrUtil.h"
#include "platform/Thread.h"
#include "platform/Tick.h"
#include "platform/Tty.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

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

CTtyDevice::CTtyDevice(const TtyBackEnd& backEnd) : m_backEnd(backEnd) {
    m_pLock = &m_cs;
}

bool CTtyDevice::StartWorker() {
    try {
        m_hThread = std::thread(&CTtyDevice::ThreadProc, this);
    } catch (const std::system_error&) {
        SetLastError("CreateThread LowLevelError");
        return false;
    }
    return true;
}

void CTtyDevice::StopWorker() {
    if (m_pTty == nullptr) return;
    StopLineWatch(); // it waits on the port, which closes below
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        m_pTty->stop = 1;
    }
    m_pTty->wake.Signal();
    if (m_hThread.joinable()) m_hThread.join();
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    if (m_pTty->port >= 0) tty::Close(m_pTty->port);
    m_pTty->port = -1;
}

bool CTtyDevice::IsInited() {
    return m_bInited != 0;
}

int CTtyDevice::SetSpeed(const char* baud) {
    long rate = str::ToLong(baud ? baud : "");
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        termios t{};
        if (tcgetattr(m_pTty->port, &t) != 0) {
            int e = errno;
            SetLastError("%s", m_backEnd.speedGetFailed);
            SetLastReason(tty::ErrorText(e));
            errno = e;
            return -1;
        }
        // tty::SetSpeed refuses 0 and below: on a tty speed 0 would hang up the line.
        if (tty::SetSpeed(m_pTty->port, rate) != 0) {
            int e = errno;
            SetLastError("%s", m_backEnd.speedSetFailed);
            // The engineer chose the speed: name it rather than the driver call.
            SetLastReason(str::Format("The port refuses the speed \"%s\": %s", baud ? baud : "",
                                      tty::ErrorText(e).c_str()));
            errno = e;
            return -2;
        }
        SetLines(static_cast<int>(m_pBlock->m_dwLines));
    }
    StoreSpeed(baud);
    return 0;
}

int CTtyDevice::GetSpeed(char* buf, int size) {
    if (buf != nullptr && size > 0) str::CopyBounded(buf, static_cast<size_t>(size), m_szSpeed);
    return 0;
}

int CTtyDevice::SetFormat(const char* fmt) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    termios t{};
    if (tcgetattr(m_pTty->port, &t) != 0) {
        SetLastError("%s", m_backEnd.formatGetFailed);
        return -1;
    }
    if (tty::ApplyFormat(m_pTty->port, tty::ParseFormat(fmt)) != 0) {
        int e = errno;
        SetLastError("%s", m_backEnd.formatSetFailed);
        errno = e;
        return -2;
    }
    SetLines(static_cast<int>(m_pBlock->m_dwLines));
    return 0;
}

int CTtyDevice::SetFlow(const char* flow) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    termios t{};
    if (tcgetattr(m_pTty->port, &t) != 0) {
        SetLastError("%s", m_backEnd.flowGetFailed);
        return -1;
    }
    char letter = (flow != nullptr) ? flow[0] : '\0';
    if (tty::ApplyFlow(m_pTty->port, letter) != 0) {
        int e = errno;
        SetLastError("%s", m_backEnd.flowSetFailed);
        errno = e;
        return -2;
    }
    // With hardware handshake the driver drives RTS; every other choice
    // leaves RTS low until SetLines raises it.
    if (letter != 'H') tty::Modem().clearBits(m_pTty->port, tty::kRts);
    return 0;
}

int CTtyDevice::ChangeLines(int mask, bool raise) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    uint32_t bits = static_cast<uint32_t>(mask) & (LINE_RTS | LINE_DTR);
    if (raise)
        m_pBlock->m_dwLines |= bits;
    else
        m_pBlock->m_dwLines &= ~bits;
    const tty::ModemOps& ops = tty::Modem();
    auto apply = raise ? ops.setBits : ops.clearBits;
    if ((bits & LINE_RTS) && apply(m_pTty->port, tty::kRts) != tty::kOk) return -2;
    if ((bits & LINE_DTR) && apply(m_pTty->port, tty::kDtr) != tty::kOk) return -3;
    return 0;
}

int CTtyDevice::SetLines(int mask) {
    return ChangeLines(mask, true);
}
int CTtyDevice::ClearLines(int mask) {
    return ChangeLines(mask, false);
}

int CTtyDevice::GetLines(int* pWord) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    // Read on demand rather than mirrored by the worker every turn: the
    // worker then needs no turns while the port is idle.
    int bits = 0;
    int r = tty::Modem().getBits(m_pTty->port, &bits);
    if (r == tty::kNotAvailable) return -1;
    if (r == tty::kOk && m_backEnd.modemLines)
        m_pBlock->m_dwLines = InputLinesFromModem(m_pBlock->m_dwLines, bits);
    // A failed read leaves the input bits as they were.
    if (pWord != nullptr) *pWord = static_cast<int>(m_pBlock->m_dwLines);
    return 0;
}

bool CTtyDevice::WatchLines(std::function<void(bool)> changed) {
    StopLineWatch();
    if (!changed || !m_backEnd.modemLines || m_pTty == nullptr || m_pTty->port < 0) return false;
    {
        // A port on which the lines cannot even be read has none to watch.
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        int bits = 0;
        if (tty::Modem().getBits(m_pTty->port, &bits) == tty::kNotAvailable) return false;
    }
    {
        std::lock_guard<std::mutex> g(m_lineMutex);
        m_fnLinesChanged = std::move(changed);
    }
    m_bLineStop = false;
    m_bLineDone = false;
    try {
        m_lineThread = std::thread(&CTtyDevice::LineWatchProc, this);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> g(m_lineMutex);
        m_fnLinesChanged = nullptr;
        return false;
    }
    return true;
}

void CTtyDevice::StopLineWatch() {
    if (m_lineThread.joinable()) {
        m_bLineStop = true;
        plat::JoinInterrupting(m_lineThread, [this] { return m_bLineDone.load(); });
    }
    std::lock_guard<std::mutex> g(m_lineMutex);
    m_fnLinesChanged = nullptr;
}

void CTtyDevice::LineWatchProc() {
    plat::SetThreadName("quva-lines");
    const int port = m_pTty->port; // stays open until this thread has ended
    const int inputs = tty::kCts | tty::kDsr | tty::kDcd | tty::kRi;
    bool watching = true;
    while (!m_bLineStop.load()) {
        const auto wait = tty::Modem().waitChange;
        const int r = wait != nullptr ? wait(port, inputs) : tty::kNotAvailable;
        const int err = errno;
        if (m_bLineStop.load()) break;
        if (r == tty::kFailed && err == EINTR) continue;
        watching = r == tty::kOk;
        std::lock_guard<std::mutex> g(m_lineMutex);
        if (m_fnLinesChanged) m_fnLinesChanged(watching);
        if (!watching) break; // the driver cannot tell, or the port is gone
    }
    m_bLineDone = true;
}

int CTtyDevice::DrainTx(int ms) {
    while (ms > 0) {
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            // A query that fails (-1) is asked again after the pause.
            const int out = tty::OutputCount(m_pTty->port);
            if (out == 0 && ring::Used(m_pBlock->m_nTxWrite, m_pBlock->m_nTxRead) == 0) return 0;
        }
        plat::SleepMs(100);
        ms -= 100;
    }
    return -1;
}

int CTtyDevice::DropOutput() {
    // Under the lock: the worker writes only inside its turn, so nothing is
    // on its way from the ring into the driver meanwhile.
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    if (m_pTty == nullptr || m_pTty->port < 0) return 0;
    const int before = tty::OutputCount(m_pTty->port);
    if (tty::DropOutput(m_pTty->port) != 0) return -1;
    const int after = tty::OutputCount(m_pTty->port);
    if (before < 0 || tty::IsPseudoTerminal(m_pTty->port)) return -2;
    const int stillGoing = after > 0 ? std::min(after, before) : 0;
    return before - stillGoing;
}

int CTtyDevice::SendOnce(DeviceBlock& b, int* err) {
    DeviceBlock::TxTransfer t;
    const uint8_t* bytes = NextTx(b, &t);
    if (t.count <= 0) return 0;
    const ssize_t put = write(m_pTty->port, bytes, static_cast<size_t>(t.count));
    if (put > 0) {
        TxWritten(static_cast<int>(put));
        return b.CompleteTx(t, static_cast<int>(put));
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) *err = errno;
    return 0;
}

void CTtyDevice::TxQueued() {
    // The port is non-blocking: the write takes what the driver has room
    // for now and never waits. A command typed on an idle port leaves in
    // the writer's own call, without a hand-over to the worker and back
    // (each costs a thread wake-up on the way to the module). What the
    // driver had no room for, or a write that failed, is the worker's, as
    // before: it waits for room, and it alone decides that the port is gone.
    if (m_pTty == nullptr) {
        CDevice::TxQueued();
        return;
    }
    DeviceBlock& b = *m_pBlock;
    TtyWorkerContext& ctx = *m_pTty;
    if (!ctx.stop && !ctx.dead && ctx.port >= 0 && !b.m_bLost) {
        int err = 0;
        m_nTxSentNow += static_cast<uint32_t>(SendOnce(b, &err));
        if (err == 0 && ring::Used(b.m_nTxWrite, b.m_nTxRead) == 0) return;
    }
    ctx.wake.Signal();
}

void CTtyDevice::PortDead(DeviceBlock& b, const std::string& reason) {
    // Whoever reads the channel learns that the port is gone; the bytes read
    // before stay readable.
    b.MarkLost(reason.c_str());
    m_pTty->dead = true;
    m_pTty->deadReason = reason;
}

void CTtyDevice::ThreadProc() {
    plat::SetThreadName(m_backEnd.threadName);
    TtyWorkerContext& ctx = *m_pTty;
    DeviceBlock& b = *ctx.block;

    struct Window {
        uint32_t rxCount = 0, txCount = 0, rxRate = 0, txRate = 0;
    } windows[8];
    int window = 0;
    uint64_t windowMs = 0;
    uint64_t last = plat::TickCount64();
    tty::Counters counters;
    // A port without counters (a pseudo-terminal) does not grow them: once
    // the driver says so, stop asking every turn.
    int countersState = tty::Modem().getCounters(ctx.port, &counters);
    bool haveCounters = countersState == tty::kOk;
    bool askCounters = countersState != tty::kNotAvailable;
    const char* hungUp = nullptr; // the last wait saw the port hang up: why

    for (;;) {
        bool rxFull = false;
        bool txQueued = false;
        bool decaying = false; // some byte rate is not 0 yet
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            if (ctx.stop) break;
            m_nWorkerTurns.fetch_add(1, std::memory_order_relaxed);
            std::string deadReason; // set when this turn finds the port gone

            tty::Counters now;
            if (!ctx.dead && askCounters && tty::Modem().getCounters(ctx.port, &now) == tty::kOk) {
                uint32_t err = haveCounters ? tty::ErrorBits(counters, now) : 0;
                b.m_dwError |= err;
                counters = now;
                haveCounters = true;
            }

            // Receive what the driver holds, up to the ring's end. A raw tty
            // read (VMIN = VTIME = 0) returns 0 when nothing is there, and
            // also after a hang-up, which the wait below then reports.
            int room = ctx.dead ? 0 : ring::FreeToEnd(b.m_nRxWrite, b.m_nRxRead);
            if (room > 0) {
                ssize_t got = read(ctx.port, b.m_abRx + b.m_nRxWrite, static_cast<size_t>(room));
                if (got > 0) {
                    b.m_nRxWrite = ring::Advance(b.m_nRxWrite, static_cast<int>(got));
                    windows[window].rxCount += static_cast<uint32_t>(got);
                    b.RxArrived();
                } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                    // Gone (EIO, ENXIO ...). A read fails with EIO once the
                    // other end hung up: name it the way the wait would have.
                    const int err = errno;
                    deadReason = err == EIO && (plat::PollOne(ctx.port, POLLIN, -1, 0) & POLLHUP)
                                     ? "hang-up"
                                     : tty::ErrorText(err);
                }
            }
            rxFull = ring::Free(b.m_nRxWrite, b.m_nRxRead) == 0;

            // Send: synchronously within the turn, so no TX byte is ever in
            // flight outside the lock and a FlushTx cannot race a transfer.
            // What the channel's writers sent at once since the last turn
            // counts in this window.
            windows[window].txCount += m_nTxSentNow;
            m_nTxSentNow = 0;
            if (!ctx.dead && deadReason.empty()) {
                int err = 0;
                windows[window].txCount += static_cast<uint32_t>(SendOnce(b, &err));
                if (err != 0) deadReason = tty::ErrorText(err);
                txQueued = ring::Used(b.m_nTxWrite, b.m_nTxRead) > 0;
            }
            if (deadReason.empty() && hungUp != nullptr) deadReason = hungUp;
            if (!ctx.dead && !deadReason.empty()) PortDead(b, deadReason);

            // Rates: eight windows of a little over kRateWindowMs each.
            uint64_t now64 = plat::TickCount64();
            windowMs += now64 - last;
            last = now64;
            if (m_backEnd.rates) {
                if (windowMs > kRateWindowMs) {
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
                for (const Window& x : windows)
                    decaying |= x.rxCount != 0 || x.txCount != 0 || x.rxRate != 0 || x.txRate != 0;
            }
        }

        // Wait outside the lock. A live port wakes us as soon as it has bytes
        // (or room for queued ones), the eventfd when bytes were queued or a
        // stop is asked for. A dead port would report POLLHUP at once for
        // ever, so it is not polled at all but paced.
        if (ctx.dead) {
            plat::PollOne(-1, 0, ctx.wake.Fd(), kDeadPortPaceMs);
        } else {
            int timeout = -1; // idle: only the port or the eventfd ends the wait
            if (rxFull || ctx.wake.Fd() < 0)
                timeout = ctx.waitTime;
            else if (decaying)
                timeout = kRateWindowMs + 1;
            short events = static_cast<short>((rxFull ? 0 : POLLIN) | (txQueued ? POLLOUT : 0));
            short rev = plat::PollOne(ctx.port, events, ctx.wake.Fd(), timeout);
            hungUp = (rev & POLLNVAL)              ? "invalid descriptor"
                     : (rev & (POLLHUP | POLLERR)) ? "hang-up"
                                                   : nullptr;
        }
        ctx.wake.Drain();
    }
}
