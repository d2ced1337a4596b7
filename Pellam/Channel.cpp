/*
 * Carries an AT byte stream between callers and the device the configuration selects. Bytes to
 * send are copied into the TX ring and the device is told of them; received bytes are counted and
 * searched in place in the RX ring until a read copies them out. The ring positions and the loss
 * flag live in the device's block and are read or moved under the device lock. The waits alternate
 * a search with a short sleep outside that lock. Operations test usability before touching the
 * block, because the block and lock pointers stay null without a working device.
 */
#include "Pellam/Channel.h"
#include "Pellam/CmuxChnl.h"
#include "Pellam/Disk.h"
#include "Pellam/Serial/Serial.h"
#include "Pellam/Spi/Spi.h"
#include "Pellam/Usb/Usb.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"
#include "platform/Tick.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Unread bytes of the block without the channel's cap; caller holds the lock.
int Unread(const DeviceBlock& b) {
    return ring::Used(b.m_nRxWrite, b.m_nRxRead);
}
} // namespace

// Every early return leaves m_bOpened at 0, so IsOpen() answers false whichever step stopped the
// construction.
CChannel::CChannel(const CChannelConfig* config) {
    if (config == nullptr) return;
    m_nRxQueLimit = config->m_nChnlRxQueLimit;
    m_bServerMode = config->m_bChnlServerMode;
    m_nTimeoutModifier = config->m_nChnlTimeoutModifier;
    if (config->m_szChnlPort == "unknown") return;

    const char* port = config->m_szChnlPort.c_str();
    try {
        switch (config->m_nChnlType) {
        case CHNLTYPE_SERIAL:
            m_pDevice = std::make_unique<CSerial>(port, config->m_nSerialBufferSize);
            break;
        case CHNLTYPE_CMUX:
            m_pDevice = std::make_unique<CCmuxChnl>();
            break;
        case CHNLTYPE_USB:
            m_pDevice = std::make_unique<CUsb>(port);
            break;
        case CHNLTYPE_DISK:
            m_pDevice = std::make_unique<CDisk>(config->m_szDiskFile.c_str(), config->m_nDiskMode);
            break;
        case CHNLTYPE_SPI:
            m_pDevice = std::make_unique<CIMCSpi>(port, config->m_szChnlBridgeKey.c_str());
            break;
        default:
            return;
        }
    } catch (const std::bad_alloc&) {
        m_pDevice.reset();
        return;
    }
    // The device is kept even though it did not initialise, so that GetDeviceError() can still
    // return its text.
    if (m_pDevice->m_bInited == 0) return;
    // Borrowed pointers into the device: they are valid only as long as m_pDevice holds it.
    m_pBlock = m_pDevice->m_pBlock.get();
    m_pLock = m_pBlock->m_pLock;
    // Both setup calls return true on failure. Leaving here keeps the channel closed for IsOpen(),
    // while the other operations, which ask only Usable(), still work.
    if (SetLnTerminator(config->m_szATLNWriteTerminator.c_str(), config->m_szATLNReadTerminator.c_str()))
        return;
    if (Configure(config->m_szChnlSpeed.c_str(), config->m_szChnlFormat.c_str(),
                  config->m_szChnlFlow.c_str()))
        return;
    m_bOpened = 1;
}

CChannel::~CChannel() = default;

bool CChannel::IsOpen() {
    return m_pDevice != nullptr && m_bOpened == 1 && m_pDevice->m_bInited == 1;
}

int CChannel::UnreadLocked() const {
    return Unread(*m_pBlock);
}

void CChannel::ClearErrorLocked() {
    // The error bits are not reported to callers; the diagnostic report they
    // fed is not built, so clearing them is all that is left to do.
    if (m_pBlock->m_dwError != 0) m_pBlock->m_dwError = 0;
}

int CChannel::RxCount() {
    if (!Usable()) return -1;
    int n;
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        ClearErrorLocked();
        n = UnreadLocked();
    }
    // Only the reported number is capped: with a limit of 200 and 500 unread bytes the result is
    // 200, and all 500 stay in the ring.
    if (m_nRxQueLimit > 0 && n > m_nRxQueLimit) return m_nRxQueLimit;
    return n;
}

int CChannel::Read(char* buf, int len, bool /*bLog*/) {
#ifndef NDEBUG
    const std::thread::id reader = m_readingThread.load();
    // A default id means that no reading thread was set yet, so any thread may read until then.
    if (reader != std::thread::id() && reader != std::this_thread::get_id()) {
        std::fputs("CChannel::Read called by a thread that is not the port's reader\n", stderr);
        std::abort();
    }
#endif
    if (!Usable()) return -1;
    if (len <= 0 || buf == nullptr) return 0;
    // Going through RxCount applies the queue limit to reads too: with a limit of 200, 500 unread
    // bytes and a len of 1024, this call takes 200 and leaves 300.
    int n = RxCount();
    if (n <= 0) return 0;
    if (n > len) n = len;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    ClearErrorLocked();
    // Storing the position that CopyOut returns is what consumes the bytes.
    m_pBlock->m_nRxRead = ring::CopyOut(m_pBlock->m_abRx, m_pBlock->m_nRxRead, buf, n);
    return n;
}

