#include "Pellam/Spi/Spi.h"

#include "platform/StrUtil.h"
#include "platform/Thread.h"
#include "platform/Tick.h"

#include <cstring>
#include <system_error>
#include <vector>

namespace {

// MPSSE commands.
constexpr uint8_t kSetLowByte = 0x80;  // value, directions of ADBUS0-7
constexpr uint8_t kReadLowByte = 0x81; // answers one byte
constexpr uint8_t kSetHighByte = 0x82; // value, directions of ACBUS0-7
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kBadCommand = 0xAB; // not a command: the chip answers 0xFA and the byte
constexpr uint8_t kBadCommandAnswer = 0xFA;
constexpr uint8_t kClockBytesInOut = 0x35; // MSB first, out and in on the falling edge

// Pins.
constexpr uint8_t kReadyPin = 0x10;       // ADBUS4, from the module
constexpr uint8_t kSelectPin = 0x20;      // ADBUS5, to the module
constexpr uint8_t kLowDirections = 0x2B;  // ADBUS0, 1, 3 and 5 outputs
constexpr uint8_t kHighDirections = 0x03; // ACBUS0 and 1 outputs

// The engine's set-up: low byte 0x02 with ADBUS0, 1 and 3 outputs, high byte
// all inputs, loopback off, the 60 MHz clock undivided, divisor 1: SPI at
// 60 MHz / ((1 + 1) * 2) = 15 MHz.
constexpr uint8_t kSetUpBytes[11] = {0x80, 0x02, 0x0B, 0x82, 0x00, 0x00, 0x85, 0x8A, 0x86, 0x01, 0x00};

// Host frame flags of byte 3 of the frame.
constexpr uint8_t kFlagRtsOff = 0x40;
constexpr uint8_t kFlagDtrOff = 0x80;

std::mutex g_timingMutex;
SpiTiming g_timing;

} // namespace

SpiTiming CIMCSpi::Timing() {
    std::lock_guard<std::mutex> g(g_timingMutex);
    return g_timing;
}

void CIMCSpi::SetTiming(const SpiTiming* timing) {
    std::lock_guard<std::mutex> g(g_timingMutex);
    g_timing = timing != nullptr ? *timing : SpiTiming{};
}

CIMCSpi::CIMCSpi(const char* description, const char* key) {
    m_nType = DEVTYPE_SPI;
    m_pLock = &m_cs;
    m_timing = Timing();
    try {
        m_pCtx = std::make_unique<SpiWorkerContext>();
    } catch (const std::bad_alloc&) {
        SetLastError("HeapAlloc LowLevelError");
        return;
    }
    SpiWorkerContext& ctx = *m_pCtx;
    ctx.block = m_pBlock.get();
    ctx.idleSleep = static_cast<int32_t>(m_timing.idleSleepMs);
    m_pBlock->m_dwLinesSent = 0;
    // RTS and DTR on: the first frame goes out as soon as the module is
    // ready, since the line word differs from the one sent (none yet).
    m_pBlock->m_dwLines = LINE_RTS | LINE_DTR;
    m_pBlock->m_pTxWake = &ctx.wake;

    const std::string desc = description != nullptr ? description : "";
    std::string reason;
    int st = OpenBridge(desc, key != nullptr ? key : "", &reason);
    if (st != bridge::kOk) {
        SetLastError("FT_OpenEx failed opening %s (ftStatus: %d)", desc.c_str(), st);
        SetLastReason(reason);
        return;
    }
    if (!SetUp()) return;

    try {
        m_hThread = std::thread(&CIMCSpi::ThreadProc, this);
    } catch (const std::system_error&) {
        SetLastError("CreateThread LowLevelError");
        return;
    }
    m_bInited = 1;
}

