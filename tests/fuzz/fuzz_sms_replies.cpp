// The SMS pages' readings of what the module and the engineer give them: the
// "+CMGL:" list (both families' forms) and the rows made of it, the SIM
// state answer, the prompt and the echo of a message, a pasted PDU. Any
// input gives an answer, never a crash, and the answers keep their promises;
// the list reading agrees with the list's regular expressions.
//
// Input: a flags byte, then four parts separated by 0x01: a list reply, a
// SIM state reply, what came after a command that opens an input, and a
// message body (also read as a pasted PDU).
#include "exchange/core/AtExchange.h"
#include "exchange/core/AtReply.h"
#include "messaging/core/SimState.h"
#include "messaging/core/SmsInbox.h"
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

// The list as the regular expressions of the two forms read it.
std::vector<CmglItem> RegexModel(const std::string& reply, bool dorvane) {
    static const std::regex quoted(
        "\\+CMGL: \\d{1,3},\\d{1},\"[a-zA-Z0-9_ .,;/]*\",\\d{1,3}\r\n[0-9a-fA-F]+");
    static const std::regex unquoted("\\+CMGL: \\d{1,3},\\d{1},[a-zA-Z0-9_ .,;/]*,\\d{1,3}\r\n[0-9a-fA-F]+");
    static const std::regex index("\\d{1,3},");
    static const std::regex status(",\\d{1},");
    static const std::regex pdu("\n[0-9a-fA-F]+");
    std::vector<CmglItem> items;
    const std::regex& entry = dorvane ? unquoted : quoted;
    for (auto it = std::sregex_iterator(reply.begin(), reply.end(), entry); it != std::sregex_iterator();
         ++it) {
        const std::string m = it->str();
        std::smatch part;
        CmglItem item;
        std::regex_search(m, part, index);
        item.index = std::stoi(part.str());
        std::regex_search(m, part, status);
        item.status = part.str().substr(1, 1);
        std::regex_search(m, part, pdu);
        item.pdu = part.str().substr(1);
        items.push_back(item);
    }
    return items;
}

void CheckList(std::string_view reply) {
    for (bool dorvane : {false, true}) {
        const std::vector<CmglItem> items = ParseCmgl(reply, dorvane);
        for (const CmglItem& i : items) {
            Check(i.index >= 0 && i.index <= 999);
            Check(i.status.size() == 1 && i.status[0] >= '0' && i.status[0] <= '9');
            Check(!i.pdu.empty());
            for (char c : i.pdu)
                Check(IsHex(c));
        }
        // The regular expressions recurse per character: the model runs on
        // short replies only.
        if (reply.size() <= 2048) {
            const std::vector<CmglItem> model = RegexModel(std::string(reply), dorvane);
            Check(model.size() == items.size());
            for (std::size_t k = 0; k < items.size() && k < model.size(); ++k) {
                Check(model[k].index == items[k].index);
                Check(model[k].status == items[k].status);
                Check(model[k].pdu == items[k].pdu);
            }
        }
        for (const SmsListEntry& e : SmsListFromReply(reply, dorvane)) {
            if (e.IsError()) {
                Check(e.m_nDecodeResult < 0);
                Check(e.m_strNumber.empty());
                Check(e.m_strDate == "PDU error " + std::to_string(e.m_nDecodeResult));
            } else {
                Check(!e.m_strDate.empty());
            }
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
}

void CheckInput(std::string_view text, std::string_view body, std::size_t from) {
    const std::size_t p = atreply::FindPrompt(text, from);
    if (p != std::string_view::npos) {
        Check(p >= from && p < text.size() && text[p] == '>');
        Check(p == from || text[p - 1] == '\r' || text[p - 1] == '\n');
        // The first such place.
        for (std::size_t q = from; q < p; ++q)
            Check(!(text[q] == '>' && (q == from || text[q - 1] == '\r' || text[q - 1] == '\n')));
    }
    std::string sent(body);
    sent += atreply::kInputSend;
    const atreply::BodyEcho e = atreply::MatchBodyEcho(text, from, sent);
    Check(e.end >= from || from > text.size());
    Check(e.end <= std::max(from, text.size()));
    // Pending: all that came is echo, but a CR whose LF may follow.
    if (e.pending) Check(e.end + 1 >= std::max(from, text.size()));
}

void CheckPdu(std::string_view typed) {
    const smssend::PduPlan plan = smssend::PlanPdu(typed);
    for (char c : plan.hex)
        Check(IsHex(c));
    Check(plan.send == plan.box.empty());
    if (plan.send) {
        const int octets = static_cast<int>(plan.hex.size() / 2);
        Check(plan.hex.size() % 2 == 0);
        Check(plan.tpduLength >= 1 && plan.tpduLength < octets);
    }
    const int length = smssend::TpduLength(plan.hex);
    Check(length == smssend::kOddLength || length == -1 || length >= 1);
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
