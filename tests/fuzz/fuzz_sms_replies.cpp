// The SMS pages' readings of what the module and the engineer give them: the
// "+CMGL:" list (the alpha field quoted or bare) and the rows made of it, the
// SIM state answer, the prompt and the echo of a message, a pasted PDU. Any
// input gives an answer, never a crash, and the answers keep their promises;
// the list reading agrees with the entry's regular expression, and an entry
// that does not fit it is an error row, never dropped; a PDU that goes
// decodes and is what was typed without blanks and line ends.
//
// Input: a flags byte, then four parts separated by 0x01: a list reply, a
// SIM state reply, what came after a command that opens an input, and a
// message body (also read as a pasted PDU).
#include "exchange/core/AtExchange.h"
#include "exchange/core/AtReply.h"
#include "messaging/core/SimState.h"
#include "messaging/core/SmsInbox.h"
#include "messaging/core/SmsPdu.h"
#include "messaging/core/SmsSend.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

#define Check(cond) FUZZ_CHECK(cond)

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The list as a model reads it: at each "+CMGL:" the entry's regular
// expression, anchored there (the alpha field quoted or bare: whatever
// stands before the header's last comma); where it does not match, an
// error row that takes the header's line and a hex line after it.
std::vector<CmglItem> Model(const std::string& reply) {
    static const std::regex entry("\\+CMGL: *(\\d{1,3}),(\\d),[^\r\n]*,\\d{1,3}\r\n([0-9a-fA-F]+)");
    static const std::regex index("\\+CMGL: *(\\d{1,3}),");
    std::vector<CmglItem> items;
    std::size_t p = 0;
    while ((p = reply.find("+CMGL:", p)) != std::string::npos) {
        CmglItem item;
        std::smatch m;
        const auto from = reply.begin() + static_cast<std::ptrdiff_t>(p);
        if (std::regex_search(from, reply.end(), m, entry, std::regex_constants::match_continuous)) {
            item.index = std::stoi(m.str(1));
            item.status = m.str(2);
            item.pdu = m.str(3);
            p += static_cast<std::size_t>(m.length(0));
        } else {
            item.error = "x";
            item.index =
                std::regex_search(from, reply.end(), m, index, std::regex_constants::match_continuous)
                    ? std::stoi(m.str(1))
                    : -1;
            std::size_t e = reply.find_first_of("\r\n", p);
            if (e == std::string::npos) e = reply.size();
            e += reply.compare(e, 2, "\r\n") == 0 ? 2 : (e < reply.size() ? 1 : 0);
            while (e < reply.size() && IsHex(reply[e]))
                ++e;
            p = e;
        }
        items.push_back(item);
    }
    return items;
}

void CheckList(std::string_view reply) {
    const std::vector<CmglItem> items = ParseCmgl(reply);
    std::size_t labels = 0;
    for (std::size_t p = reply.find("+CMGL:"); p != std::string_view::npos; p = reply.find("+CMGL:", p + 1))
        ++labels;
    // Never more rows than entries begun, never an entry dropped but one
    // inside another entry's lines.
    Check(items.size() <= labels);
    for (const CmglItem& i : items) {
        Check(i.index >= -1 && i.index <= 999);
        if (!i.error.empty()) {
            Check(i.lines.rfind("+CMGL:", 0) == 0);
            continue;
        }
        Check(i.index >= 0);
        Check(i.status.size() == 1 && i.status[0] >= '0' && i.status[0] <= '9');
        Check(!i.pdu.empty());
        for (char c : i.pdu)
            Check(IsHex(c));
    }
    // The regular expressions recurse per character: the model runs on
    // short replies only.
    if (reply.size() <= 2048) {
        const std::vector<CmglItem> model = Model(std::string(reply));
        Check(model.size() == items.size());
        for (std::size_t k = 0; k < items.size() && k < model.size(); ++k) {
            Check(model[k].error.empty() == items[k].error.empty());
            Check(model[k].index == items[k].index);
            if (!items[k].error.empty()) continue;
            Check(model[k].status == items[k].status);
            Check(model[k].pdu == items[k].pdu);
        }
    }
    for (const SmsListEntry& e : SmsListFromReply(reply)) {
        if (!e.m_strListError.empty()) {
            Check(e.IsError());
            Check(e.m_strDate == kListErrorDate);
            Check(e.m_strNumber.empty());
        } else if (e.IsError()) {
            Check(e.m_nDecodeResult < 0);
            Check(e.m_strNumber.empty());
            Check(e.m_strDate == "PDU error " + std::to_string(e.m_nDecodeResult));
        } else {
            Check(!e.m_strDate.empty());
        }
    }
}