CIMCSpi::~CIMCSpi() {
    if (m_pCtx == nullptr) return;
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        m_pCtx->stop = 1;
    }
    m_pCtx->wake.Signal();
    if (m_hThread.joinable()) m_hThread.join();
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    m_pBlock->m_pTxWake = nullptr;
    if (m_pCtx->handle != nullptr) {
        int st = m_pCtx->handle->SetBitMode(0x00, bridge::kBitModeReset);
        if (st != bridge::kOk) SetLastError("FT_SetBitMode(FT_BITMODE_RESET) failed 1 (ftStatus: %d)", st);
        // Closed whatever the reset gave: a handle left open would keep the
        // bridge busy until the program ends.
        m_pCtx->handle->Close();
        m_pCtx->handle.reset();
    }
}

int CIMCSpi::OpenBridge(const std::string& description, const std::string& key, std::string* reason) {
    bridge::Driver& driver = bridge::CurrentDriver();
    std::string chosen = key;
    if (chosen.empty()) {
        // Without the entry from the list, only a description that names one
        // entry is taken: two boards of one model have equal descriptions.
        std::vector<bridge::Entry> entries;
        int st = driver.List(&entries);
        if (st != bridge::kOk) return st;
        int matches = 0;
        for (const bridge::Entry& e : entries) {
            if (e.description != description) continue;
            ++matches;
            chosen = e.key;
        }
        if (matches != 1) {
            if (matches > 1 && reason != nullptr)
                *reason = str::Format("%d bridges are described as \"%s\": choose one by its number", matches,
                                      description.c_str());
            return bridge::kDeviceNotFound;
        }
    }
    return driver.Open(chosen, &m_pCtx->handle, reason);
}

int CIMCSpi::WriteCommand(const uint8_t* bytes, uint32_t n) {
    bridge::Handle* h = m_pCtx->handle.get();
    if (h == nullptr) return bridge::kInvalidHandle;
    uint32_t written = 0;
    int st = h->Write(bytes, n, &written);
    if (st != bridge::kOk) return st;
    return written == n ? bridge::kOk : bridge::kIoError;
}

int CIMCSpi::DropQueued(uint32_t count) {
    std::vector<uint8_t> junk(count);
    uint32_t got = 0;
    return m_pCtx->handle->Read(junk.data(), count, &got);
}

void CIMCSpi::ResetAndClose() {
    bridge::Handle* h = m_pCtx->handle.get();
    if (h == nullptr) return;
    h->SetBitMode(0x00, bridge::kBitModeReset);
    h->Close();
    m_pCtx->handle.reset(); // counts as not open from now on
}

