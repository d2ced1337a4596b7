#include "urc/core/IfDirective.h"

#include "platform/StrUtil.h"
#include "urc/core/SelfMark.h"

#include <climits>

namespace script {

// --- field cleaning -----------------------------------------------------------

std::string StripQuotePair(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return std::string(s.substr(1, s.size() - 2));
    return std::string(s);
}

std::string StripOneQuoteEach(std::string_view s) {
    if (!s.empty() && s.front() == '"') s.remove_prefix(1);
    if (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return std::string(s);
}

std::string StripAllQuotes(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return std::string(s);
}

bool IsEmptyQuotes(std::string_view s) {
    return str::Trim(s, " \t") == "\"\"";
}

std::vector<std::string> SplitFields(std::string_view paramText, std::size_t count) {
    std::vector<std::string> fields;
    long pos = 0;
    while (pos >= 0) {
        std::string field = str::Tokenize(paramText, "~", pos);
        if (pos < 0) break;
        fields.push_back(str::Trim(field));
    }
    if (fields.size() < count) fields.resize(count);
    return fields;
}

std::vector<std::string> ReadRows(const std::vector<std::string>& siblings, const char* const* keys,
                                  std::size_t count) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < count && i < siblings.size(); ++i) {
        if (!str::StartsWith(siblings[i], keys[i])) break;
        values.push_back(str::Mid(siblings[i], static_cast<long>(std::string_view(keys[i]).size())));
    }
    return values;
}

namespace {

// The required fields of the conditional exchange.
bool Required(int field) {
    return field != 2 && field != 7 && field != 8; // Prefix, OnERROR, OnTIMEOUT may be empty
}

std::string* FieldAt(IfFields& f, int i) {
    std::string* all[9] = {&f.command, &f.timeout, &f.prefix,  &f.howMany,  &f.condition,
                           &f.onTrue,  &f.onFalse, &f.onError, &f.onTimeout};
    return all[i];
}

// Cleans field `i` as read from the line (`inline`) or from its row.
std::string Clean(int i, std::string_view v, bool fromLine) {
    switch (i) {
    case 1:
        // A Timeout written as "" is empty: the waiting directives write it so
        // when theirs was missing, and an empty time-out is no time-out.
        return IsEmptyQuotes(v) ? std::string() : std::string(v);
    case 5:
    case 6:
        return StripOneQuoteEach(v);
    case 7:
    case 8:
        // From a row a value of two double quotes is empty too: what the tree
        // writes for an empty field must not run as a line of its own.
        return fromLine ? StripAllQuotes(v) : (IsEmptyQuotes(v) ? std::string() : std::string(v));
    default:
        return StripQuotePair(v);
    }
}

std::optional<IfFields> ReadIf(const std::vector<std::string>& raw, bool fromLine) {
    IfFields f;
    for (int i = 0; i < 9; ++i) {
        const std::string v =
            i < static_cast<int>(raw.size()) ? raw[static_cast<std::size_t>(i)] : std::string();
        *FieldAt(f, i) = Clean(i, v, fromLine);
        if (Required(i) && FieldAt(f, i)->empty()) return std::nullopt;
    }
    return f;
}

} // namespace

std::optional<IfFields> ReadIfInline(std::string_view paramText) {
    return ReadIf(SplitFields(paramText, 9), true);
}

std::optional<IfFields> ReadIfRows(const std::vector<std::string>& siblings) {
    std::vector<std::string> raw = ReadRows(siblings, kIfRowKeys, 9);
    if (raw.size() < 7) return std::nullopt; // a row among the first seven is missing or misspelt
    return ReadIf(raw, false);
}

IfForm IfFormOf(std::string_view line) {
    if (str::StartsWith(line, "ZQ##IIF")) return IfForm::Inline;
    if (str::StartsWith(line, "ZQ##IF")) return IfForm::Rows;
    return IfForm::None;
}

// --- time-outs ----------------------------------------------------------------

std::string TimerExpiredText(std::string_view timeoutField) {
    return "Timer Expired: no final result code within " + std::to_string(ParseTimeoutMs(timeoutField)) +
           " ms (Timeout " + std::string(timeoutField) +
           ").\r\nThe module may still answer; a longer Timeout (\"ms\", \"s\" or \"m\") gives it more "
           "time.\r\n";
}

long long ParseTimeoutMs(std::string_view field) {
    long long factor = 1;
    std::string_view number = field;
    if (str::EndsWith(field, "ms")) {
        number = field.substr(0, field.size() - 2);
    } else if (str::EndsWith(field, "s")) {
        number = field.substr(0, field.size() - 1);
        factor = 1000;
    } else if (str::EndsWith(field, "m")) {
        number = field.substr(0, field.size() - 1);
        factor = 60000;
    }
    const long long n = str::ToLong(number);
    if (n > LLONG_MAX / factor) return LLONG_MAX;
    if (n < LLONG_MIN / factor) return LLONG_MIN;
    return n * factor;
}

// --- values and condition -----------------------------------------------------

ExtractedValues ExtractValues(std::string_view reply, std::string_view prefix, bool wholeValue) {
    ExtractedValues out;
    while (!reply.empty() && (reply.front() == '\r' || reply.front() == '\n'))
        reply.remove_prefix(1);
    if (!str::StartsWith(reply, prefix)) return out;
    out.prefixMatched = true;
    std::string_view text = reply.substr(prefix.size());
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    if (wholeValue) {
        out.values[0] = str::Trim(text);
        out.count = 1;
        return out;
    }
    long pos = 0;
    for (int i = 0; i < kMaxValues; ++i) {
        const std::string token = str::Tokenize(text, ",", pos);
        if (token.empty()) break;
        out.values[static_cast<std::size_t>(i)] = str::Trim(token);
        out.count = i + 1;
    }
    return out;
}

