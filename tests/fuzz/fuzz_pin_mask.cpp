// The masking of SIM PIN commands in everything shown or logged: the
// receive loop's blocks, the echoes of the connect sequence.
//
// Input: one block of bytes.
// Properties: the length never changes; a byte is kept or becomes '*';
// masking twice changes nothing more; after every "AT+CPIN=" (any case) no
// digit is left before the end of its line.
#include "FuzzSupport.h"
#include "IdentifyParse.h"

#include <cctype>

namespace {

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view what) {
    if (at + what.size() > s.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[at + i])) != what[i]) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = fuzz::Bytes(data, size);
    const std::string out = ident::MaskPinCommands(in);

    FUZZ_CHECK(out.size() == in.size());
    for (size_t i = 0; i < in.size(); ++i)
        FUZZ_CHECK(out[i] == in[i] || out[i] == '*');
    FUZZ_CHECK(ident::MaskPinCommands(out) == out);

    static constexpr std::string_view kCmd = "AT+CPIN=";
    for (size_t p = 0; p < out.size(); ++p) {
        if (!StartsWithNoCase(out, p, kCmd)) continue;
        for (size_t i = p + kCmd.size(); i < out.size() && out[i] != '\r' && out[i] != '\n'; ++i)
            FUZZ_CHECK(out[i] < '0' || out[i] > '9');
    }
    return 0;
}