bool CIMCSpi::SetUp() {
    bridge::Handle& h = *m_pCtx->handle;

    // Reset, and drop whatever the chip still held from an earlier user.
    int reset = h.ResetDevice();
    uint32_t queued = 0;
    int query = h.GetQueueStatus(&queued);
    if (reset == bridge::kOk && query == bridge::kOk && queued > 0) DropQueued(queued);

    int status = reset | query;
    status |= h.SetUsbParameters(0x4000, 0x4000);
    status |= h.SetChars(0, 0, 0, 0);
    status |= h.SetTimeouts(0, 5000);
    status |= h.SetLatencyTimer(1);
    status |= h.SetFlowControlOff();
    status |= h.SetBitMode(0x00, bridge::kBitModeReset);
    status |= h.SetBitMode(0x00, bridge::kBitModeMpsse);
    if (status != bridge::kOk) {
        SetLastError("Error initializing the MPSSE (ftStatus: %d)", status);
        return false;
    }

    // Loopback on: the engine must answer nothing to it.
    plat::SleepMs(50);
    status = WriteCommand(&kLoopbackOn, 1);
    queued = 0;
    status |= h.GetQueueStatus(&queued);
    if (status != bridge::kOk || queued > 0) {
        SetLastError("Error initializing the MPSSE (ftStatus: %d)", status);
        ResetAndClose();
        return false;
    }

    // An invalid command: the engine must answer 0xFA and the command.
    status = WriteCommand(&kBadCommand, 1);
    queued = 0;
    const uint32_t start = plat::TickCount();
    while (status == bridge::kOk) {
        status = h.GetQueueStatus(&queued);
        if (status != bridge::kOk || queued > 0) break;
        if (static_cast<uint32_t>(plat::TickCount() - start) >= m_timing.badCommandAnswerMs) {
            SetLastError("Error timeout responding - consider changing SPI channel");
            ResetAndClose();
            return false;
        }
        plat::SleepMs(m_timing.pollPauseMs);
    }
    std::vector<uint8_t> answer(queued);
    uint32_t got = 0;
    if (status == bridge::kOk && queued > 0) status = h.Read(answer.data(), queued, &got);
    const bool answered = status == bridge::kOk && ((got >= 1 && answer[0] == kBadCommandAnswer) ||
                                                    (got >= 2 && answer[1] == kBadCommand));
    if (!answered) {
        SetLastError("Error testing bad command - (ftStatus: %d)", status);
        ResetAndClose();
        return false;
    }

    status = WriteCommand(&kLoopbackOff, 1);
    queued = 0;
    status |= h.GetQueueStatus(&queued);
    if (status != bridge::kOk || queued > 0) {
        SetLastError("Error configuring the MPSSE (ftStatus: %d)", status);
        ResetAndClose();
        return false;
    }

    uint32_t written = 0;
    status = h.Write(kSetUpBytes, sizeof kSetUpBytes, &written);
    if (status != bridge::kOk || written != sizeof kSetUpBytes) {
        SetLastError("Setup failed (ftStatus: %d, BytesExchanged: %d)", status, static_cast<int>(written));
        return false;
    }

    // An older chip refuses the undivided clock with an answer.
    plat::SleepMs(2);
    queued = 0;
    status = h.GetQueueStatus(&queued);
    if (status != bridge::kOk || queued > 0) {
        SetLastError("Error configuring the MPSSE (ftStatus: %d)", status);
        ResetAndClose();
        return false;
    }
    SetSelectLine(false);
    return true;
}

// ---------------------------------------------------------------- pins

int CIMCSpi::SetSelectLine(bool on) {
    SpiWorkerContext& ctx = *m_pCtx;
    ctx.lowPins =
        on ? static_cast<uint8_t>(ctx.lowPins | kSelectPin) : static_cast<uint8_t>(ctx.lowPins & ~kSelectPin);
    const uint8_t cmd[3] = {kSetLowByte, ctx.lowPins, kLowDirections};
    return Note(WriteCommand(cmd, 3)) == bridge::kOk ? 0 : -1;
}

int CIMCSpi::ReadReadyLine(int* ready) {
    // A failed read says "not ready": the worker must not act on a value
    // the bridge never gave.
    if (ready != nullptr) *ready = 0;
    bridge::Handle* h = m_pCtx->handle.get();
    if (h == nullptr) return -1;
    if (Note(WriteCommand(&kReadLowByte, 1)) != bridge::kOk) return -1;
    uint32_t queued = 0;
    const uint32_t start = plat::TickCount();
    for (;;) {
        if (Note(h->GetQueueStatus(&queued)) != bridge::kOk) return -2;
        if (queued > 0) break;
        // A chip that stopped answering (for instance one still waiting for
        // the rest of a frame) must not keep the worker here for ever.
        if (static_cast<uint32_t>(plat::TickCount() - start) >= m_timing.readyAnswerMs) return -5;
        plat::SleepMs(m_timing.pollPauseMs);
    }
    uint8_t pins = 0;
    uint32_t got = 0;
    if (Note(h->Read(&pins, 1, &got)) != bridge::kOk) return -3;
    if (got != 1) return -4;
    if (ready != nullptr) *ready = (pins & kReadyPin) ? 1 : 0;
    return 0;
}

int CIMCSpi::SetAcbusPin(int index, bool on) {
    if (index != 0 && index != 1) return -1;
    SpiWorkerContext& ctx = *m_pCtx;
    const uint8_t bit = index == 0 ? 0x01 : 0x02;
    ctx.highPins = on ? static_cast<uint8_t>(ctx.highPins | bit) : static_cast<uint8_t>(ctx.highPins & ~bit);
    const uint8_t cmd[3] = {kSetHighByte, ctx.highPins, kHighDirections};
    return Note(WriteCommand(cmd, 3)) == bridge::kOk ? 0 : -2;
}

