// The memory block a channel and its device's worker share.
//
// Two rings of 1 MiB (transmit and receive) and their positions, the receive
// event, the error record and the line word. Each position has one writer:
//
//   m_nTxWrite  channel (Write, FlushTx)     m_nTxRead  worker
//   m_nRxWrite  worker                       m_nRxRead  channel (Read, FlushRx)
//
// Everything in the block is guarded by the owning device's lock
// (*m_pLock, re-entrant). Positions stay in 0..RING_MASK; bytes in use are
// (write - read) & RING_MASK, so a ring holds at most RING_MASK bytes and
// write == read always means empty.
#pragma once

#include "platform/Event.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

constexpr int RING_SIZE = 0x100000;
constexpr int RING_MASK = 0xFFFFF;

// The line word (DeviceBlock::m_dwLines).
enum : uint32_t {
    LINE_RTS = 0x01, // output
    LINE_DTR = 0x02, // output
    LINE_CTS = 0x04, // input
    LINE_DSR = 0x08, // input
    LINE_DCD = 0x10, // input
    LINE_RI = 0x20,  // input
};

// Ring arithmetic on positions; all results are in 0..RING_MASK.
namespace ring {
inline int Advance(int pos, int n) {
    return (pos + n) & RING_MASK;
}
inline int Used(int write, int read) {
    return (write - read) & RING_MASK;
}
inline int Free(int write, int read) {
    return RING_MASK - Used(write, read);
}
// Free bytes from `write` that can be filled without passing the ring's end.
inline int FreeToEnd(int write, int read) {
    int f = Free(write, read);
    int toEnd = RING_SIZE - write;
    return f < toEnd ? f : toEnd;
}
// Bytes in use from `read` that can be taken without passing the ring's end.
inline int UsedToEnd(int write, int read) {
    int u = Used(write, read);
    int toEnd = RING_SIZE - read;
    return u < toEnd ? u : toEnd;
}
// Copies n bytes into ring at pos, in two pieces when they pass the end;
// returns the advanced position. n must not exceed the free space.
int CopyIn(uint8_t* ringBytes, int pos, const void* data, int n);
// Copies n bytes out of ring at pos, in two pieces when needed; returns the
// advanced position. n must not exceed the bytes in use.
int CopyOut(const uint8_t* ringBytes, int pos, void* out, int n);
} // namespace ring

struct DeviceBlock {
    std::recursive_mutex* m_pLock = nullptr;

    uint8_t m_abTx[RING_SIZE]{};
    int32_t m_nTxWrite = 0;
    int32_t m_nTxRead = 0;

    uint8_t m_abRx[RING_SIZE]{};
    int32_t m_nRxWrite = 0;
    int32_t m_nRxRead = 0;

    // Set by the workers each time they add bytes to the RX ring (RxArrived).
    plat::AutoResetEvent m_hRxEvent;
    // Told, besides the event, each time bytes arrive or the port is lost:
    // the port's one reader (the receive thread) is woken by it instead of
    // looking on a timer.
    // Called under the lock, by the worker: it must only note the wake-up.
    // Set through CChannel::SetRxNotify.
    std::function<void()> m_fnRxNotify;
    // Under the lock: bytes were added to the RX ring (sets the event and
    // tells the listener).
    void RxArrived();

    uint32_t m_dwError = 0;     // OR-accumulated driver error bits; cleared by the channel
    uint32_t m_dwLines = 0;     // LINE_* bits
    uint32_t m_dwLinesSent = 0; // line word as last sent (bridge back-ends)
    int32_t m_nRxRate = 0;      // bytes per second, serial worker only
    int32_t m_nTxRate = 0;

    // Counts FlushTx calls. A worker that hands TX bytes to a transfer that
    // ends after the lock was released (an asynchronous write, a bridge frame)
    // takes a TxTransfer first and completes it with CompleteTx, which
    // advances the read position only when no flush came in between and never
    // past the write position.
    uint32_t m_nTxFlushCount = 0;

    // Set by the channel once its construction has emptied both rings. A
    // replay device feeds its file only from then on, so that the flush at the
    // end of construction cannot swallow the start of the file.
    bool m_bChannelReady = false;

    // Set by the device's worker once the port is gone for good: it hung up
    // (unplugged, the other end closed) or a read or write failed with an
    // error that does not pass. Never cleared: a lost port is not reopened,
    // the channel is deleted. m_szLostReason says why ("hang-up", or the
    // system's text for the error).
    bool m_bLost = false;
    char m_szLostReason[128]{};
    // Under the lock: marks the port lost (the first reason stays) and sets
    // the RX event, so that a wait for received bytes ends at once.
    void MarkLost(const char* reason);

    // Optional: a descriptor the device's worker polls; the channel signals it
    // after queueing TX bytes so that they leave without waiting for the
    // worker's next turn. Null when the worker does not use one.
    plat::WakeFd* m_pTxWake = nullptr;

    // The TX bytes in one transfer, as taken under the lock.
    struct TxTransfer {
        int32_t start = 0; // TX read position when taken
        int32_t count = 0; // bytes handed to the transfer
        uint32_t flushCount = 0;
    };
    // Under the lock: the next at most `limit` queued bytes, contiguous
    // ones only unless `acrossEnd` (then the caller copies them out of the
    // ring in two pieces, ring::CopyOut).
    TxTransfer BeginTx(int limit, bool acrossEnd = false) const;
    // Under the lock: `done` bytes of `t` left. Returns the bytes the read
    // position moved by (0 when a FlushTx dropped the queue meanwhile).
    int CompleteTx(const TxTransfer& t, int done);
};