void CheckSim(std::string_view text) {
    AtReply r;
    r.outcome = AtOutcome::Ok;
    r.text = std::string(text);
    r.replyBegin = 0;
    r.replyEnd = r.text.size();
    const int code = simstate::FromReply(r);
    Check((code >= -17 && code <= 2) || code == simstate::kNotReady);
    Check(code != simstate::kNoChannel && code != simstate::kNotOpen && code != simstate::kTimedOut &&
          code != simstate::kError);
    // A usable code came from its exact line.
    if (simstate::Usable(code)) Check(text.find("+CPIN: ") != std::string_view::npos);
    // The message quotes the module's answer with nothing a box could not
    // show: printable ASCII and its own line break.
    for (char c : simstate::MessageFor(r, code, "/dev/ttyUSB0"))
        Check(c == '\n' || (c >= 0x20 && c < 0x7F));
}

void CheckInput(std::string_view text, std::string_view body, std::size_t from) {
    std::string sent(body);
    sent += atreply::kInputSend;
    const atreply::BodyEcho e = atreply::MatchBodyEcho(text, from, sent);
    Check(e.end >= from || from > text.size());
    Check(e.end <= std::max(from, text.size()));
    // Pending: all that came is echo, but a CR whose LF may follow.
    if (e.pending) Check(e.end + 1 >= std::max(from, text.size()));
}

void CheckPdu(std::string_view bytes) {
    // The bytes as the page's text (Latin-1), and as UTF-16 units in pairs.
    std::u16string latin(bytes.begin(), bytes.end());
    for (char16_t& c : latin)
        c = static_cast<char16_t>(c & 0xFF);
    std::u16string units;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) << 8 |
                                              static_cast<unsigned char>(bytes[k + 1])));
    for (const std::u16string& typed : {latin, units}) {
        const smssend::PduPlan plan = smssend::PlanPdu(typed);
        Check(plan.send == plan.box.empty());
        // What goes is what was typed without its blanks and line ends, in
        // upper case; anything else in it refuses the whole.
        std::string model;
        bool other = false;
        for (char16_t c : typed) {
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
            if (c < 0x80 && IsHex(static_cast<char>(c)))
                model += static_cast<char>(c >= u'a' ? c - 0x20 : c);
            else
                other = true;
        }
        if (other) {
            Check(!plan.send && plan.box.rfind("The PDU holds ", 0) == 0);
            continue;
        }
        Check(plan.hex == model);
        if (plan.send) {
            const int octets = static_cast<int>(plan.hex.size() / 2);
            Check(plan.hex.size() % 2 == 0);
            Check(plan.tpduLength >= 1 && plan.tpduLength < octets);
            CSmsPdu codec;
            Check(codec.DecodePdu(plan.hex) == 0);
        }
        const int length = smssend::TpduLength(plan.hex);
        Check(length == smssend::kOddLength || length == -1 || length >= 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(input);
    const std::vector<std::string_view> parts = fuzz::Split(input);
    auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view(); };
    CheckList(part(0));
    CheckSim(part(1));
    CheckInput(part(2), part(3), flags % 8);
    CheckPdu(part(3));
    return 0;
}