void CChannel::WipeDone() {
    if (!Usable()) return;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    // The part not in use runs from the write position up to the read
    // position, across the ring's end.
    auto wipe = [](uint8_t* bytes, int write, int read) {
        // Example for a ring of 16 with write 12 and read 5: 7 bytes are in use and 9 are not, so
        // 4 are wiped at 12 to 15 and the other 5 at 0 to 4. With write 3 and read 10 the unused 7
        // do not reach the end, and the second wipe has length 0.
        const int unused = RING_SIZE - ring::Used(write, read);
        const int toEnd = RING_SIZE - write < unused ? RING_SIZE - write : unused;
        secret::Wipe(bytes + write, static_cast<size_t>(toEnd));
        secret::Wipe(bytes, static_cast<size_t>(unused - toEnd));
    };
    wipe(m_pBlock->m_abTx, m_pBlock->m_nTxWrite, m_pBlock->m_nTxRead);
    wipe(m_pBlock->m_abRx, m_pBlock->m_nRxWrite, m_pBlock->m_nRxRead);
}

int CChannel::TxFree() {
    if (!Usable()) return -1;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    return ring::Free(m_pBlock->m_nTxWrite, m_pBlock->m_nTxRead);
}

int CChannel::Write(const char* data, int len, bool /*bLog*/) {
    if (!Usable()) return -1;
    if (len < 0) return -2;
    int n;
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        // Bytes queued for a port that is gone would be reported as sent.
        if (m_pBlock->m_bLost) return -3;
        // Tested after the loss, so an empty write to a lost port still returns -3.
        if (len == 0 || data == nullptr) return 0;
        n = ring::Free(m_pBlock->m_nTxWrite, m_pBlock->m_nTxRead);
        if (n == 0) return 0;
        // A short count is normal: with 10 bytes free and 25 offered, 10 are queued and the caller
        // must offer the other 15 again.
        if (n > len) n = len;
        m_pBlock->m_nTxWrite = ring::CopyIn(m_pBlock->m_abTx, m_pBlock->m_nTxWrite, data, n);
        // Comes after the write position has moved, so a worker woken by it finds the new bytes.
        m_pDevice->TxQueued();
    }
    return n;
}

int CChannel::Write(std::string_view data, bool bLog) {
    // Cut before the cast, so that a size beyond the range of int cannot turn negative and be
    // refused with -2.
    size_t len = data.size() > static_cast<size_t>(RING_MASK) ? RING_MASK : data.size();
    return Write(data.data(), static_cast<int>(len), bLog);
}

bool CChannel::FlushRx() {
    if (!Usable()) return true;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    // Only the position moves; the bytes themselves stay in the array until they are overwritten
    // or WipeDone() clears them.
    m_pBlock->m_nRxRead = m_pBlock->m_nRxWrite;
    return false;
}

bool CChannel::FlushTx(int* dropped) {
    if (dropped != nullptr) *dropped = -1;
    if (!Usable()) return true;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    // Counted before the write position is pulled back, since the ring reads as empty afterwards.
    const int ring = ring::Used(m_pBlock->m_nTxWrite, m_pBlock->m_nTxRead);
    m_pBlock->m_nTxWrite = m_pBlock->m_nTxRead;
    ++m_pBlock->m_nTxFlushCount;
    // And what the worker already handed to the driver: a slow line (or a
    // module that reads slowly) would otherwise still get several KB.
    const int driver = m_pDevice->DropOutput();
    // With 30 bytes in the ring, a driver result of 100 gives 130, and -1 gives 30. A result of -2
    // means an unknown amount and gives -1, although the ring has been emptied all the same.
    if (dropped != nullptr) *dropped = driver == -2 ? -1 : ring + (driver > 0 ? driver : 0);
    return false;
}

