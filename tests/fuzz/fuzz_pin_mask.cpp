// The masking of the PIN, PUK and password fields of AT commands and of the
// service strings that carry one, in everything shown or logged: the
// terminal's views and log, the echoes of the connect sequence and of
// Send/Execute.
//
// Input: the bytes read, cut into blocks at each 0x01.
// Properties: the length never changes; a byte is kept or becomes '*';
// masking twice changes nothing more; the first value after every
// "+CPIN=" (any case) and the fields of a service string that changes or
// unblocks a PIN hold no digit; masking block by block gives what masking
// the whole stream gives, looking at each byte once. And only the secret
// field goes: a directive line, a message text and a dial command built
// around a PIN made of the input's bytes come back with the PIN's digits
// masked and every other byte as it was.
#include "exchange/core/IdentifyParse.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/PinChecks.h"

namespace {

// Digits made of the input's bytes (at least one).
std::string DigitsOf(std::string_view bytes, size_t most) {
    std::string d;
    for (size_t i = 0; i < bytes.size() && d.size() < most; ++i)
        d += static_cast<char>('0' + static_cast<unsigned char>(bytes[i]) % 10);
    if (d.empty()) d = "0";
    return d;
}

// The input's bytes without those that would begin a command or a service
// string, end a line, or add a field to the command before them.
std::string InertText(std::string_view bytes) {
    std::string t;
    for (char c : bytes)
        if (std::string_view("+*#,\r\n").find(c) == std::string_view::npos) t += c;
    return t;
}

// `made` masks to `want`.
void CheckMasksTo(const std::string& made, const std::string& want) {
    FUZZ_CHECK(ident::MaskPinCommands(made) == want);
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
    fuzz::CheckNoPin(out);
    fuzz::CheckNoServicePin(out);

    // Only the secret field: the PIN from the first block, the rest of the
    // line from the input.
    const std::string pin = DigitsOf(blocks[0], 16);
    const std::string stars(pin.size(), '*');
    const std::string tail = InertText(in);
    CheckMasksTo("ZQ##WAIT_FOR_OK AT+CPIN=\"" + pin + "\"" + tail, "ZQ##WAIT_FOR_OK AT+CPIN=\"" + stars + "\"" + tail);
    CheckMasksTo("Use +CPIN=\"" + pin + "\" " + tail, "Use +CPIN=\"" + stars + "\" " + tail);
    for (const char* end : {"~", ";", "\""})
        CheckMasksTo("AT+CPIN=" + pin + end + tail, "AT+CPIN=" + stars + end + tail);
    const std::string codes[] = {"04", "042", "05", "052"};
    const std::string& code = codes[pin.size() % 4];
    CheckMasksTo("ATD**" + code + "*" + pin + "*" + pin + "*" + pin + "#" + tail,
                 "ATD**" + code + "*" + stars + "*" + stars + "*" + stars + "#" + tail);
    return 0;
}
