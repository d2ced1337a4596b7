#include "commands/core/WaitDirectives.h"

#include "platform/StrUtil.h"

namespace script {

std::string ParamText(std::string_view line, std::string_view keyword) {
    return str::Mid(line, static_cast<long>(keyword.size()) + 1);
}

namespace {

// The inline fields of a waiting directive; missing ones are empty.
std::vector<std::string> Tokens(std::string_view text, int count) {
    return SplitFields(text, static_cast<std::size_t>(count));
}

// A field of a generated line: between double quotes.
std::string Quoted(const std::string& s) {
    std::string q;
    q.reserve(s.size() + 2);
    q.push_back('"');
    q.append(s).push_back('"');
    return q;
}

// A field that the exchange takes unquoted (Timeout, HowManyValues): an empty
// one is written as two double quotes, so that it stays a field of its own
// (two "~" in a row count as one) and reads as empty.
std::string Bare(const std::string& s) {
    return s.empty() ? std::string("\"\"") : s;
}

// The fields may hold a PIN, PUK or password: the line is made in one
// buffer, and the fields are wiped once in it.
std::string IifLine(std::vector<std::string> nine) {
    std::size_t size = 8 + nine.size();
    for (const std::string& f : nine)
        size += f.size();
    std::string line;
    line.reserve(size);
    line = "ZQ##IIF ";
    for (std::size_t i = 0; i < nine.size(); ++i) {
        if (i > 0) line += "~";
        line += nine[i];
    }
    WipeFields(nine);
    return line;
}

// Where a field a wait needs is empty: its issue, for the directive
// `directive` whose fields are `keys`, read from a line of `given` fields or
// from `given` rows.
struct FieldCheck {
    const char* const* keys;
    std::size_t given;
    bool rows;
    std::string_view directive;
    // True when field `i` holds something; else `issue` names it.
    bool Holds(const std::string& value, std::size_t i, std::string& issue) const {
        if (!value.empty()) return true;
        issue = FieldIssue(keys, i, given, rows, directive);
        return false;
    }
    // True when field `i`, a number field, reads as one; else `issue` says so.
    bool Number(const std::string& value, std::size_t i, std::string& issue) const {
        issue = NumberFieldIssue(keys, i, value, rows);
        return issue.empty();
    }
};

WaitOkFields CleanWaitOk(const std::vector<std::string>& raw, const FieldCheck& check) {
    WaitOkFields f;
    auto at = [&raw](std::size_t i) { return i < raw.size() ? std::string_view(raw[i]) : std::string_view(); };
    // Reading stops at the first empty one of the first three: the rest stay empty.
    f.command = StripQuotePair(at(0));
    if (!check.Holds(f.command, 0, f.issue)) return f;
    f.timeout = IsEmptyQuotes(at(1)) ? std::string() : std::string(at(1));
    if (!check.Holds(f.timeout, 1, f.issue) || !check.Number(f.timeout, 1, f.issue)) return f;
    f.onOk = StripOneQuoteEach(at(2));
    if (!check.Holds(f.onOk, 2, f.issue)) return f;
    f.onTimeout = StripOneQuoteEach(at(3));
    return f;
}

WaitStringFields CleanWaitString(const std::vector<std::string>& raw, bool fromLine, const FieldCheck& check) {
    WaitStringFields f;
    auto at = [&raw](std::size_t i) { return i < raw.size() ? raw[i] : std::string(); };
    f.command = StripQuotePair(at(0));
    if (!check.Holds(f.command, 0, f.issue)) return f;
    f.timeout = IsEmptyQuotes(at(1)) ? std::string() : at(1);
    if (!check.Holds(f.timeout, 1, f.issue) || !check.Number(f.timeout, 1, f.issue)) return f;
    f.prefix = StripOneQuoteEach(at(2));
    f.howMany = StripOneQuoteEach(at(3));
    if (!check.Holds(f.howMany, 3, f.issue) || !check.Number(f.howMany, 3, f.issue)) return f;
    f.condition = StripOneQuoteEach(at(4));
    f.onFound = StripOneQuoteEach(at(5));
    if (!check.Holds(f.onFound, 5, f.issue)) return f;
    f.onNotFound = StripOneQuoteEach(at(6));
    if (!check.Holds(f.onNotFound, 6, f.issue)) return f;
    f.onError = fromLine ? StripAllQuotes(at(7)) : at(7);
    f.onTimeout = fromLine ? StripAllQuotes(at(8)) : at(8);
    // The exchange tests the reply with the condition: it cannot be empty.
    check.Holds(f.condition, 4, f.issue);
    return f;
}

} // namespace

// --- wait for OK ----------------------------------------------------------------

WaitOkFields ReadWaitOkInline(std::string_view paramText) {
    std::vector<std::string> fields = Tokens(paramText, 4);
    WaitOkFields f = CleanWaitOk(fields, {kWaitOkRowKeys, CountFields(paramText), false, kWaitForOk});
    WipeFields(fields);
    f.issue = WithRunOfTildesNote(f.issue, paramText, kWaitOkRowKeys, 4);
    return f;
}

WaitOkFields ReadWaitOkRows(const std::vector<std::string>& siblings) {
    std::vector<std::string> raw = ReadRows(siblings, kWaitOkRowKeys, 4);
    if (raw.size() < 3) {
        WaitOkFields f;
        f.issue = FieldIssue(kWaitOkRowKeys, raw.size(), raw.size(), true, kWait4Ok);
        return f;
    }
    return CleanWaitOk(raw, {kWaitOkRowKeys, raw.size(), true, kWait4Ok});
}

RewrittenLine WaitOkLine(const WaitOkFields& f) {
    RewrittenLine r;
    // Moved in one by one (a list would copy each field, and leave the
    // copies of a PIN unwiped).
    std::vector<std::string> nine;
    nine.reserve(9);
    nine.push_back(Quoted(f.command));
    nine.push_back(Bare(f.timeout));
    nine.emplace_back("\"\"");
    nine.emplace_back("0");
    nine.push_back(Quoted("(TRUE)"));
    nine.push_back(Quoted(f.onOk));
    nine.push_back(Quoted("at"));
    nine.emplace_back("\"\"");
    nine.push_back(Quoted(f.onTimeout));
    r.line = IifLine(std::move(nine));
    r.flags.internalCall = true;
    return r;
}

// --- wait for a string ---------------------------------------------------------

WaitStringFields ReadWaitStringInline(std::string_view paramText) {
    WaitStringFields f = CleanWaitString(Tokens(paramText, 9), true,
                                         {kWaitStringRowKeys, SplitFields(paramText).size(), false, kWaitForString});
    f.issue = WithRunOfTildesNote(f.issue, paramText, kWaitStringRowKeys, 9);
    return f;
}

WaitStringFields ReadWaitStringRows(const std::vector<std::string>& siblings) {
    const std::vector<std::string> raw = ReadRows(siblings, kWaitStringRowKeys, 9);
    return CleanWaitString(raw, false, {kWaitStringRowKeys, raw.size(), true, kWait4String});
}

RewrittenLine WaitStringLine(const WaitStringFields& f) {
    RewrittenLine r;
    r.line =
        IifLine({Quoted(f.command), Bare(f.timeout), Quoted(f.prefix), Bare(f.howMany), Quoted(f.condition),
                 Quoted(f.onFound), Quoted(f.onNotFound), Quoted(f.onError), Quoted(f.onTimeout)});
    r.flags.internalCall = true;
    r.flags.wholeValue = true;
    return r;
}

WaitStringShortFields ReadWaitStringShort(std::string_view paramText) {
    const std::vector<std::string> raw = Tokens(paramText, 5);
    const FieldCheck check{kWaitStringShortKeys, SplitFields(paramText).size(), false, kStopwatchWaitString};
    WaitStringShortFields f;
    f.command = StripQuotePair(raw[0]);
    f.string = StripQuotePair(raw[1]);
    if (!check.Holds(f.command, 0, f.issue) || !check.Holds(f.string, 1, f.issue)) {
        f.issue = WithRunOfTildesNote(f.issue, paramText, kWaitStringShortKeys, 5);
        return f;
    }
    f.timeout = IsEmptyQuotes(raw[2]) ? std::string() : raw[2];
    if (!check.Holds(f.timeout, 2, f.issue) || !check.Number(f.timeout, 2, f.issue)) {
        f.issue = WithRunOfTildesNote(f.issue, paramText, kWaitStringShortKeys, 5);
        return f;
    }
    f.onFound = StripOneQuoteEach(raw[3]);
    f.onTimeout = StripOneQuoteEach(raw[4]);
    return f;
}

RewrittenLine WaitStringShortLine(const WaitStringShortFields& f) {
    RewrittenLine r;
    r.line = IifLine({Quoted(f.command), Bare(f.timeout), "\"\"", "0", Quoted("(TRUE)"), Quoted(f.onFound),
                      Quoted("at"), "\"\"", Quoted(f.onTimeout)});
    r.flags.internalCall = true;
    r.flags.customExpect = true;
    r.flags.expect = f.string;
    return r;
}

// --- the stopwatch-and-wait directives' own echo --------------------------------

std::string StopwatchWaitOkEcho(std::string_view paramText) {
    return StripQuotePair(Tokens(paramText, 1)[0]);
}

std::vector<std::string> StopwatchWaitStringEcho(std::string_view paramText) {
    const std::vector<std::string> raw = Tokens(paramText, 2);
    std::vector<std::string> out;
    const std::string command = StripQuotePair(raw[0]);
    if (command.empty()) return out;
    out.push_back("Command:" + command);
    const std::string string = StripQuotePair(raw[1]);
    if (!string.empty()) out.push_back("\r\nString:" + string + "\r\n");
    return out;
}

} // namespace script