int CChannel::Find(const char* text, bool /*bLog*/) {
    if (!Usable()) return -1;
    size_t len = text != nullptr ? std::strlen(text) : 0;
    if (len == 0) return -2;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    const DeviceBlock& b = *m_pBlock;
    // The raw count, not RxCount(): text beyond the queue limit is found too, so the offset can be
    // larger than what RxCount() reports.
    int unread = Unread(b);
    // Also keeps the next cast in range, as len is at most unread from here on.
    if (static_cast<size_t>(unread) < len) return -3;
    const uint8_t first = static_cast<uint8_t>(text[0]);
    const int last = unread - static_cast<int>(len); // last start that can still fit
    // For "OK" in the six unread bytes "\r\nOK\r\n", last is 4 and the match at k = 2 returns 2.
    // The masks let a match run across the ring's end.
    for (int k = 0; k <= last; ++k) {
        int s = (b.m_nRxRead + k) & RING_MASK;
        if (b.m_abRx[s] != first) continue;
        size_t i = 1;
        while (i < len && b.m_abRx[(s + static_cast<int>(i)) & RING_MASK] == static_cast<uint8_t>(text[i]))
            ++i;
        if (i == len) return k;
    }
    return -4;
}

void CChannel::WaitForMore(int unreadAtSearch) {
    // Search again only when bytes arrived since the last search; otherwise
    // wait for the worker's event (a poll of about 1 ms for back-ends that do
    // not set it), so that a wait with unrelated unread bytes does not spin.
    int ms = 1 + m_nTimeoutModifier;
    // The modifier stretches the pause only within 1 to 100 ms: a modifier of 500 gives 100, a
    // negative one gives 1.
    if (ms > 100) ms = 100;
    if (ms < 1) ms = 1;
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        // Clears a signal left by bytes already searched. The count check that follows catches
        // bytes that came since the search, so the reset cannot hide them.
        m_pBlock->m_hRxEvent.Reset();
        if (UnreadLocked() != unreadAtSearch) return;
    }
    // Waits with the lock released, otherwise the worker could not add the bytes waited for.
    m_pBlock->m_hRxEvent.Wait(static_cast<unsigned>(ms));
}

template <class Search> int CChannel::WaitLoop(unsigned int timeoutMs, Search search) {
    const uint32_t start = plat::TickCount();
    if (!Usable()) return -1;
    const uint32_t limit = timeoutMs + static_cast<uint32_t>(m_nTimeoutModifier);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // is 32 ms.
    while (static_cast<uint32_t>(plat::TickCount() - start) < limit) {
        int before;
        bool lost;
        {
            std::lock_guard<std::recursive_mutex> g(*m_pLock);
            // Taken before the search, so bytes that arrive while it runs make the count differ in
            // WaitForMore and are searched without a pause.
            before = UnreadLocked();
            lost = m_pBlock->m_bLost;
        }
        int r = search();
        if (r >= 0 || r == -1) return r;
        // Taken before the search: every byte the port delivered was searched.
        if (lost) return -1;
        WaitForMore(before);
    }
    return -2;
}

// Find's codes for "not there yet" all become -2, which keeps the loop going. An empty text
// therefore never matches and uses up the whole time limit, unless the port is lost.
int CChannel::WaitFor(const char* text, unsigned int timeoutMs) {
    return WaitLoop(timeoutMs, [&] {
        int r = Find(text);
        if (r >= 0) return r;
        return Usable() ? -2 : -1; // a multiplexer channel can stop being usable meanwhile
    });
}

// The order of the arguments decides, not the position in the stream: with "ERROR\r\nOK" unread,
// text1 "OK" and text2 "ERROR", the result is 7 and *pSecond is left alone.
int CChannel::WaitForEither(const char* text1, const char* text2, unsigned int timeoutMs, bool* pSecond) {
    return WaitLoop(timeoutMs, [&] {
        int r = Find(text1);
        if (r >= 0) return r;
        r = Find(text2);
        if (r >= 0 && pSecond != nullptr) *pSecond = true;
        return r >= 0 ? r : -2;
    });
}

int CChannel::WaitData(int ms) {
    if (!Usable()) return -1;
    if (ms == 1) {
        ms = 1 + m_nTimeoutModifier;
        if (ms > 100) ms = 100;
    }
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        // Reset before counting: a byte that arrives earlier is counted below, and one that
        // arrives later sets the event again, so no wake-up is lost.
        m_pBlock->m_hRxEvent.Reset();
    }
    int n = RxCount();
    if (n > 0) return n;
    // Asked only once nothing is unread, so that bytes received before the loss are still handed
    // out.
    if (IsLost()) return -1;
    if (ms < 0) ms = 0;
    switch (m_pBlock->m_hRxEvent.Wait(static_cast<unsigned>(ms))) {
    case plat::AutoResetEvent::WaitResult::Signalled:
        return RxCount();
    case plat::AutoResetEvent::WaitResult::TimedOut:
        return -1;
    default:
        return -2;
    }
}

void CChannel::SetRxNotify(std::function<void()> notify) {
    if (!Usable()) return;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    m_pBlock->m_fnRxNotify = std::move(notify);
}

