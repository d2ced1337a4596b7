// The masking of the PIN, PUK and password fields of AT commands in
// everything shown or logged: the receive loop's blocks, the echoes of the
// connect sequence and of Send/Execute.
//
// Input: the bytes read, cut into blocks at each 0x01.
// Properties: the length never changes; a byte is kept or becomes '*';
// masking twice changes nothing more; after every "AT+CPIN=" (any case) no
// digit is left before the end of its line or a ';' outside quotes (the end
// of the command); masking block by block gives
// what masking the whole stream gives, looking at each byte once.
#include "exchange/core/IdentifyParse.h"
#include "tests/fuzz/FuzzSupport.h"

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
    const std::vector<std::string_view> blocks = fuzz::Split(fuzz::Bytes(data, size));
    std::string in;
    for (std::string_view b : blocks)
        in.append(b);
    const std::string out = ident::MaskPinCommands(in);

    ident::PinMasker masker;
    std::string streamed;
    for (std::string_view b : blocks) {
        const std::string masked = masker.Mask(b);
        FUZZ_CHECK(masked.size() == b.size());
        streamed += masked;
    }
    FUZZ_CHECK(streamed == out);
    FUZZ_CHECK(masker.BytesExamined() == in.size());

    FUZZ_CHECK(out.size() == in.size());
    for (size_t i = 0; i < in.size(); ++i)
        FUZZ_CHECK(out[i] == in[i] || out[i] == '*');
    FUZZ_CHECK(ident::MaskPinCommands(out) == out);

    static constexpr std::string_view kCmd = "AT+CPIN=";
    for (size_t p = 0; p < out.size(); ++p) {
        if (!StartsWithNoCase(out, p, kCmd)) continue;
        bool quoted = false;
        for (size_t i = p + kCmd.size(); i < out.size() && out[i] != '\r' && out[i] != '\n'; ++i) {
            if (out[i] == '"') quoted = !quoted;
            if (!quoted && out[i] == ';') break;
            FUZZ_CHECK(out[i] < '0' || out[i] > '9');
        }
    }
    return 0;
}
