#include "messaging/core/Phonebook.h"
#include "exchange/core/AtReply.h"

#include "messaging/core/PhoneNumber.h"
#include "messaging/core/SimState.h"
#include "messaging/core/SmsSend.h"
#include "platform/StrUtil.h"

namespace pbook {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// The digits from `p` on.
std::size_t DigitRun(std::string_view s, std::size_t p) {
    std::size_t n = 0;
    while (p + n < s.size() && IsDigit(s[p + n]))
        ++n;
    return n;
}
int Value(std::string_view digits) {
    int v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

// Where the name that opens at `p` closes: the first quote after which the
// line ends, the next field begins (a comma, then a digit, a quote, another
// comma or the line's end) or the next entry does. A quote inside a name
// (which the module should not send) stays part of it.
std::size_t NameEnd(std::string_view line, std::size_t p) {
    for (std::size_t q = line.find('"', p); q != std::string_view::npos; q = line.find('"', q + 1)) {
        const std::string_view after = line.substr(q + 1);
        if (after.empty() || after.substr(0, 7) == "+CPBR: ") return q;
        if (after[0] == ',' && (after.size() == 1 || IsDigit(after[1]) || after[1] == '"' || after[1] == ','))
            return q;
    }
    return std::string_view::npos;
}

// The entry whose "+CPBR: " begins at `p` of `line`; its end in `end`.
bool MatchEntry(std::string_view line, std::size_t p, PhonebookEntry& entry, std::size_t& end) {
    p += 7; // "+CPBR: "
    const std::size_t indexDigits = DigitRun(line, p);
    if (indexDigits < 1 || indexDigits > 3 || p + indexDigits >= line.size() || line[p + indexDigits] != ',')
        return false;
    const std::string_view index = line.substr(p, indexDigits);
    p += indexDigits + 1;
    if (p >= line.size() || line[p] != '"') return false;
    const std::size_t numberBegin = ++p;
    const std::size_t numberEnd = line.find('"', p);
    if (numberEnd == std::string_view::npos) return false;
    // Whatever the number holds: the entry is the storage's, to see, change
    // or delete.
    const std::string_view number = line.substr(numberBegin, numberEnd - numberBegin);
    p = numberEnd + 1;
    if (p >= line.size() || line[p] != ',') return false;
    ++p;
    if (DigitRun(line, p) < 3 || p + 3 >= line.size() || line[p + 3] != ',') return false;
    p += 4;
    if (p >= line.size() || line[p] != '"') return false;
    const std::size_t nameBegin = ++p;
    const std::size_t nameEnd = NameEnd(line, nameBegin);
    if (nameEnd == std::string_view::npos) return false;
    entry.m_strIndex = std::string(index);
    entry.m_strNumber = std::string(number);
    entry.m_strName = std::string(line.substr(nameBegin, nameEnd - nameBegin));
    end = nameEnd + 1;
    return true;
}

} // namespace

std::optional<Range> ParseRange(std::string_view reply) {
    for (std::size_t s = 0; s < reply.size(); ++s) {
        const std::size_t run = DigitRun(reply, s);
        // The longest start of one to three digits that a '-' and a digit follow.
        for (std::size_t n = std::min<std::size_t>(run, 3); n >= 1; --n) {
            const std::size_t dash = s + n;
            if (dash + 1 >= reply.size() || reply[dash] != '-' || !IsDigit(reply[dash + 1])) continue;
            const std::size_t lastDigits = std::min<std::size_t>(DigitRun(reply, dash + 1), 3);
            return Range{Value(reply.substr(s, n)), Value(reply.substr(dash + 1, lastDigits))};
        }
    }
    return std::nullopt;
}

std::vector<PhonebookEntry> ParseEntries(std::string_view reply) {
    std::vector<PhonebookEntry> entries;
    std::size_t b = 0;
    while (b < reply.size()) {
        std::size_t e = reply.find_first_of("\r\n", b);
        if (e == std::string_view::npos) e = reply.size();
        const std::string_view line = reply.substr(b, e - b);
        std::size_t from = 0;
        for (std::size_t p = line.find("+CPBR: "); p != std::string_view::npos;
             p = line.find("+CPBR: ", from)) {
            PhonebookEntry entry;
            std::size_t end = 0;
            if (MatchEntry(line, p, entry, end)) {
                entries.push_back(std::move(entry));
                from = end;
            } else {
                from = p + 1;
            }
        }
        b = e + 1;
    }
    return entries;
}

namespace {

// The fields of the test answer's line after `label`, split at the commas
// outside parentheses, blanks around each dropped.
std::vector<std::string_view> TestFields(std::string_view reply, std::string_view label) {
    std::vector<std::string_view> fields;
    const std::size_t at = reply.find(label);
    if (at == std::string_view::npos) return fields;
    std::string_view line = reply.substr(at + label.size());
    line = line.substr(0, line.find_first_of("\r\n"));
    int depth = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '(') ++depth;
        if (i < line.size() && line[i] == ')' && depth > 0) --depth;
        if (i < line.size() && (line[i] != ',' || depth > 0)) continue;
        std::string_view field = line.substr(begin, i - begin);
        while (!field.empty() && field.front() == ' ')
            field.remove_prefix(1);
        while (!field.empty() && field.back() == ' ')
            field.remove_suffix(1);
        fields.push_back(field);
        begin = i + 1;
    }
    return fields;
}

