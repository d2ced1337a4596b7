/*
 * Moves bytes in and out of the two rings and keeps the positions consistent. A sender takes
 * queued bytes with BeginTx, which leaves the read position alone, and frees them with CompleteTx
 * once they have left. Arriving bytes and a lost port both wake the reader through RxArrived.
 */
#include "DeviceBlock.h"

#include <cstring>

namespace ring {

// With pos 1048570 and n 10, 6 bytes fill the ring's end, 4 go to its start, and 4 is returned.
int CopyIn(uint8_t* ringBytes, int pos, const void* data, int n) {
    const uint8_t* src = static_cast<const uint8_t*>(data);
    int first = RING_SIZE - pos;
    if (first > n) first = n;
    std::memcpy(ringBytes + pos, src, static_cast<size_t>(first));
    if (n > first) std::memcpy(ringBytes, src + first, static_cast<size_t>(n - first));
    return Advance(pos, n);
}

int CopyOut(const uint8_t* ringBytes, int pos, void* out, int n) {
    uint8_t* dst = static_cast<uint8_t*>(out);
    int first = RING_SIZE - pos;
    if (first > n) first = n;
    std::memcpy(dst, ringBytes + pos, static_cast<size_t>(first));
    if (n > first) std::memcpy(dst + first, ringBytes, static_cast<size_t>(n - first));
    return Advance(pos, n);
}

} // namespace ring

DeviceBlock::TxTransfer DeviceBlock::BeginTx(int limit, bool acrossEnd) const {
    TxTransfer t;
    t.start = m_nTxRead;
    t.count = acrossEnd ? ring::Used(m_nTxWrite, m_nTxRead) : ring::UsedToEnd(m_nTxWrite, m_nTxRead);
    if (limit >= 0 && t.count > limit) t.count = limit;
    t.flushCount = m_nTxFlushCount;
    return t;
}

int DeviceBlock::CompleteTx(const TxTransfer& t, int done) {
    // FlushTx moves the write position, not the read one, so the flush count is what shows that
    // these bytes were dropped.
    if (done <= 0 || t.flushCount != m_nTxFlushCount || t.start != m_nTxRead) return 0;
    if (done > t.count) done = t.count;
    int used = ring::Used(m_nTxWrite, m_nTxRead);
    if (done > used) done = used;
    m_nTxRead = ring::Advance(m_nTxRead, done);
    return done;
}

void DeviceBlock::MarkLost(const char* reason) {
    if (!m_bLost) {
        m_bLost = true;
        const char* r = reason != nullptr && reason[0] != '\0' ? reason : "port error";
        std::strncpy(m_szLostReason, r, sizeof m_szLostReason - 1);
        m_szLostReason[sizeof m_szLostReason - 1] = '\0';
    }
    // Runs on repeated calls too, although the first reason stays.
    RxArrived();
}

void DeviceBlock::RxArrived() {
    m_hRxEvent.Set();
    if (m_fnRxNotify) m_fnRxNotify();
}
