// The module's reply frames of the SPI link, read and unpacked without the
// bridge: what the SPI worker does with the 2048 bytes clocked in while its
// frame goes out (see Spi.h for the layout).
//
// The bridge hands a reply over in reads of any size; SpiReplyReader
// collects them into one frame, and UnpackSpiReply says what the frame
// carries. A reply that announces more payload than a frame can carry after
// its header (a length above kSpiMaxPayload, up to 4095 fits the field) is
// malformed: nothing of it is taken, neither bytes nor lines.
#pragma once

#include <array>
#include <cstdint>

// Frame geometry.
constexpr int kSpiFrameBytes = 2048;     // clocked each way
constexpr int kSpiHostFrameBytes = 2051; // with the three command bytes
constexpr int kSpiMaxPayload = 2044;     // payload bytes per frame each way
constexpr int kSpiHeaderBytes = 4;

// What one reply frame says.
struct SpiReply {
    bool malformed = false;         // its length is out of range: take nothing
    int length = 0;                 // payload bytes (0 when malformed)
    const uint8_t* payload = nullptr; // the frame's bytes from its header on
    uint32_t lines = 0;             // LINE_CTS, LINE_DSR, LINE_DCD, LINE_RI as the module reports them
};

// `frame` holds kSpiFrameBytes bytes (and must outlive the result).
SpiReply UnpackSpiReply(const uint8_t* frame);

// One reply frame, collected from the bridge's reads.
class SpiReplyReader {
public:
    // A new frame begins.
    void Begin() { m_got = 0; }
    // Where the next read goes, and how many bytes are still missing.
    uint8_t* Space() { return m_frame.data() + m_got; }
    uint32_t Missing() const { return static_cast<uint32_t>(kSpiFrameBytes) - m_got; }
    // `n` bytes were read into Space() (more than Missing() counts as
    // Missing()). True once the frame is whole.
    bool Took(uint32_t n);
    bool Whole() const { return m_got == static_cast<uint32_t>(kSpiFrameBytes); }
    // What the whole frame says (the reader must outlive the result).
    SpiReply Unpack() const { return UnpackSpiReply(m_frame.data()); }

private:
    std::array<uint8_t, kSpiFrameBytes> m_frame{};
    uint32_t m_got = 0;
};