// A length field: a number from 1 up (of at most six digits), else 0.
std::size_t LengthOf(const std::vector<std::string_view>& fields, std::size_t k) {
    if (k >= fields.size()) return 0;
    const std::string_view field = fields[k];
    if (field.empty() || field.size() > 6 || DigitRun(field, 0) != field.size()) return 0;
    return static_cast<std::size_t>(Value(field));
}

} // namespace

Limits ParseLimits(std::string_view reply) {
    // "(1-250),40,18": the range, <nlength>, <tlength>.
    const std::vector<std::string_view> fields = TestFields(reply, "+CPBR:");
    return Limits{LengthOf(fields, 1), LengthOf(fields, 2)};
}

Limits ParseWriteLimits(std::string_view reply) {
    // "(1-250),40,(129,145),18": the range, <nlength>, the types, <tlength>.
    const std::vector<std::string_view> fields = TestFields(reply, "+CPBW:");
    return Limits{LengthOf(fields, 1), LengthOf(fields, 3)};
}

Limits Completed(Limits limits, const Limits& more) {
    if (limits.number == 0) limits.number = more.number;
    if (limits.text == 0) limits.text = more.text;
    return limits;
}

std::string NameLengthText(std::size_t limit) {
    return "The name must not be longer than " + std::to_string(limit) + " characters";
}

std::string NumberLengthText(std::size_t limit) {
    return "The telephone number must not have more than " + std::to_string(limit) + " digits";
}

namespace {

// Latin-1 bytes as UTF-16, for naming them.
std::u16string Wide(std::string_view bytes) {
    std::u16string out;
    for (char c : bytes)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

bool IsHeldName(std::string_view name, const WriteRules& rules) {
    return rules.held && rules.held->m_strName == name;
}

// A character of a phonebook number after its first.
bool IsNumberCharacter(char c) {
    return IsDigit(c) || c == '*' || c == '#' || c == ',' || c == 'p' || c == 'P' || c == 'w' || c == 'W';
}

} // namespace

std::string CharsetText(std::string_view name, std::string_view charset) {
    if (charset == kNameCharset) return "";
    std::string beyond;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 || c > 0x7E) && beyond.find(ch) == std::string::npos) beyond += ch;
    }
    if (beyond.empty()) return "";
    return "The module takes names in the character set \"" + std::string(charset) +
           "\" only (it refused \"" + kNameCharset + "\"), which cannot carry " +
           str::NameCharacters(Wide(beyond)) + ".";
}

std::string CheckName(std::string_view name, const WriteRules& rules) {
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"') return kNameQuoteText;
        // C0 and C1 control characters and DEL: a CR ends the command, a
        // Ctrl-Z or ESC ends an input, others are no part of a name.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return kNameControlText;
    }
    // The name the SIM holds goes back as it is.
    if (IsHeldName(name, rules)) return "";
    if (std::string text = CharsetText(name, rules.charset); !text.empty()) return text;
    if (rules.limits.text > 0 && name.size() > rules.limits.text) return NameLengthText(rules.limits.text);
    return "";
}

std::string CheckNumber(std::string_view typed, const WriteRules& rules) {
    const std::string number = phone::StripSeparators(typed);
    // The number the SIM holds goes back as it is, unless it would end or
    // change the command.
    if (rules.held && rules.held->m_strNumber == number) {
        for (char ch : number) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return kNumberControlText;
        }
        return "";
    }
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        const bool ok = i == 0 ? IsDigit(c) || c == '+' || c == '*' || c == '#' : IsNumberCharacter(c);
        if (ok) continue;
        return "The telephone number must not hold " + str::NameCharacters(Wide(number.substr(i, 1))) +
               (i == 0 ? " first" : "") +
               ": a phonebook number holds digits, \"*\" and \"#\", after its first place also the "
               "pause \",\" or \"p\" and the wait \"w\" (a \"+\" only first).";
    }
    // A leading '+' is written as the number's type (145), not as a digit.
    const std::size_t count = number.size() - (!number.empty() && number[0] == '+' ? 1 : 0);
    if (rules.limits.number > 0 && count > rules.limits.number) return NumberLengthText(rules.limits.number);
    return "";
}

