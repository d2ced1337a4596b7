#include "messaging/core/Phonebook.h"

#include "messaging/core/PhoneNumber.h"
#include "messaging/core/SimState.h"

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

// A number the list shows: digits, "*" and "#", after a "+" that may lead
// (also empty, or the "+" alone: an entry without a number to dial is still
// the storage's, to change or delete).
bool IsListedNumber(std::string_view number) {
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (!(IsDigit(c) || c == '*' || c == '#' || (c == '+' && i == 0))) return false;
    }
    return true;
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
    const std::string_view number = line.substr(numberBegin, numberEnd - numberBegin);
    if (!IsListedNumber(number)) return false;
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

Limits ParseLimits(std::string_view reply) {
    Limits limits;
    const std::size_t label = reply.find("+CPBR:");
    if (label == std::string_view::npos) return limits;
    std::string_view line = reply.substr(label + 6);
    line = line.substr(0, line.find_first_of("\r\n"));
    // Past the index range: "(1-250)", or "1-250" without parentheses.
    const std::size_t open = line.find_first_not_of(' ');
    if (open == std::string_view::npos) return limits;
    std::size_t after = line[open] == '(' ? line.find(')', open) : open;
    if (after == std::string_view::npos) return limits;
    after = line.find(',', after);
    // <nlength>, then <tlength>; further fields are not lengths of these two.
    std::size_t* targets[] = {&limits.number, &limits.text};
    for (std::size_t* target : targets) {
        if (after == std::string_view::npos) break;
        const std::size_t next = line.find(',', after + 1);
        std::string_view field = line.substr(after + 1, next == std::string_view::npos ? next : next - after - 1);
        while (!field.empty() && field.front() == ' ')
            field.remove_prefix(1);
        while (!field.empty() && field.back() == ' ')
            field.remove_suffix(1);
        if (!field.empty() && field.size() <= 6 && DigitRun(field, 0) == field.size() && Value(field) > 0)
            *target = static_cast<std::size_t>(Value(field));
        after = next;
    }
    return limits;
}

std::string NameLengthText(std::size_t limit) {
    return "The name must not be longer than " + std::to_string(limit) + " characters";
}

std::string NumberLengthText(std::size_t limit) {
    return "The telephone number must not have more than " + std::to_string(limit) + " digits";
}

std::string CheckName(std::string_view name, std::size_t limit) {
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"') return kNameQuoteText;
        // C0 and C1 control characters and DEL: a CR ends the command, a
        // Ctrl-Z or ESC ends an input, others are no part of a name.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return kNameControlText;
    }
    if (name.size() > limit) return NameLengthText(limit);
    return "";
}

std::string CheckNumber(std::string_view number, std::size_t limit) {
    const std::string digits = phone::StripSeparators(number);
    if (!digits.empty() && !phone::IsValidPhoneNumber(digits)) return phone::kPhoneNumberLettersText;
    // A leading '+' is written as the number's type (145), not as a digit.
    const std::size_t count = digits.size() - (!digits.empty() && digits[0] == '+' ? 1 : 0);
    if (count > limit) return NumberLengthText(limit);
    return "";
}

namespace {
bool IsIndex(std::string_view index) {
    return !index.empty() && index.size() <= 3 && DigitRun(index, 0) == index.size();
}
} // namespace

std::optional<std::string> WriteCommand(std::string_view index, std::string_view typed, std::string_view name,
                                        const Limits& limits) {
    if (!CheckName(name, limits.text).empty() || !CheckNumber(typed, limits.number).empty()) return std::nullopt;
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

} // namespace pbook

// --- the exchanges ----------------------------------------------------------

PhonebookFlow::PhonebookFlow(AtRequest base, const pbook::ListTexts& texts, storage::Record record,
                             Options options)
    : m_base(std::move(base)), m_texts(texts), m_recording(record), m_options(std::move(options)) {}

AtRequest PhonebookFlow::With(std::string command, long long timeoutMs) const {
    return StepRequest(m_base, std::move(command), timeoutMs);
}

std::optional<AtRequest> PhonebookFlow::Start() {
    return Go(m_options.simCheck ? Step::Sim : Step::Record);
}

std::optional<AtRequest> PhonebookFlow::Go(Step step) {
    m_step = step;
    switch (step) {
    case Step::Sim:
        return simstate::Request(m_base);
    case Step::Record:
        if (auto r = m_recording.Start(m_base)) return r;
        return Go(Step::Storage);
    case Step::Change:
        return With(m_options.change, pbook::kWriteTimeoutMs);
    case Step::Storage:
        return With(m_texts.storageCommand, pbook::kStorageTimeoutMs);
    case Step::Test:
        return With("AT+CPBR=?\r", pbook::kTestTimeoutMs);
    case Step::Entries:
        return With("AT+CPBR=" + std::to_string(m_range.first) + "," + std::to_string(m_range.last) + "\r",
                    pbook::kEntriesTimeoutMs);
    case Step::Done:
        break;
    }
    return std::nullopt;
}

std::optional<AtRequest> PhonebookFlow::Fail(const AtReply& reply, const char* message) {
    m_step = Step::Done;
    if (reply.outcome == AtOutcome::Cancelled) {
        m_result.cancelled = true;
        return std::nullopt;
    }
    if (reply.outcome == AtOutcome::Lost && !reply.lost.empty())
        m_result.messages.push_back(reply.lost);
    else if (reply.outcome == AtOutcome::Lost || reply.outcome == AtOutcome::NotSent)
        m_result.messages.emplace_back(pbook::kNotInitedText);
    else if (message != nullptr && *message != '\0')
        m_result.messages.emplace_back(message);
    // After a write or delete the list no longer stands for the storage.
    if (m_result.changed) m_result.messages.emplace_back(pbook::kRelistFailedText);
    return std::nullopt;
}

std::optional<AtRequest> PhonebookFlow::OnReply(const AtReply& reply) {
    const bool ok = reply.outcome == AtOutcome::Ok;
    switch (m_step) {
    case Step::Sim:
        if (simstate::StepEnds(reply, m_result, [this](const char* m) {
                if (*m != '\0') m_result.messages.emplace_back(m);
            })) {
            m_step = Step::Done;
            return std::nullopt;
        }
        return Go(Step::Record);
    case Step::Record:
        if (auto next = m_recording.OnReply(m_base, reply)) return next;
        m_result.recordResult = m_recording.Result();
        if (reply.outcome == AtOutcome::Cancelled) return Fail(reply, nullptr);
        // The reading goes on: the storages are only what Disconnect gives back.
        if (m_result.recordResult < 0) m_result.messages.emplace_back(storage::kNotSavedText);
        return Go(Step::Storage);
    case Step::Storage:
        // A change goes into this storage, whichever another dialog selected since.
        if (!ok) return Fail(reply, m_options.change.empty() ? m_texts.noStorage : m_options.changeFailed);
        return Go(m_options.change.empty() ? Step::Test : Step::Change);
    case Step::Change:
        if (!ok) return Fail(reply, m_options.changeFailed);
        m_result.changed = true;
        return Go(Step::Test);
    case Step::Test: {
        if (!ok) return Fail(reply, m_texts.noTest);
        const std::optional<pbook::Range> range = pbook::ParseRange(reply.Reply());
        if (!range) return Fail(reply, m_texts.noRange);
        m_range = *range;
        m_result.limits = pbook::ParseLimits(reply.Reply());
        return Go(Step::Entries);
    }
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
