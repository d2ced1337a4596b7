/*
 * Plays a file into the RX ring or records the TX ring into a file, depending on the mode. The
 * constructor opens the file and starts one worker, which does its file work under the device lock
 * and sleeps outside it. The line word is only a stored value here, changed by the line operations
 * under the same lock.
 */
#include "Pellam/Disk.h"

#include "platform/Thread.h"

CDisk::CDisk(const char* path, int mode) {
    m_nType = DEVTYPE_DISK;
    if (mode != 0 && mode != 1) {
        SetLastError("Bad file mode");
        // The context does not exist yet, so the destructor finds nothing to stop or close.
        return;
    }
    m_pLock = &m_cs;
    try {
        m_pContext = std::make_unique<DiskWorkerContext>();
    } catch (const std::bad_alloc&) {
        SetLastError("HeapAlloc LowLevelError");
        return;
    }
    DiskWorkerContext& ctx = *m_pContext;
    ctx.mode = mode;
    ctx.file = std::fopen(path ? path : "", mode == 0 ? "rb" : "wb");
    if (ctx.file == nullptr) {
        SetLastError("Can not open DllFileName");
        return;
    }
    ctx.block = m_pBlock.get();
    // 0x3F is all six LINE_* bits.
    m_pBlock->m_dwLines = 0x3F;
    m_pBlock->m_dwLinesSent = 0x3F;
    ctx.period = 10;
    ctx.inited = 1;
    try {
        m_hThread = std::thread(&CDisk::ThreadProc, this);
    } catch (const std::system_error&) {
        SetLastError("CreateThread LowLevelError");
        return;
    }
    m_bInited = 1;
}

// The worker uses the block and the file, so it must have ended before the file is closed here and
// the base class frees the block.
CDisk::~CDisk() {
    if (!m_pContext) return;
    {
        std::lock_guard<std::recursive_mutex> g(m_cs);
        m_pContext->stop = 1;
    }
    m_pContext->wake.Signal();
    // Joined without the lock: the worker needs it to see the stop flag, and holding it here would
    // block both threads for good.
    if (m_hThread.joinable()) m_hThread.join();
    // Close the file whatever the inited state: a construction that failed
    // after the open must not leave it open (a record file would stay locked
    // in an unflushed state).
    if (m_pContext->file != nullptr) std::fclose(m_pContext->file);
    m_pContext->file = nullptr;
}

bool CDisk::IsInited() {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    return m_pContext && m_pContext->inited != 0;
}

int CDisk::SetLines(int mask) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    // 0x3C is CTS, DSR, DCD and RI, so a mask of 0x03 (RTS and DTR) changes nothing.
    m_pBlock->m_dwLines |= static_cast<uint32_t>(mask) & 0x3C;
    return 0;
}

int CDisk::ClearLines(int mask) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    // From 0x3F, a mask of 0x07 clears only 0x04 and leaves 0x3B.
    m_pBlock->m_dwLines &= ~(static_cast<uint32_t>(mask) & 0x3C);
    return 0;
}

int CDisk::GetLines(int* pWord) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    if (pWord != nullptr) *pWord = static_cast<int>(m_pBlock->m_dwLines);
    return 0;
}

// The raw line-word operations take the lock too: the word is shared with
// whatever thread reads the lines.
int CDisk::OrLineWord(int bits) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    m_pBlock->m_dwLines |= static_cast<uint32_t>(bits);
    return 0;
}

int CDisk::AndNotLineWord(int bits) {
    std::lock_guard<std::recursive_mutex> g(m_cs);
    m_pBlock->m_dwLines &= ~static_cast<uint32_t>(bits);
    return 0;
}

int CDisk::GetLineWord(int* pWord) {
    return GetLines(pWord);
}

void CDisk::ThreadProc() {
    plat::SetThreadName("quva-disk");
    DiskWorkerContext& ctx = *m_pContext;
    DeviceBlock& b = *ctx.block;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> g(m_cs);
            if (ctx.stop) break;
            if (ctx.mode == 0 && b.m_bChannelReady) {
                // One fread needs one contiguous piece. With write at 0xFFFF0 and read at 0x10, 31
                // bytes are free but 16 are taken now; the other 15 follow at position 0 in the
                // next turn.
                int n = ring::FreeToEnd(b.m_nRxWrite, b.m_nRxRead);
                if (n > 0) {
                    size_t got = std::fread(b.m_abRx + b.m_nRxWrite, 1, static_cast<size_t>(n), ctx.file);
                    b.m_nRxWrite = ring::Advance(b.m_nRxWrite, static_cast<int>(got));
                    if (got > 0) b.RxArrived();
                }
            } else {
                DeviceBlock::TxTransfer t = b.BeginTx(-1);
                if (t.count > 0) {
                    size_t put = std::fwrite(b.m_abTx + t.start, 1, static_cast<size_t>(t.count), ctx.file);
                    // After a short fwrite the read position moves by what was written, and the
                    // rest stays queued for the next turn.
                    b.CompleteTx(t, static_cast<int>(put));
                    std::fflush(ctx.file);
                }
            }
        }
        // The constructor leaves the block's m_pTxWake unset, so queued bytes can wait a whole
        // period; the destructor's signal ends the sleep early.
        plat::PollOne(-1, 0, ctx.wake.Fd(), ctx.period);
        ctx.wake.Drain();
    }
}