Condition ParseCondition(std::string_view c) {
    Condition out;
    if (c.find('(') == std::string_view::npos) {
        std::string single = str::Trim(c);
        if (!single.empty()) out.tests.push_back(single);
        return out;
    }
    std::size_t pos = 0; // where the text before the next test (its operator) begins
    while (out.tests.size() < static_cast<std::size_t>(kMaxValues)) {
        const std::size_t open = c.find('(', pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = c.find(')', open + 1);
        const std::size_t end = close == std::string_view::npos ? c.size() : close;
        const std::string test = std::string(c.substr(open + 1, end - open - 1));
        const std::size_t after = close == std::string_view::npos ? c.size() : close + 1;
        if (str::Trim(test).empty()) {
            // "()" holds no test: passed over, the operator after it joins
            // the tests around it.
            pos = after;
            continue;
        }
        if (!out.tests.empty()) out.ops.push_back(str::Trim(c.substr(pos, open - pos)));
        out.tests.push_back(test);
        pos = after;
    }
    return out;
}

namespace {
long long Number(std::string_view s) {
    return str::ToLong(s);
}
} // namespace

bool EvaluateTest(std::string_view t, const IfValues& values, bool wholeValue) {
    if (t.size() < 3) return false;
    const char d = t[1];
    if (d < '1' || d > '9') return false;
    const std::string& value = values[static_cast<std::size_t>(d - '1')];
    if (t.substr(2, 4) == ".NUM") {
        if (wholeValue || t.size() < 7) return false;
        const long long a = Number(value);
        const std::string_view two = t.substr(6, 2);
        if (two == "!=") return a != Number(t.substr(8));
        if (two == ">=") return a >= Number(t.substr(8));
        if (two == "<=") return a <= Number(t.substr(8));
        const long long b = Number(t.substr(7));
        switch (t[6]) {
        case '=':
            return a == b;
        case '>':
            return a > b;
        case '<':
            return a < b;
        default:
            return false;
        }
    }
    switch (t[2]) {
    case '=':
        return value == t.substr(3);
    case '[':
        return value.find(t.substr(3)) != std::string::npos;
    case '!':
        return t.size() >= 4 && t[3] == '=' && value != t.substr(4);
    default:
        return false;
    }
}

bool EvaluateCondition(std::string_view condition, const IfValues& values, bool wholeValue) {
    const Condition c = ParseCondition(condition);
    if (c.tests.empty()) return false;
    bool verdict = EvaluateTest(c.tests[0], values, wholeValue);
    for (std::size_t i = 0; i < c.ops.size() && i + 1 < c.tests.size(); ++i) {
        const bool next = EvaluateTest(c.tests[i + 1], values, wholeValue);
        if (c.ops[i] == "&&")
            verdict = verdict && next;
        else if (c.ops[i] == "||")
            verdict = verdict || next;
    }
    return verdict;
}

// --- the outcome --------------------------------------------------------------

IfResult DecideIf(const IfFields& fields, const IfRunFlags& flags, const AtReply& reply,
                  const std::string& stopLines) {
    IfResult r;
    auto print = [&r](const std::string& s) {
        if (!s.empty()) r.prints.push_back(s);
    };
    // The reply as it came, its last line ended: what follows it (a verdict,
    // the time-out lines, a follow-up's output) starts a line of its own also
    // after a numeric result code, which ends with CR alone.
    auto printReply = [&print, &r](const std::string& raw) {
        if (raw.empty()) return;
        r.replyPrints.push_back(r.prints.size());
        if (raw.back() == '\n')
            print(raw);
        else
            print(raw + (raw.back() == '\r' ? "\n" : "\r\n"));
    };
    switch (reply.outcome) {
    case AtOutcome::Ok:
    case AtOutcome::Expected: {
        print(stopLines);
        if (fields.howMany == "0") {
            printReply(reply.raw);
            r.followUp = fields.onTrue;
            break;
        }
        const ExtractedValues v = ExtractValues(reply.Reply(), fields.prefix, flags.wholeValue);
        const bool verdict =
            v.prefixMatched && EvaluateCondition(fields.condition, v.values, flags.wholeValue);
        printReply(reply.raw);
        const char* line =
            flags.internalCall ? (verdict ? kStringFound : kStringNotFound) : (verdict ? kIfTrue : kIfFalse);
        print(std::string(kSelfMark) + line);
        r.followUp = verdict ? fields.onTrue : fields.onFalse;
        break;
    }
    case AtOutcome::Error:
        print(stopLines);
        printReply(reply.raw);
        r.followUp = fields.onError;
        break;
    case AtOutcome::TimedOut:
    case AtOutcome::Lost:
        // What did come is shown: a slow module's partial answer is what the
        // engineer needs to see when the wait runs out.
        print(stopLines);
        printReply(reply.raw);
        print(fields.command + "\r");
        print("\r\n\r\n" + TimerExpiredText(fields.timeout));
        r.followUp = fields.onTimeout;
        break;
    case AtOutcome::Cancelled:
    case AtOutcome::NotSent:
        printReply(reply.raw);
        break;
    }
    return r;
}

} // namespace script