int CIMCSpi::Note(int status) {
    if (status != bridge::kOk && m_pCtx->failure == bridge::kOk) m_pCtx->failure = status;
    return status;
}

// ---------------------------------------------------------------- operations

bool CIMCSpi::IsInited() {
    return m_bInited != 0;
}

int CIMCSpi::SetSpeed(const char*) {
    return 0;
}
int CIMCSpi::SetFormat(const char*) {
    return 0;
}
int CIMCSpi::SetFlow(const char*) {
    return 0;
}

int CIMCSpi::GetSpeed(char* buf, int size) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
}

int CIMCSpi::SetLines(int mask) {
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        m_pBlock->m_dwLines |= static_cast<uint32_t>(mask) & (LINE_RTS | LINE_DTR);
    }
    if (m_pCtx != nullptr) m_pCtx->wake.Signal(); // the change goes out with the next frame
    return 0;
}

int CIMCSpi::ClearLines(int mask) {
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        m_pBlock->m_dwLines &= ~(static_cast<uint32_t>(mask) & (LINE_RTS | LINE_DTR));
    }
    if (m_pCtx != nullptr) m_pCtx->wake.Signal();
    return 0;
}

int CIMCSpi::GetLines(int* pWord) {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    if (pWord != nullptr) *pWord = static_cast<int>(m_pBlock->m_dwLines);
    return 0;
}

SpiCounters CIMCSpi::Counters() {
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    return m_pCtx != nullptr ? m_pCtx->counters : SpiCounters{};
}

// ---------------------------------------------------------------- worker

void CIMCSpi::Resync() {
    bridge::Handle* h = m_pCtx->handle.get();
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        ++m_pCtx->counters.resyncs;
    }
    // Leaving the engine's mode and entering it again ends any command the
    // chip had half taken (a frame whose write failed midway would take
    // the next commands as its data); then the set-up as at the start.
    Note(h->SetBitMode(0x00, bridge::kBitModeReset));
    Note(h->SetBitMode(0x00, bridge::kBitModeMpsse));
    Note(h->Purge(bridge::kPurgeRx | bridge::kPurgeTx));
    Note(WriteCommand(kSetUpBytes, sizeof kSetUpBytes));
    SetSelectLine(false);
    m_pCtx->nextToggle = 0; // the heartbeat sets ACBUS again at once
}

void CIMCSpi::Heartbeat() {
    SpiWorkerContext& ctx = *m_pCtx;
    const uint32_t now = plat::TickCount();
    if (ctx.nextToggle != 0 && static_cast<int32_t>(now - ctx.nextToggle) <= 0) return;
    ctx.nextToggle = now + m_timing.heartbeatMs;
    if (ctx.nextToggle == 0) ctx.nextToggle = 1;
    SetAcbusPin(0, ctx.toggleState != 0);
    ctx.toggleState = static_cast<uint8_t>(1 - ctx.toggleState);
}

