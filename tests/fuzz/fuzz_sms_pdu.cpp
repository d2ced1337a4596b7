// libFuzzer target of the SMS PDU codec. The input is decoded twice: as PDU
// hex text as it stands, and as raw octets written out as hex (so the fuzzer
// reaches the fields behind a valid hex layer quickly). Whatever decodes is
// encoded again (from its 8-bit text and from its Unicode text) and decoded
// once more: the number and text must come back. The input read as UTF-16
// is encoded in the 7-bit alphabet: it comes back whole or is refused; and
// the text page plans it for text mode: whole or refused, never cut.
// Any result code is fine; a crash, a sanitizer report or a lost round
// trip is not.
#include "messaging/core/SmsPdu.h"
#include "messaging/core/SmsSend.h"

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

    // A 7-bit text comes back whole through the Unicode form too (the Greek
    // capitals and the euro sign included), or is refused for a character
    // the alphabet lacks (the escape's stand-in).
    if (decoded.m_nAlphabet == 0) {
        CSmsPdu u;
        u.m_nAlphabet = 0;
        const std::string again = u.EncodeSubmit(
            decoded.m_strAddress, std::u16string_view(decoded.m_wstrText), decoded.m_strAddress.empty());
        if (again.empty()) {
            Check(u.m_nEncodeResult == smspdu::kNotIn7Bit || u.m_nEncodeResult == smspdu::kTextTooLong);
            Check((u.m_nEncodeResult == smspdu::kNotIn7Bit) ==
                  !CSmsPdu::Uncarried7Bit(decoded.m_wstrText).empty());
            return;
        }
        Check(u.DecodePdu(again) == 0);
        Check(u.m_wstrText == decoded.m_wstrText);
    }
}

// Any UTF-16 text: the 7-bit encoder takes it whole and it decodes back the
// same, or it is refused with the characters the alphabet lacks named (too
// long for one message otherwise).
void EncodeUnicode(std::string_view bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(
            char16_t(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1])));
    const std::u16string uncarried = CSmsPdu::Uncarried7Bit(text);
    for (char16_t c : uncarried)
        Check(text.find(c) != std::u16string::npos);
    CSmsPdu p;
    p.m_nAlphabet = 0;
    const std::string pdu = p.EncodeSubmit("+4917", std::u16string_view(text), false);
    if (pdu.empty()) {
        Check(p.m_nEncodeResult == (uncarried.empty() ? smspdu::kTextTooLong : smspdu::kNotIn7Bit));
        return;
    }
    Check(uncarried.empty());
    // A text ending in two CRs one septet past an octet boundary reads as
    // one doubled CR (see RoundTrip).
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\r") == 0) return;
    Check(p.DecodePdu(pdu) == 0);
    Check(p.m_wstrText == text);
}

// The text page's plan for the same text in text mode: it goes whole (one
// byte a character, each of Latin-1 and the 7-bit alphabet, one message of
// septets) or is refused with a box; never cut.
void PlanTextMode(std::string_view bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(
            char16_t(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1])));
    const smssend::TextPlan plan = smssend::PlanText({false, false, "+4917", text});
    Check(plan.send == plan.box.empty());
    if (!plan.send) return;
    Check(plan.body.size() == text.size());
    std::string septets;
    Check(CSmsPdu::UnicodeToGsm(text, septets) && septets.size() <= std::size_t(smspdu::kMaxSeptets));
    for (std::size_t i = 0; i < text.size(); ++i)
        Check(text[i] <= 0xFF && static_cast<unsigned char>(plan.body[i]) == text[i]);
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
    EncodeUnicode(std::string_view(reinterpret_cast<const char*>(data), size));
    PlanTextMode(std::string_view(reinterpret_cast<const char*>(data), size));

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
