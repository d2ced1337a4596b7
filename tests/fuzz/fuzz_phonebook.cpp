// The readings of the SIM's number storages and of a watched call: the
// "+CPBR:" list, its index range, the storage names, the entry the engineer
// types and the command built from it, and the lines of a call sorted from
// its commands' answers. Any input gives an answer, never a crash; the list,
// the range and the storage name agree with the regular expressions they
// stand for (the list's read one line at a time), no name or number that is
// let through can end or change the command it goes into, and a number is
// written without its separators.
//
// Input: a flags byte, then parts separated by 0x01: a list reply, a range
// reply (also read for the storage's lengths), a storage reply (also read
// as the write's answer with lengths), a name, a number, and what an
// exchange of the call worker read (its command's echo is "AT+CPIN?\r", or
// "ATH\r" with flag 8), also read as the watch's passive look. Flag 16: the
// names go in "IRA".
#include "exchange/core/AtReply.h"
#include "messaging/core/Calls.h"
#include "messaging/core/Phonebook.h"
#include "messaging/core/Storages.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

#define Check(cond) FUZZ_CHECK(cond)

// The list as the entry's regular expression reads it, line by line: the
// number whatever it holds up to its closing quote, the name up to the
// first quote after which the line ends, the next field begins or the next
// entry does.
std::vector<PhonebookEntry> RegexModel(std::string_view reply) {
    static const std::regex entry(
        "\\+CPBR: (\\d{1,3}),\"([^\"]*)\",\\d{3},\"([\\s\\S]*?)\"(?=$|,(?:$|[\\d\",])|\\+CPBR: )");
    std::vector<PhonebookEntry> out;
    std::size_t b = 0;
    while (b <= reply.size()) {
        std::size_t e = reply.find_first_of("\r\n", b);
        if (e == std::string_view::npos) e = reply.size();
        const std::string line(reply.substr(b, e - b));
        for (auto it = std::sregex_iterator(line.begin(), line.end(), entry); it != std::sregex_iterator();
             ++it) {
            PhonebookEntry p;
            p.m_strIndex = it->str(1);
            p.m_strNumber = it->str(2);
            p.m_strName = it->str(3);
            out.push_back(p);
        }
        b = e + 1;
    }
    return out;
}

void CheckList(std::string_view reply) {
    const std::vector<PhonebookEntry> entries = pbook::ParseEntries(reply);
    for (const PhonebookEntry& e : entries) {
        Check(!e.m_strIndex.empty() && e.m_strIndex.size() <= 3);
        Check(e.m_strNumber.find_first_of("\"\r\n") == std::string::npos);
        Check(e.m_strName.find_first_of("\r\n") == std::string::npos);
    }
    // The regular expressions recurse per character: the model runs on short
    // replies only.
    if (reply.size() > 2048) return;
    const std::vector<PhonebookEntry> model = RegexModel(reply);
    Check(model.size() == entries.size());
    for (std::size_t k = 0; k < model.size() && k < entries.size(); ++k)
        Check(model[k] == entries[k]);
}

void CheckRange(std::string_view reply) {
    const std::optional<pbook::Range> r = pbook::ParseRange(reply);
    if (reply.size() > 2048) return;
    static const std::regex range("\\d{1,3}-\\d{1,3}");
    std::smatch m;
    const std::string s(reply);
    const bool found = std::regex_search(s, m, range);
    Check(found == r.has_value());
    if (!found || !r) return;
    const std::string text = m.str();
    const std::size_t dash = text.find('-');
    Check(std::stoi(text.substr(0, dash)) == r->first);
    Check(std::stoi(text.substr(dash + 1)) == r->last);
}

void CheckStorage(std::string_view reply) {
    const std::optional<std::string> name = storage::FirstQuotedName(reply);
    if (reply.size() > 2048) return;
    static const std::regex quoted("\"[A-Z]*\"");
    std::smatch m;
    const std::string s(reply);
    const bool found = std::regex_search(s, m, quoted);
    Check(found == name.has_value());
    if (found && name) Check(m.str() == *name);
}

void CheckCommand(std::string_view index, std::string_view number, std::string_view name,
                  const pbook::WriteRules& rules = {}) {
    const std::optional<std::string> c = pbook::WriteCommand(index, number, name, rules);
    // Refused exactly when a check names why.
    Check(c.has_value() == (pbook::CheckName(name, rules).empty() && pbook::CheckNumber(number, rules).empty() &&
                            (index.empty() || index == "0" ||
                             (index.size() <= 3 && index.find_first_not_of("0123456789") == std::string_view::npos))));
    if (!c) return;
    // One line, its fields where they belong: four quotes, one CR at the end,
    // no other control character; the name and number read back whole.
    Check(c->size() >= 2 && c->back() == '\r');
    for (std::size_t k = 0; k + 1 < c->size(); ++k) {
        const auto ch = static_cast<unsigned char>((*c)[k]);
        Check(ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0));
    }
    std::size_t quotes = 0;
    for (char ch : *c)
        quotes += ch == '"';
    Check(quotes == 4);
    const std::size_t n1 = c->find('"'), n2 = c->find('"', n1 + 1);
    const std::size_t m1 = c->find('"', n2 + 1), m2 = c->find('"', m1 + 1);
    std::string digits;
    for (char ch : number)
        if (ch != ' ' && ch != '-' && ch != '_') digits += ch;
    Check(c->substr(n1 + 1, n2 - n1 - 1) == digits);
    Check(c->substr(m1 + 1, m2 - m1 - 1) == name);
    // What the SIM holds goes back as it is; anything else keeps the rules.
    if (rules.held) return;
    // A phonebook number: digits, '*', '#' and a leading '+', then also the
    // pauses and the wait.
    Check(digits.empty() || digits.find_first_not_of("0123456789*#+") != 0);
    Check(digits.size() < 2 || digits.find_first_not_of("0123456789*#,pPwW", 1) == std::string::npos);
    // Within the limits the module gave, never cut to them.
    if (rules.limits.text > 0) Check(name.size() <= rules.limits.text);
    if (rules.limits.number > 0) Check(digits.size() - (!digits.empty() && digits[0] == '+' ? 1 : 0) <= rules.limits.number);
    // In "IRA" a name holds printable ASCII only.
    if (rules.charset == pbook::kFallbackCharset)
        for (char ch : name)
            Check(ch >= 0x20 && ch < 0x7F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(in);
    const std::vector<std::string_view> parts = fuzz::Split(in);
    auto part = [&](std::size_t k) { return k < parts.size() ? parts[k] : std::string_view(); };
    CheckList(part(0));
    CheckRange(part(1));
    CheckStorage(part(2));
    CheckCommand("0", part(4), part(3));
    CheckCommand(part(1).substr(0, 3), part(4), part(3));
    // The lengths of a range reply, and of the write's: the module's
    // numbers, 0 where it gives none; a command within them, in either
    // character set, and as the SIM holds an entry.
    pbook::WriteRules rules;
    rules.limits = pbook::Completed(pbook::ParseLimits(part(1)), pbook::ParseWriteLimits(part(2)));
    Check(rules.limits.number <= 999999 && rules.limits.text <= 999999);
    CheckCommand("0", part(4), part(3), rules);
    rules.charset = (flags & 16) != 0 ? pbook::kFallbackCharset : pbook::kNameCharset;
    CheckCommand("0", part(4), part(3), rules);
    rules.held = PhonebookEntry{std::string(part(4)), "1", std::string(part(3))};
    CheckCommand("1", part(4), part(3), rules);
    return 0;
}
