// The SPI link's reply frames as the module sends them: any 2048 bytes.
// A frame is read whole, and again in the pieces the bridge may hand it
// over in (cut where the input says, then byte by byte): the same frame and
// the same verdict whatever the cuts. A frame whose length is out of range
// is malformed and gives nothing; any other gives exactly its announced
// payload from byte 4 on, and the four input lines byte 3 names.
//
// Input: a flags byte, the frame (filled up with zeros to 2048 bytes, or cut
// there), then the sizes of the reads, one byte each (0 counts as a read
// that brought nothing).
#include "Pellam/DeviceBlock.h"
#include "Pellam/Spi/SpiFrame.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Verdict {
    bool malformed = false;
    int length = 0;
    std::string payload;
    uint32_t lines = 0;
};

bool operator==(const Verdict& a, const Verdict& b) {
    return a.malformed == b.malformed && a.length == b.length && a.payload == b.payload && a.lines == b.lines;
}

Verdict Of(const SpiReply& r) {
    Verdict v;
    v.malformed = r.malformed;
    v.length = r.length;
    if (!r.malformed && r.length > 0) v.payload.assign(reinterpret_cast<const char*>(r.payload), r.length);
    v.lines = r.lines;
    return v;
}

// Reads `frame` through the reader in reads of the sizes given (cycled, at
// least one of them not 0; none: one read of all), the way the worker does.
Verdict ReadInPieces(const std::vector<uint8_t>& frame, const std::vector<uint32_t>& sizes) {
    SpiReplyReader reader;
    reader.Begin();
    std::size_t at = 0;
    std::size_t turn = 0;
    while (!reader.Whole()) {
        const uint32_t want = sizes.empty() ? reader.Missing() : sizes[turn++ % sizes.size()];
        const uint32_t n = want < reader.Missing() ? want : reader.Missing();
        if (n > 0) std::memcpy(reader.Space(), frame.data() + at, n);
        at += n;
        const bool whole = reader.Took(n);
        FUZZ_CHECK(whole == (at == frame.size()));
        FUZZ_CHECK(reader.Missing() == frame.size() - at);
    }
    FUZZ_CHECK(at == frame.size());
    return Of(reader.Unpack());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    (void)fuzz::TakeFlags(input);
    // Exactly one frame's bytes, so that a read past its end is a find.
    std::vector<uint8_t> frame(kSpiFrameBytes, 0);
    const std::size_t have = input.size() < frame.size() ? input.size() : frame.size();
    if (have > 0) std::memcpy(frame.data(), input.data(), have);
    input.remove_prefix(have);
    std::vector<uint32_t> sizes;
    for (unsigned char c : input)
        sizes.push_back(c);

    const SpiReply r = UnpackSpiReply(frame.data());
    const int announced = ((frame[1] & 0x0F) << 8) | frame[0];
    FUZZ_CHECK(r.malformed == (announced > kSpiMaxPayload));
    if (r.malformed) {
        FUZZ_CHECK(r.length == 0 && r.lines == 0);
    } else {
        FUZZ_CHECK(r.length == announced);
        FUZZ_CHECK(r.payload == frame.data() + kSpiHeaderBytes);
        FUZZ_CHECK(kSpiHeaderBytes + r.length <= kSpiFrameBytes);
        FUZZ_CHECK((r.lines & ~static_cast<uint32_t>(LINE_CTS | LINE_DSR | LINE_DCD | LINE_RI)) == 0);
        const uint8_t st = frame[3];
        FUZZ_CHECK(((r.lines & LINE_RI) != 0) == ((st & 0x10) != 0));
        FUZZ_CHECK(((r.lines & LINE_DCD) != 0) == ((st & 0x20) == 0));
        FUZZ_CHECK(((r.lines & LINE_CTS) != 0) == ((st & 0x40) == 0));
        FUZZ_CHECK(((r.lines & LINE_DSR) != 0) == ((st & 0x80) == 0));
    }

    const Verdict whole = Of(r);
    FUZZ_CHECK(ReadInPieces(frame, {}) == whole);
    FUZZ_CHECK(ReadInPieces(frame, {1}) == whole);
    bool progress = false; // reads of nothing alone never end: the worker gives such a frame up
    for (uint32_t s : sizes)
        progress |= s != 0;
    if (progress) FUZZ_CHECK(ReadInPieces(frame, sizes) == whole);
    return 0;
}
