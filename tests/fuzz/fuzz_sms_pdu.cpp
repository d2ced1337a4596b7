// libFuzzer target of the SMS PDU codec. The input is decoded twice: as PDU
// hex text as it stands, and as raw octets written out as hex (so the fuzzer
// reaches the fields behind a valid hex layer quickly). Whatever decodes is
// encoded again and decoded once more: the number and text must come back.
// Any result code is fine; a crash, a sanitizer report or a lost round
// trip is not.
#include "messaging/core/SmsPdu.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::string Ucs2Hex(const std::u16string& units) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (char16_t u : units)
        for (int shift = 12; shift >= 0; shift -= 4)
            hex += kHex[(u >> shift) & 0xF];
    return hex;
}

// A number the encoder writes back as it stands: digits, "*" and "#"
// after an optional "+" (a sender name or separators would not come back).
bool PlainNumber(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && i == 0))) return false;
    }
    return true;
}

void RoundTrip(const CSmsPdu& decoded) {
    if (!PlainNumber(decoded.m_strAddress)) return;
    CSmsPdu p;
    std::string pdu;
    if (decoded.m_nAlphabet == 0) {
        // Two CRs one septet past an octet boundary read as one doubled CR.
        const std::string& t = decoded.m_strText;
        if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\r") == 0) return;
        p.m_nAlphabet = 0;
        pdu = p.EncodeSubmit(decoded.m_strAddress, decoded.m_strText, decoded.m_strAddress.empty());
    } else if (decoded.m_nAlphabet == 2) {
        p.m_nAlphabet = 2;
        pdu = p.EncodeSubmit(decoded.m_strAddress, Ucs2Hex(decoded.m_wstrText), decoded.m_strAddress.empty());
    } else {
        return;
    }
    if (pdu.empty()) {
        Check(p.m_nEncodeResult < 0);
        return;
    }
    const int alphabet = p.m_nAlphabet;
    Check(p.DecodePdu(pdu) == 0);
    Check(p.m_strAddress == decoded.m_strAddress);
    if (alphabet == 0)
        Check(p.m_strText == decoded.m_strText);
    else
        Check(p.m_wstrText == decoded.m_wstrText);
}

void DecodeOne(std::string_view text) {
    CSmsPdu p;
    const int rc = p.DecodePdu(text);
    Check(rc <= 0);
    if (rc == 0) RoundTrip(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodeOne(std::string_view(reinterpret_cast<const char*>(data), size));

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        hex += kHex[data[i] >> 4];
        hex += kHex[data[i] & 0xF];
    }
    DecodeOne(hex);
    return 0;
}
