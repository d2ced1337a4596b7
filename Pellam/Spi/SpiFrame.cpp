/*
 * Decodes a reply's header into payload bounds and line bits, and tallies partial bridge reads.
 */
#include "Pellam/Spi/SpiFrame.h"

#include "Pellam/DeviceBlock.h"

namespace {
// Byte 3 of a reply.
constexpr uint8_t kReplyRi = 0x10;  // 1 = ringing
constexpr uint8_t kReplyDcd = 0x20; // active low
constexpr uint8_t kReplyCts = 0x40; // active low
constexpr uint8_t kReplyDsr = 0x80; // active low
} // namespace

SpiReply UnpackSpiReply(const uint8_t* frame) {
    SpiReply r;
    // Bytes 0xFC, 0x17 give 0x7FC = 2044, the largest length accepted.
    const int length = ((frame[1] & 0x0F) << 8) | frame[0];
    if (length > kSpiMaxPayload) {
        r.malformed = true;
        return r;
    }
    r.length = length;
    r.payload = frame + kSpiHeaderBytes;
    const uint8_t st = frame[3];
    if (st & kReplyRi) r.lines |= LINE_RI;
    if (!(st & kReplyDcd)) r.lines |= LINE_DCD;
    if (!(st & kReplyCts)) r.lines |= LINE_CTS;
    if (!(st & kReplyDsr)) r.lines |= LINE_DSR;
    return r;
}

bool SpiReplyReader::Took(uint32_t n) {
    // Without the clamp m_got could pass the frame size, and Missing() would wrap to a huge
    // unsigned count.
    m_got += n < Missing() ? n : Missing();
    return Whole();
}
