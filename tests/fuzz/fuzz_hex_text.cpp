// The hex text of the hex input: the one parser of digit pairs (used by
// Send/Execute and the hex input) and the hex input's own pair handling.
//
// Input: the text of the hex input.
// Properties: the parser never writes more than it is given room for and
// reads only the text; a text it accepts gives one byte per pair, and bytes
// written as hex text read back unchanged, through either parser.
#include "terminal/core/HexInputModel.h"
#include "terminal/core/SendExecutePlanner.h"
#include "terminal/core/TerminalHex.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cctype>
#include <memory>

namespace {

int Digit(char c) {
    return HexDigitValue(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::Bytes(data, size);

    // Room for exactly `max` bytes, so that a write past it is caught.
    const size_t pairs = (text.size() + 2) / 3;
    for (size_t max : {size_t(0), size_t(1), pairs / 2, pairs, pairs + 1}) {
        std::unique_ptr<char[]> out(new char[max == 0 ? 1 : max]);
        const int n = HexTextToBytes(text, out.get(), static_cast<int>(max));
        FUZZ_CHECK(n >= -1 && n <= static_cast<int>(max));
        for (int i = 0; i < n; ++i) {
            const int hi = Digit(text[3 * size_t(i)]), lo = Digit(text[3 * size_t(i) + 1]);
            FUZZ_CHECK(hi >= 0 && lo >= 0);
            FUZZ_CHECK(static_cast<unsigned char>(out[size_t(i)]) == hi * 16 + lo);
        }
    }

    // Send/Execute's reading (into a text of its own) takes what the
    // parser takes, and gives the same bytes.
    secret::Text bytes;
    const bool read = sendexec::HexTextToBytes(text, bytes);
    {
        std::unique_ptr<char[]> out(new char[pairs == 0 ? 1 : pairs]);
        const int n = HexTextToBytes(text, out.get(), static_cast<int>(pairs));
        FUZZ_CHECK(read == (n >= 0));
        FUZZ_CHECK(!read || bytes.View() == std::string_view(out.get(), static_cast<size_t>(n)));
        FUZZ_CHECK(read || bytes.empty());
    }
    if (read) {
        FUZZ_CHECK(bytes.size() == pairs);
        const secret::Text back = sendexec::BytesToHexText(bytes.View());
        for (size_t i = 0; i < bytes.size(); ++i) {
            FUZZ_CHECK(std::tolower(static_cast<unsigned char>(text[3 * i])) == back.View()[3 * i]);
            FUZZ_CHECK(std::tolower(static_cast<unsigned char>(text[3 * i + 1])) == back.View()[3 * i + 1]);
        }
    }

    // Any bytes as hex text and back.
    const secret::Text asHex = sendexec::BytesToHexText(text);
    FUZZ_CHECK(asHex.size() == 3 * text.size());
    secret::Text again;
    FUZZ_CHECK(sendexec::HexTextToBytes(asHex.View(), again) && again.View() == text);
    FUZZ_CHECK(hexinput::MirrorToHex(text).View() == asHex.View());
    FUZZ_CHECK(hexinput::ConvertPairs(asHex.View()).View() == text);

    // The hex input reacting to its new text.
    for (bool backspace : {false, true}) {
        const hexinput::ChangeResult r = hexinput::OnHexInputChanged(std::string(text), backspace);
        FUZZ_CHECK(r.text.View() == text || (r.textChanged && r.text.View() == std::string(text) + ' '));
        FUZZ_CHECK(!(r.postBackspace && r.textChanged));
        if (r.convertedLine) FUZZ_CHECK(!r.convertedLine->empty());
    }
    for (unsigned char c : text)
        (void)hexinput::ClassifyHexKey(c);
    (void)ClassifyDisconnectedEnter(text);
    return 0;
}