namespace {
bool IsIndex(std::string_view index) {
    return !index.empty() && index.size() <= 3 && DigitRun(index, 0) == index.size();
}
} // namespace

std::optional<std::string> WriteCommand(std::string_view index, std::string_view typed, std::string_view name,
                                        const WriteRules& rules) {
    if (!CheckName(name, rules).empty() || !CheckNumber(typed, rules).empty()) return std::nullopt;
    const bool fresh = index.empty() || index == "0";
    if (!fresh && !IsIndex(index)) return std::nullopt;
    // The number as the list shows it again: without separators.
    const std::string number = phone::StripSeparators(typed);
    const char* type = !number.empty() && number[0] == '+' ? "145" : "129";
    std::string c = "AT+CPBW=";
    if (!fresh) c += index;
    c += ",\"";
    c += number;
    c += "\",";
    c += type;
    c += ",\"";
    c += name;
    c += "\"\r";
    return c;
}

std::optional<std::string> DeleteCommand(std::string_view index) {
    if (!IsIndex(index)) return std::nullopt;
    return "AT+CPBW=" + std::string(index) + "\r";
}

std::string CharsetRefusedText(std::string_view answer) {
    return "The module took neither the character set \"" + std::string(kNameCharset) + "\" nor \"" +
           kFallbackCharset + "\" for names (AT+CSCS answered " + str::Trim(answer, " \r\n") +
           "), so names cannot be read or written in a known character set.\nCheck what AT+CSCS=? "
           "offers in the terminal.";
}

std::string ChangeRefusedText(const char* failed, std::string_view answer) {
    const std::string line = atreply::NamedResult(answer);
    if (line.empty()) return failed;
    return std::string(failed) + ": the module answered " + line;
}

} // namespace pbook

// --- the exchanges ----------------------------------------------------------

PhonebookFlow::PhonebookFlow(AtRequest base, const pbook::ListTexts& texts, storage::Record record,
                             Options options)
    : m_base(std::move(base)), m_texts(texts), m_recording(record, storage::kStorages | storage::kCharset),
      m_options(std::move(options)) {}

AtRequest PhonebookFlow::With(std::string command, long long timeoutMs) const {
    return StepRequest(m_base, std::move(command), timeoutMs);
}

AtRequest PhonebookFlow::Reading(std::string command, long long timeoutMs, const char* name) const {
    return StepRequest(m_base, std::move(command), timeoutMs, {reading::AnswerForm::Named(name)});
}

std::optional<AtRequest> PhonebookFlow::Start() {
    return Go(m_options.simCheck ? Step::Sim : Step::Record);
}

namespace {
std::string CharsetCommand(const char* charset) {
    return std::string("AT+CSCS=\"") + charset + "\"\r";
}
} // namespace

std::optional<AtRequest> PhonebookFlow::Go(Step step) {
    m_step = step;
    switch (step) {
    case Step::Sim:
        return simstate::Request(m_base);
    case Step::Record:
        if (auto r = m_recording.Start(m_base)) return r;
        return Go(Step::Charset);
    case Step::Charset:
        return With(CharsetCommand(pbook::kNameCharset), pbook::kStorageTimeoutMs);
    case Step::FallbackCharset:
        return With(CharsetCommand(pbook::kFallbackCharset), pbook::kStorageTimeoutMs);
    case Step::Change:
        return With(m_options.change, pbook::kWriteTimeoutMs);
    case Step::Storage:
        return With(m_texts.storageCommand, pbook::kStorageTimeoutMs);
    case Step::Test:
        return Reading("AT+CPBR=?\r", pbook::kTestTimeoutMs, "+CPBR");
    case Step::WriteTest:
        return Reading("AT+CPBW=?\r", pbook::kTestTimeoutMs, "+CPBW");
    case Step::Entries:
        return Reading("AT+CPBR=" + std::to_string(m_range.first) + "," + std::to_string(m_range.last) + "\r",
                       pbook::kEntriesTimeoutMs, "+CPBR");
    case Step::Done:
        break;
    }
    return std::nullopt;
}

std::optional<AtRequest> PhonebookFlow::Fail(const AtReply& reply, const char* message) {
    return FailWith(reply, message != nullptr ? std::string(message) : std::string());
}

