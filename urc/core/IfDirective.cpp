#include "urc/core/IfDirective.h"

#include "exchange/core/AtReply.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"
#include "urc/core/SelfMark.h"

#include <algorithm>
#include <climits>

namespace script {

// --- field cleaning -----------------------------------------------------------

std::string_view StripQuotePair(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

std::string_view StripOneQuoteEach(std::string_view s) {
    if (!s.empty() && s.front() == '"') s.remove_prefix(1);
    if (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

std::string_view StripAllQuotes(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return s;
}

namespace {
std::string_view TrimView(std::string_view s, std::string_view chars = " \t\r\n") {
    const std::size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(chars) - b + 1);
}
} // namespace

bool IsEmptyQuotes(std::string_view s) {
    return TrimView(s, " \t") == "\"\"";
}

std::vector<std::string_view> FieldViews(std::string_view paramText, std::size_t count) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < paramText.size()) {
        const std::size_t b = paramText.find_first_not_of('~', pos);
        if (b == std::string_view::npos) break;
        std::size_t e = paramText.find('~', b);
        if (e == std::string_view::npos) e = paramText.size();
        fields.push_back(TrimView(paramText.substr(b, e - b)));
        pos = e + 1;
    }
    if (fields.size() < count) fields.resize(count);
    return fields;
}

std::vector<std::string> SplitFields(std::string_view paramText, std::size_t count) {
    const std::vector<std::string_view> views = FieldViews(paramText, count);
    return std::vector<std::string>(views.begin(), views.end());
}

std::size_t CountFields(std::string_view paramText) {
    return FieldViews(paramText).size();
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

secret::Text* FieldAt(IfFields& f, int i) {
    secret::Text* all[9] = {&f.command, &f.timeout, &f.prefix,  &f.howMany,  &f.condition,
                           &f.onTrue,  &f.onFalse, &f.onError, &f.onTimeout};
    return all[i];
}

// Cleans field `i` as read from the line (`inline`) or from its row: the
// part of `v` that is its value.
std::string_view Clean(int i, std::string_view v, bool fromLine) {
    switch (i) {
    case 1:
        // A Timeout written as "" is empty: the waiting directives write it so
        // when theirs was missing, and an empty time-out is no time-out.
        return IsEmptyQuotes(v) ? std::string_view() : v;
    case 5:
    case 6:
        return StripOneQuoteEach(v);
    case 7:
    case 8:
        // From a row a value of two double quotes is empty too: what the tree
        // writes for an empty field must not run as a line of its own.
        return fromLine ? StripAllQuotes(v) : (IsEmptyQuotes(v) ? std::string_view() : v);
    default:
        return StripQuotePair(v);
    }
}

std::optional<IfFields> ReadIf(const std::vector<std::string_view>& raw, std::size_t given, bool fromLine,
                               std::string* issue) {
    IfFields f;
    for (int i = 0; i < 9; ++i) {
        const std::string_view v =
            i < static_cast<int>(raw.size()) ? raw[static_cast<std::size_t>(i)] : std::string_view();
        *FieldAt(f, i) = Clean(i, v, fromLine);
        if (Required(i) && FieldAt(f, i)->empty()) {
            if (issue != nullptr)
                *issue = FieldIssue(kIfRowKeys, static_cast<std::size_t>(i), given, !fromLine, "ZQ##IF");
            return std::nullopt;
        }
    }
    // The two fields that are read as numbers: a word is no number ("zero"
    // would wait 0 ms or test the reply where no test was meant).
    const std::string timeoutIssue = NumberFieldIssue(kIfRowKeys, 1, f.timeout.View(), !fromLine);
    const std::string countIssue = NumberFieldIssue(kIfRowKeys, 3, f.howMany.View(), !fromLine);
    if (!timeoutIssue.empty() || !countIssue.empty()) {
        if (issue != nullptr) *issue = !timeoutIssue.empty() ? timeoutIssue : countIssue;
        return std::nullopt;
    }
    return f;
}

std::string Ordinal(std::size_t n) {
    static const char* const kWords[] = {"first", "second", "third", "fourth", "fifth",
                                         "sixth", "seventh", "eighth", "ninth"};
    return n >= 1 && n <= 9 ? kWords[n - 1] : std::to_string(n) + "th";
}

} // namespace

std::string FieldIssue(const char* const* keys, std::size_t i, std::size_t given, bool rows,
                       std::string_view directive) {
    const std::string key = keys[i];
    const std::string name = str::TrimRight(key, ":");
    if (rows) {
        if (i >= given)
            return "the " + Ordinal(i + 1) + " row under " + std::string(directive) +
                   " is missing or does not begin with \"" + key + "\" (exact case, nothing before it).";
        return "the \"" + key + "\" row is empty.";
    }
    if (i >= given)
        return "the " + name + " field (the " + Ordinal(i + 1) + ") is missing: the line holds " +
               std::to_string(given) + (given == 1 ? " field" : " fields") +
               ".\r\nA run of \"~\" counts as one separator, so an empty field is written \"\".";
    return "the " + name + " field (the " + Ordinal(i + 1) + ") is empty.";
}

bool ReadsAsNumber(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    return i < field.size() && field[i] >= '0' && field[i] <= '9';
}

std::string NumberFieldIssue(const char* const* keys, std::size_t i, std::string_view value, bool rows) {
    if (value.empty() || ReadsAsNumber(value)) return {};
    const std::string key = keys[i];
    const std::string name = str::TrimRight(key, ":");
    const std::string where = rows ? "the \"" + key + "\" row" : "the " + name + " field (the " + Ordinal(i + 1) + ")";
    const bool time = name == "Timeout";
    return where + " reads \"" + std::string(value) + "\", which is no number: " +
           (time ? "a time-out is a number with \"ms\", \"s\" or \"m\" (500ms, 2s, 1m)."
                 : "it takes a number (0: no test, the reply's OK runs the next field at once).");
}

std::string RunOfTildesNote(std::string_view paramText, const char* const* keys, std::size_t count) {
    // Where the first field is left out ("~" first) or one between two
    // others ("~~"): the tokens before it name the place.
    std::size_t at = std::string_view::npos;
    const std::size_t first = paramText.find_first_not_of(" \t");
    if (first != std::string_view::npos && paramText[first] == '~')
        at = first;
    else
        at = paramText.find("~~");
    if (at == std::string_view::npos) return {};
    const std::size_t before = CountFields(paramText.substr(0, at));
    const std::string place =
        before == 0 ? std::string("before the first field")
                    : "after the " + str::TrimRight(std::string(keys[std::min(before, count) - 1]), ":") +
                          " field (the " + Ordinal(before) + ")";
    return "The line holds a run of \"~\" " + place +
           ": a run of \"~\" counts as one separator, so no field stands there and the fields after it "
           "moved one place forward; an empty field is written \"\".";
}

std::string WithRunOfTildesNote(std::string issue, std::string_view paramText, const char* const* keys,
                                std::size_t count) {
    const std::string note = RunOfTildesNote(paramText, keys, count);
    if (issue.empty() || note.empty()) return issue;
    // The general word on runs of "~" gives way to the one that says where.
    static constexpr std::string_view kGeneral =
        "\r\nA run of \"~\" counts as one separator, so an empty field is written \"\".";
    if (const std::size_t g = issue.find(kGeneral); g != std::string::npos) issue.erase(g, kGeneral.size());
    return issue + "\r\n" + note;
}

std::string ParameterIssueText(std::string_view name, std::string_view issue) {
    std::string why(issue);
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z') why[0] = static_cast<char>(why[0] - 'a' + 'A');
    return "\r\n\r\n" + std::string(name) + "   >>> Parameter Issue <<<\r\n" + why +
           " Nothing was sent.\r\n\r\n";
}

std::optional<IfFields> ReadIfInline(std::string_view paramText, std::string* issue) {
    const std::size_t given = CountFields(paramText);
    std::optional<IfFields> f = ReadIf(FieldViews(paramText, 9), given, true, issue);
    if (!f && issue != nullptr) *issue = WithRunOfTildesNote(*issue, paramText, kIfRowKeys, 9);
    return f;
}

std::optional<IfFields> ReadIfRows(const std::vector<std::string>& siblings, std::string* issue) {
    const std::vector<std::string> raw = ReadRows(siblings, kIfRowKeys, 9);
    if (raw.size() < 7) { // a row among the first seven is missing or misspelt
        if (issue != nullptr) *issue = FieldIssue(kIfRowKeys, raw.size(), raw.size(), true, "ZQ##IF");
        return std::nullopt;
    }
    return ReadIf(std::vector<std::string_view>(raw.begin(), raw.end()), raw.size(), false, issue);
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

std::string StringNotSeenText(std::string_view expect, std::string_view timeoutField,
                              std::string_view finalLine) {
    const std::string longer = "a longer Timeout (\"ms\", \"s\" or \"m\") gives the module more time.\r\n";
    return "Timer Expired: the string \"" + std::string(expect) + "\" was not seen within " +
           std::to_string(ParseTimeoutMs(timeoutField)) + " ms (Timeout " + std::string(timeoutField) + ").\r\n" +
           (finalLine.empty() ? "No final result code came either; "
                              : "The module answered \"" + atreply::NamedResult(finalLine) +
                                    "\", but did not send the string; ") +
           longer;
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

namespace {

// The final result code that came after the echo of a reply that did not end
// on it (a wait for a string of its own); "" when none came.
std::string AnsweredWith(const AtReply& reply) {
    const atreply::FinalLine f =
        atreply::FindFinalLine(reply.text, reply.replyBegin, atreply::ResultCodes::Either);
    if (f.state == atreply::ReplyEnd::Open || f.begin >= reply.text.size()) return {};
    return str::Trim(std::string_view(reply.text).substr(f.begin, f.end - f.begin));
}

} // namespace

IfResult DecideIf(const IfFields& fields, const IfRunFlags& flags, const AtReply& reply,
                  const std::string& stopLines) {
    IfResult r;
    auto print = [&r](const std::string& s) {
        if (!s.empty()) r.prints.push_back(s);
    };
    // The reply itself was shown as it came (the port's reader shows every
    // byte in the order read): what is printed here are the tool's own lines
    // about it, each starting on a line of its own.
    switch (reply.outcome) {
    case AtOutcome::Ok:
    case AtOutcome::Expected: {
        print(stopLines);
        if (fields.howMany == std::string_view("0")) {
            r.followUp = fields.onTrue;
            break;
        }
        const ExtractedValues v = ExtractValues(reply.Reply(), fields.prefix.View(), flags.wholeValue);
        const bool verdict =
            v.prefixMatched && EvaluateCondition(fields.condition.View(), v.values, flags.wholeValue);
        const char* line =
            flags.internalCall ? (verdict ? kStringFound : kStringNotFound) : (verdict ? kIfTrue : kIfFalse);
        print(std::string(kSelfMark) + line);
        r.followUp = verdict ? fields.onTrue : fields.onFalse;
        break;
    }
    case AtOutcome::Error: {
        print(stopLines);
        // A module in numeric mode answers "4": the terminal says what it is.
        const std::string named = atreply::NamedResult(reply.finalLine);
        if (atreply::IsNumericResultLine(str::Trim(reply.finalLine, " \r\n")))
            print(std::string(kSelfMark) + "Result code: " + named + "\r\n");
        r.followUp = fields.onError;
        break;
    }
    case AtOutcome::TimedOut:
    case AtOutcome::Lost:
        // What did come was shown: a slow module's partial answer is what the
        // engineer needs to see when the wait runs out. The command is named
        // when its echo is not among it.
        print(stopLines);
        if (reply.replyBegin == 0) print(std::string(fields.command.View()) + "\r\n");
        if (reply.outcome == AtOutcome::TimedOut && flags.customExpect)
            print("\r\n" + StringNotSeenText(flags.expect, fields.timeout.View(), AnsweredWith(reply)));
        else
            print("\r\n" + TimerExpiredText(fields.timeout.View()));
        r.followUp = fields.onTimeout;
        break;
    case AtOutcome::Cancelled:
    case AtOutcome::NotSent:
        break;
    }
    return r;
}

} // namespace script