int CChannel::WaitRx(int ms) {
    // The modifier is added first: WaitRx(500) with a modifier of 100 waits up to 600 ms.
    return WaitData(ms + m_nTimeoutModifier);
}

bool CChannel::IsLost(std::string* reason) {
    if (!Usable()) return false;
    std::lock_guard<std::recursive_mutex> g(*m_pLock);
    if (!m_pBlock->m_bLost) return false;
    // Copied under the lock, so the caller's string does not depend on the block afterwards.
    if (reason != nullptr) *reason = m_pBlock->m_szLostReason;
    return true;
}

bool CChannel::GetLine(uint32_t bit, int* pOn) {
    if (!Usable()) return true;
    int word = 0;
    if (m_pDevice->GetLines(&word) != 0) return true;
    if (pOn != nullptr) *pOn = (static_cast<uint32_t>(word) & bit) ? 1 : 0;
    return false;
}

bool CChannel::WatchLines(std::function<void(bool)> changed) {
    if (!Usable()) return false;
    return m_pDevice->WatchLines(std::move(changed));
}

bool CChannel::GetCts(int* pOn) {
    return GetLine(LINE_CTS, pOn);
}
bool CChannel::GetDsr(int* pOn) {
    return GetLine(LINE_DSR, pOn);
}
bool CChannel::GetDcd(int* pOn) {
    return GetLine(LINE_DCD, pOn);
}
bool CChannel::GetRi(int* pOn) {
    return GetLine(LINE_RI, pOn);
}
bool CChannel::GetDtr(int* pOn) {
    return GetLine(LINE_DTR, pOn);
}
bool CChannel::GetRts(int* pOn) {
    return GetLine(LINE_RTS, pOn);
}

bool CChannel::SetDtr(bool on) {
    if (!Usable() || m_bServerMode) return true;
    // Device calls return 0 for success, so the comparison turns that into this class's false for
    // done.
    return (on ? m_pDevice->SetLines(LINE_DTR) : m_pDevice->ClearLines(LINE_DTR)) != 0;
}

bool CChannel::SetRts(bool on) {
    if (!Usable() || m_bServerMode) return true;
    return (on ? m_pDevice->SetLines(LINE_RTS) : m_pDevice->ClearLines(LINE_RTS)) != 0;
}

int CChannel::GetSpeed(char* buf, int size) {
    if (!Usable()) return -1;
    return m_pDevice->GetSpeed(buf, size);
}

const char* CChannel::GetDeviceError() {
    // Tests only that a device exists, not Usable(), because the text matters most when
    // initialisation failed.
    return m_pDevice != nullptr ? m_pDevice->LastError() : "";
}

bool CChannel::Configure(const char* speed, const char* format, const char* flow) {
    if (!Usable()) return true;
    struct Step {
        const char* text;
        char* stored;
        int (CDevice::*apply)(const char*);
    };
    // Applied in this order. The first text the device refuses ends the call, so later steps, the
    // flushes and the ready flag are left out.
    const Step steps[] = {{speed, m_szSpeed, &CDevice::SetSpeed},
                          {format, m_szFormat, &CDevice::SetFormat},
                          {flow, m_szFlow, &CDevice::SetFlow}};
    for (const Step& s : steps) {
        // A null or empty text leaves the device's present setting as it is.
        if (s.text == nullptr || s.text[0] == '\0') continue;
        char candidate[32];
        str::CopyBounded(candidate, sizeof candidate, s.text);
        // The comparison uses at most 31 characters, while the device is handed the full text.
        if (std::strcmp(candidate, s.stored) == 0) continue;
        std::memcpy(s.stored, candidate, sizeof candidate);
        if ((m_pDevice.get()->*s.apply)(s.text) < 0) return true;
    }
    // Drops bytes received or queued under the former settings.
    FlushRx();
    FlushTx();
    {
        std::lock_guard<std::recursive_mutex> g(*m_pLock);
        m_pBlock->m_bChannelReady = true;
    }
    return false;
}

bool CChannel::SetLnTerminator(const char* write, const char* read) {
    if (!Usable()) return true;
    // Bounded copies: a longer text is cut to what the field holds.
    if (write != nullptr && write[0] != '\0' && std::strcmp(write, m_szWriteTerminator) != 0)
        str::CopyBounded(m_szWriteTerminator, sizeof m_szWriteTerminator, write);
    if (read != nullptr && read[0] != '\0' && std::strcmp(read, m_szReadTerminator) != 0)
        str::CopyBounded(m_szReadTerminator, sizeof m_szReadTerminator, read);
    return false;
}

bool CChannel::IsDeviceInited() {
    // This is the device's own answer, not m_bInited: a new CCmuxChnl is usable and yet reports
    // false here.
    return Usable() ? m_pDevice->IsInited() : false;
}
