// Ring arithmetic of the device block and the transfer rule of its TX ring.
#include "Pellam/DeviceBlock.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

TEST(Ring, UsedAndFreeTable) {
    struct Case {
        int write, read, used, free;
    } cases[] = {
        {0, 0, 0, 0xFFFFF},             // empty: write == read
        {0x12345, 0x12345, 0, 0xFFFFF}, // empty anywhere
        {0xFFFFF, 0, 0xFFFFF, 0},       // full at 1,048,575
        {0x10, 0x11, 0xFFFFF, 0},       // full across the end
        {0x10, 0xFFFF0, 0x20, 0xFFFDF}, // wrapped
        {5, 0, 5, 0xFFFFA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ring::Used(c.write, c.read), c.used) << c.write << "," << c.read;
        EXPECT_EQ(ring::Free(c.write, c.read), c.free) << c.write << "," << c.read;
    }
    EXPECT_EQ(ring::Advance(0xFFFF0, 32), 0x10);
    EXPECT_EQ(ring::Advance(0xFFFFF, 1), 0);
    EXPECT_EQ(ring::FreeToEnd(0xFFFF0, 0x100), 16); // stops at the end
    EXPECT_EQ(ring::FreeToEnd(0x10, 0x20), 0xF);    // stops one short of read
    EXPECT_EQ(ring::UsedToEnd(0x10, 0xFFFF0), 16);
}

TEST(Ring, CopyAcrossTheEndGoesInTwoPieces) {
    auto block = std::make_unique<DeviceBlock>();
    std::vector<uint8_t> data(32);
    std::iota(data.begin(), data.end(), 1);
    int pos = ring::CopyIn(block->m_abTx, 0xFFFF0, data.data(), 32);
    EXPECT_EQ(pos, 0x10);
    EXPECT_EQ(block->m_abTx[0xFFFF0], 1);
    EXPECT_EQ(block->m_abTx[0xFFFFF], 16);
    EXPECT_EQ(block->m_abTx[0], 17);
    EXPECT_EQ(block->m_abTx[0xF], 32);
    std::vector<uint8_t> out(32);
    EXPECT_EQ(ring::CopyOut(block->m_abTx, 0xFFFF0, out.data(), 32), 0x10);
    EXPECT_EQ(out, data);
}

// A transfer taken before a FlushTx must not move the read position when it
// completes: the bytes it carried were dropped and the write position was
// moved back to the read position.
TEST(Ring, FlushDuringTransferNeverLetsReadPassWrite) {
    auto b = std::make_unique<DeviceBlock>();
    b->m_nTxWrite = 100;
    DeviceBlock::TxTransfer t = b->BeginTx(2044);
    EXPECT_EQ(t.count, 100);
    // FlushTx as the channel does it, while the transfer is in flight.
    b->m_nTxWrite = b->m_nTxRead;
    ++b->m_nTxFlushCount;
    EXPECT_EQ(b->CompleteTx(t, 100), 0);
    EXPECT_EQ(b->m_nTxRead, 0);
    EXPECT_EQ(ring::Used(b->m_nTxWrite, b->m_nTxRead), 0);

    // New bytes queued after the flush are not taken for the old transfer.
    b->m_nTxWrite = 10;
    EXPECT_EQ(b->CompleteTx(t, 100), 0);
    EXPECT_EQ(b->m_nTxRead, 0);

    // A normal completion advances by what was sent, never beyond what is queued.
    DeviceBlock::TxTransfer u = b->BeginTx(4);
    EXPECT_EQ(u.count, 4);
    EXPECT_EQ(b->CompleteTx(u, 99), 4);
    EXPECT_EQ(b->m_nTxRead, 4);
}

TEST(Ring, TransferStopsAtTheRingEnd) {
    auto b = std::make_unique<DeviceBlock>();
    b->m_nTxRead = 0xFFFF0;
    b->m_nTxWrite = 0x10;
    DeviceBlock::TxTransfer t = b->BeginTx(0x8000);
    EXPECT_EQ(t.start, 0xFFFF0);
    EXPECT_EQ(t.count, 16);
    EXPECT_EQ(b->CompleteTx(t, 16), 16);
    EXPECT_EQ(b->m_nTxRead, 0);
}
