// How the connect reads a reply: where it ends, what the parsers get, and the
// identity texts taken from it. Any bytes give an answer, never a crash, and
// the answers keep their promises: the text for the parsers holds no NUL, an
// identity text is never empty, never a result code and never spans a CR LF.
#include "exchange/core/IdentifyParse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckIdentity(const std::optional<std::string>& v, bool numeric) {
    if (!v) return;
    Check(v->find("\r\n") == std::string::npos);
    std::string_view t = *v;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    Check(!t.empty());
    Check(!ident::IsFinalResultLine(t, numeric ? ident::ResultCodes::Either : ident::ResultCodes::Verbose));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto codes : {ident::ResultCodes::Verbose, ident::ResultCodes::Numeric, ident::ResultCodes::Either})
        (void)atreply::FindFinalLine(bytes, 0, codes);

    // The first line names the command whose echo the rest is read from.
    const size_t cr = bytes.find('\r');
    const std::string_view command =
        cr == std::string_view::npos ? std::string_view() : bytes.substr(0, cr + 1);
    const std::string parsed = ident::ReplyForParsing(bytes, command);
    Check(parsed.find('\0') == std::string::npos);
    Check(parsed.size() <= bytes.size());

    for (bool numeric : {false, true}) {
        CheckIdentity(ident::IdentityValue(bytes, numeric), numeric);
        for (bool echoRefused : {false, true}) {
            const ident::ReplyMode mode{numeric, echoRefused};
            CheckIdentity(ident::ParseSwPkgv(parsed, mode), numeric);
            CheckIdentity(ident::ParseCgmr(parsed, mode), numeric);
            CheckIdentity(ident::ParseManufacturer(parsed, mode), numeric);
            CheckIdentity(ident::ParseModel(parsed, mode), numeric);
            CheckIdentity(ident::ParseImei(parsed, mode), numeric);
            (void)ident::ParseImsi(parsed, mode);
            (void)ident::ParseIccid(parsed, mode);
            (void)ident::ParseCurrentBands(parsed, mode);
            (void)ident::ParseSupportedBands(parsed, mode);
        }
        (void)ident::ClassifyPinAnswer(parsed, numeric);
    }
    return 0;
}