void CIMCSpi::ThreadProc() {
    plat::SetThreadName("quva-spi");
    SpiWorkerContext& ctx = *m_pCtx;
    DeviceBlock& b = *m_pBlock;
    bridge::Handle& h = *ctx.handle;

    std::vector<uint8_t> host(kSpiHostFrameBytes, 0);
    SpiReplyReader reply;
    int state = SPI_IDLE;
    DeviceBlock::TxTransfer tx;
    uint32_t sent = 0;
    uint32_t lastProgress = 0;
    // Turns with a failed bridge call since the link last worked: a frame's
    // bytes moved, or the ready line was read (whether a frame was due or
    // not). One failure now and then (a busy USB bus) never adds up to a
    // lost port.
    int failuresInRow = 0;
    bool linkWorked = false; // this turn
    bool lost = false;

    // A frame that cannot go on: the engine is set up again (it may hold a
    // half-taken command), the select line is low, and the TX bytes of the
    // frame stay queued for a later frame.
    auto abandon = [&] {
        Resync();
        state = SPI_IDLE;
    };
    // After a bridge write or read of the frame in transit (`status`, and
    // `moved` bytes of it): false when the call failed, which gives the
    // frame up. One that moved nothing for the stall limit gives it up too;
    // otherwise the worker polls again after a pause. The caller counts
    // the bytes.
    auto transferred = [&](int status, uint32_t moved, unsigned& pause) {
        if (Note(status) != bridge::kOk) {
            abandon();
            return false;
        }
        const uint32_t now = plat::TickCount();
        if (moved > 0) {
            linkWorked = true;
            lastProgress = now;
        } else if (static_cast<uint32_t>(now - lastProgress) >= m_timing.transferStallMs) {
            abandon();
            return false;
        } else {
            pause = m_timing.pollPauseMs;
        }
        return true;
    };

    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            if (ctx.stop) break;
            ++ctx.counters.turns;
            if (state > SPI_RECEIVE_FRAME || state < SPI_IDLE) state = SPI_IDLE;
        }
        unsigned pause = 0;
        ctx.failure = bridge::kOk;
        linkWorked = false;

        if (lost) {
            pause = m_timing.lostPaceMs;
        } else {
            // Never between the bytes of a frame: the chip would take the
            // pin command as frame data.
            if (state <= SPI_WAIT_READY) Heartbeat();

            switch (state) {
            case SPI_IDLE:
            case SPI_IDLE_WAIT: {
                bool room, due;
                {
                    std::lock_guard<std::recursive_mutex> g(*m_pLock);
                    // A frame is started only when a whole reply fits. Of
                    // the line word only RTS and DTR go out in a frame: a
                    // change of the module's lines (taken from a reply) is
                    // nothing to send.
                    room = ring::Free(b.m_nRxWrite, b.m_nRxRead) >= kSpiMaxPayload;
                    const uint32_t outputs = b.m_dwLines & (LINE_RTS | LINE_DTR);
                    due = room && (ring::Used(b.m_nTxWrite, b.m_nTxRead) > 0 || outputs != b.m_dwLinesSent);
                    if (due) b.m_dwLinesSent = outputs;
                }
                if (!room) {
                    // Room comes when the channel reads, which wakes nobody.
                    pause = static_cast<unsigned>(ctx.idleSleep);
                } else if (due) {
                    SetSelectLine(true);
                    state = SPI_WAIT_READY;
                } else {
                    int ready = 0;
                    int r = ReadReadyLine(&ready);
                    if (r == 0) linkWorked = true;
                    if (r == 0 && ready) {
                        SetSelectLine(true);
                        state = SPI_BUILD_FRAME;
                    } else {
                        state = SPI_IDLE_WAIT;
                        pause = static_cast<unsigned>(ctx.idleSleep);
                        // A read that failed or got no answer may leave the
                        // chip's answer queued, where it would open the next
                        // frame's reply.
                        if (r < 0) Resync();
                    }
                }
                break;
            }
            case SPI_WAIT_READY: {
                int ready = 0;
                int r = ReadReadyLine(&ready);
                // The chip answered: the link works, whatever the module's
                // line says (a busy module keeps it low for a while).
                if (r == 0) linkWorked = true;
                if (r == 0 && ready) {
                    state = SPI_BUILD_FRAME;
                } else {
                    pause = m_timing.pollPauseMs;
                    if (r < 0) {
                        Resync();
                        SetSelectLine(true); // the frame is still due
                    }
                }
                break;
            }
            case SPI_BUILD_FRAME: {
                uint32_t lines;
                int len;
                {
                    std::lock_guard<std::recursive_mutex> g(*m_pLock);
                    tx = b.BeginTx(kSpiMaxPayload, true);
                    len = tx.count;
                    if (len > 0) ring::CopyOut(b.m_abTx, tx.start, host.data() + 7, len);
                    lines = b.m_dwLines;
                }
                host[0] = kClockBytesInOut;
                host[1] = (kSpiFrameBytes - 1) & 0xFF;
                host[2] = ((kSpiFrameBytes - 1) >> 8) & 0xFF;
                host[3] = static_cast<uint8_t>(len & 0xFF);
                host[4] = static_cast<uint8_t>((len >> 8) & 0x0F);
                host[5] = 0x00;
                host[6] = static_cast<uint8_t>(((lines & LINE_RTS) ? 0 : kFlagRtsOff) |
                                               ((lines & LINE_DTR) ? 0 : kFlagDtrOff));
                std::memset(host.data() + 7 + len, 0, static_cast<size_t>(kSpiHostFrameBytes - 7 - len));
                sent = 0;
                lastProgress = plat::TickCount();
                state = SPI_SEND_FRAME;
                break;
            }
            case SPI_SEND_FRAME: {
                uint32_t w = 0;
                const int status = h.Write(host.data() + sent, kSpiHostFrameBytes - sent, &w);
                if (!transferred(status, w, pause)) break;
                sent += w;
                if (sent < static_cast<uint32_t>(kSpiHostFrameBytes)) break;
                {
                    std::lock_guard<std::recursive_mutex> g(*m_pLock);
                    b.CompleteTx(tx, tx.count);
                }
                reply.Begin();
                state = SPI_RECEIVE_FRAME;
                break;
            }
            case SPI_RECEIVE_FRAME: {
                uint32_t got = 0;
                const int status = h.Read(reply.Space(), reply.Missing(), &got);
                if (!transferred(status, got, pause)) break;
                if (!reply.Took(got)) break;
                SetSelectLine(false);
                const SpiReply r = reply.Unpack();
                state = SPI_IDLE;
                if (r.malformed) {
                    // More than a frame can carry after its header: dropped
                    // whole, lines and ring left as they are.
                    std::lock_guard<std::recursive_mutex> g(*m_pLock);
                    ++ctx.counters.droppedReplies;
                    pause = 1;
                    break;
                }
                {
                    std::lock_guard<std::recursive_mutex> g(*m_pLock);
                    b.m_dwLines = (b.m_dwLines & ~(LINE_CTS | LINE_DSR | LINE_DCD | LINE_RI)) | r.lines;
                    if (r.length > 0) {
                        // The frame started with room for a whole payload and
                        // only the channel takes bytes out meanwhile.
                        if (ring::Free(b.m_nRxWrite, b.m_nRxRead) >= r.length) {
                            b.m_nRxWrite = ring::CopyIn(b.m_abRx, b.m_nRxWrite, r.payload, r.length);
                            b.RxArrived();
                        } else {
                            ++ctx.counters.droppedReplies;
                        }
                    }
                    ++ctx.counters.frames;
                }
                Note(h.Purge(bridge::kPurgeRx | bridge::kPurgeTx));
                break;
            }
            default:
                state = SPI_IDLE;
                break;
            }

            if (ctx.failure == bridge::kOk && linkWorked) failuresInRow = 0;
            if (ctx.failure != bridge::kOk &&
                (ctx.failure == bridge::kDeviceNotFound || ++failuresInRow >= m_timing.failuresForLost)) {
                // Gone for good: the bridge was unplugged or its transfers
                // keep failing. The port is reported lost; the bridge is not
                // touched again until the channel is deleted.
                const std::string reason =
                    ctx.failure == bridge::kDeviceNotFound
                        ? std::string("the USB bridge is gone")
                        : str::Format("USB transfers to the bridge fail (ftStatus: %d)", ctx.failure);
                std::lock_guard<std::recursive_mutex> g(*m_pLock);
                b.MarkLost(reason.c_str());
                lost = true;
                pause = m_timing.lostPaceMs;
            }
        }

        if (pause > 0) {
            plat::PollOne(-1, 0, ctx.wake.Fd(), static_cast<int>(pause));
            ctx.wake.Drain();
        }
    }
}