std::optional<AtRequest> PhonebookFlow::FailWith(const AtReply& reply, const std::string& message) {
    m_step = Step::Done;
    if (reply.outcome == AtOutcome::Cancelled) {
        m_result.cancelled = true;
        return std::nullopt;
    }
    if (reply.outcome == AtOutcome::Lost && !reply.lost.empty())
        m_result.messages.push_back(reply.lost);
    else if (reply.outcome == AtOutcome::Lost || reply.outcome == AtOutcome::NotSent)
        m_result.messages.emplace_back(pbook::kNotInitedText);
    else if (!message.empty())
        m_result.messages.push_back(message);
    // After a write or delete the list no longer stands for the storage.
    if (m_result.changed) m_result.messages.emplace_back(pbook::kRelistFailedText);
    return std::nullopt;
}

std::optional<AtRequest> PhonebookFlow::CharsetTaken(const char* charset) {
    m_result.charset = charset;
    // A name the module's character set cannot carry is not written.
    if (!m_options.change.empty() && m_options.name) {
        pbook::WriteRules rules;
        rules.limits = {}; // judged before; the module judges them again
        rules.charset = charset;
        rules.held = m_options.held;
        if (const std::string refused = pbook::CheckName(*m_options.name, rules); !refused.empty()) {
            m_step = Step::Done;
            const char* failed = m_options.changeFailed != nullptr ? m_options.changeFailed : "";
            m_result.messages.push_back(std::string(failed) + ":\n" + refused);
            return std::nullopt;
        }
    }
    return Go(Step::Storage);
}

std::optional<AtRequest> PhonebookFlow::OnReply(const AtReply& reply) {
    const bool ok = reply.outcome == AtOutcome::Ok;
    switch (m_step) {
    case Step::Sim:
        if (simstate::StepEnds(reply, m_result, m_base.port, [this](const char* m) {
                if (*m != '\0') m_result.messages.emplace_back(m);
            })) {
            m_step = Step::Done;
            return std::nullopt;
        }
        return Go(Step::Record);
    case Step::Record:
        if (auto next = m_recording.OnReply(m_base, reply)) return next;
        if (reply.outcome == AtOutcome::Cancelled || reply.outcome == AtOutcome::Lost ||
            reply.outcome == AtOutcome::NotSent)
            return Fail(reply, nullptr);
        // The reading goes on: the record is only what Disconnect gives back.
        m_result.notRecorded = m_recording.NotRecordedText();
        if (!m_result.notRecorded.empty()) m_result.messages.push_back(m_result.notRecorded);
        return Go(Step::Charset);
    case Step::Charset:
        if (ok) return CharsetTaken(pbook::kNameCharset);
        // Refused: the module's plainer set; not answered: the reading ends.
        if (reply.outcome == AtOutcome::Error) return Go(Step::FallbackCharset);
        return FailWith(reply, pbook::CharsetRefusedText("no answer to AT+CSCS=\"" +
                                                         std::string(pbook::kNameCharset) + "\""));
    case Step::FallbackCharset:
        if (ok) return CharsetTaken(pbook::kFallbackCharset);
        return FailWith(reply, pbook::CharsetRefusedText(reply.Answered() ? reply.finalLine : "nothing"));
    case Step::Storage:
        // A change goes into this storage, whichever another dialog selected since.
        if (!ok) return Fail(reply, m_options.change.empty() ? m_texts.noStorage : m_options.changeFailed);
        return Go(m_options.change.empty() ? Step::Test : Step::Change);
    case Step::Change:
        if (!ok) {
            const char* failed = m_options.changeFailed != nullptr ? m_options.changeFailed : "";
            return FailWith(reply, reply.outcome == AtOutcome::Error
                                       ? pbook::ChangeRefusedText(failed, reply.finalLine)
                                       : std::string(failed));
        }
        m_result.changed = true;
        return Go(Step::Test);
    case Step::Test: {
        if (!ok) return Fail(reply, m_texts.noTest);
        const std::optional<pbook::Range> range = pbook::ParseRange(reply.Reply());
        if (!range) return Fail(reply, m_texts.noRange);
        m_range = *range;
        m_result.limits = pbook::ParseLimits(reply.Reply());
        // Where the entries are written, lengths the reading did not give
        // are asked of the write.
        if (m_texts.written && (m_result.limits.number == 0 || m_result.limits.text == 0))
            return Go(Step::WriteTest);
        return Go(Step::Entries);
    }
    case Step::WriteTest:
        if (reply.outcome == AtOutcome::Cancelled) return Fail(reply, nullptr);
        // Without an answer the lengths stay unknown: the module judges.
        if (ok) m_result.limits = pbook::Completed(m_result.limits, pbook::ParseWriteLimits(reply.Reply()));
        return Go(Step::Entries);
    case Step::Entries:
        if (!ok) return Fail(reply, m_texts.noEntries);
        m_result.entries = pbook::ParseEntries(reply.Reply());
        m_result.listed = true;
        m_step = Step::Done;
        return std::nullopt;
    case Step::Done:
        break;
    }
    return std::nullopt;
}
