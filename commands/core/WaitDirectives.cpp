#include "commands/core/WaitDirectives.h"

#include <algorithm>

namespace script {

std::string_view ParamText(std::string_view line, std::string_view keyword) {
    return line.substr(std::min(line.size(), keyword.size() + 1));
}

namespace {

// A field of a generated line: written between double quotes (Quoted), as it
// is (Plain), or as it is unless empty, when it is written as two double
// quotes (Bare: the fields the exchange takes unquoted, Timeout and
// HowManyValues; an empty one so stays a field of its own, as two "~" in a
// row count as one, and reads as empty).
struct Piece {
    enum Kind { Quoted, Bare, Plain } kind;
    std::string_view text;
};
Piece Quoted(const secret::Text& t) {
    return {Piece::Quoted, t.View()};
}
Piece Quoted(std::string_view t) {
    return {Piece::Quoted, t};
}
Piece Bare(const secret::Text& t) {
    return {Piece::Bare, t.View()};
}
Piece Plain(std::string_view t) {
    return {Piece::Plain, t};
}

// "ZQ##IIF " and the nine fields, "~" between them. The fields may hold a
// PIN, PUK or password: the line is made in one buffer of its own.
secret::Text IifLine(std::initializer_list<Piece> nine) {
    std::size_t size = 8 + nine.size();
    for (const Piece& p : nine)
        size += p.text.size() + 2;
    secret::Text line;
    line.Reserve(size);
    line.Append("ZQ##IIF ");
    bool first = true;
    for (const Piece& p : nine) {
        if (!first) line.Append("~");
        first = false;
        switch (p.kind) {
        case Piece::Quoted:
            line.Append("\"");
            line.Append(p.text);
            line.Append("\"");
            break;
        case Piece::Bare:
            line.Append(p.text.empty() ? std::string_view("\"\"") : p.text);
            break;
        case Piece::Plain:
            line.Append(p.text);
            break;
        }
    }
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
    bool Holds(const secret::Text& value, std::size_t i, std::string& issue) const {
        if (!value.empty()) return true;
        issue = FieldIssue(keys, i, given, rows, directive);
        return false;
    }
    // True when field `i`, a number field, reads as one; else `issue` says so.
    bool Number(const secret::Text& value, std::size_t i, std::string& issue) const {
        issue = NumberFieldIssue(keys, i, value.View(), rows);
        return issue.empty();
    }
};

// Field `i` of `raw`, empty when there is none.
std::string_view At(const std::vector<std::string_view>& raw, std::size_t i) {
    return i < raw.size() ? raw[i] : std::string_view();
}

// A field that is empty when written as two double quotes.
std::string_view EmptyIfQuotes(std::string_view v) {
    return IsEmptyQuotes(v) ? std::string_view() : v;
}

std::vector<std::string_view> Views(const std::vector<std::string>& rows) {
    return std::vector<std::string_view>(rows.begin(), rows.end());
}

WaitOkFields CleanWaitOk(const std::vector<std::string_view>& raw, const FieldCheck& check) {
    WaitOkFields f;
    // Reading stops at the first empty one of the first three: the rest stay empty.
    f.command = StripQuotePair(At(raw, 0));
    if (!check.Holds(f.command, 0, f.issue)) return f;
    f.timeout = EmptyIfQuotes(At(raw, 1));
    if (!check.Holds(f.timeout, 1, f.issue) || !check.Number(f.timeout, 1, f.issue)) return f;
    f.onOk = StripOneQuoteEach(At(raw, 2));
    if (!check.Holds(f.onOk, 2, f.issue)) return f;
    f.onTimeout = StripOneQuoteEach(At(raw, 3));
    return f;
}

WaitStringFields CleanWaitString(const std::vector<std::string_view>& raw, bool fromLine, const FieldCheck& check) {
    WaitStringFields f;
    f.command = StripQuotePair(At(raw, 0));
    if (!check.Holds(f.command, 0, f.issue)) return f;
    f.timeout = EmptyIfQuotes(At(raw, 1));
    if (!check.Holds(f.timeout, 1, f.issue) || !check.Number(f.timeout, 1, f.issue)) return f;
    f.prefix = StripOneQuoteEach(At(raw, 2));
    f.howMany = StripOneQuoteEach(At(raw, 3));
    if (!check.Holds(f.howMany, 3, f.issue) || !check.Number(f.howMany, 3, f.issue)) return f;
    f.condition = StripOneQuoteEach(At(raw, 4));
    f.onFound = StripOneQuoteEach(At(raw, 5));
    if (!check.Holds(f.onFound, 5, f.issue)) return f;
    f.onNotFound = StripOneQuoteEach(At(raw, 6));
    if (!check.Holds(f.onNotFound, 6, f.issue)) return f;
    f.onError = fromLine ? StripAllQuotes(At(raw, 7)) : At(raw, 7);
    f.onTimeout = fromLine ? StripAllQuotes(At(raw, 8)) : At(raw, 8);
    // The exchange tests the reply with the condition: it cannot be empty.
    check.Holds(f.condition, 4, f.issue);
    return f;
}

} // namespace

// --- wait for OK ----------------------------------------------------------------

WaitOkFields ReadWaitOkInline(std::string_view paramText) {
    WaitOkFields f =
        CleanWaitOk(FieldViews(paramText, 4), {kWaitOkRowKeys, CountFields(paramText), false, kWaitForOk});
    f.issue = WithRunOfTildesNote(f.issue, paramText, kWaitOkRowKeys, 4);
    return f;
}

WaitOkFields ReadWaitOkRows(const std::vector<std::string>& siblings) {
    const std::vector<std::string> raw = ReadRows(siblings, kWaitOkRowKeys, 4);
    if (raw.size() < 3) {
        WaitOkFields f;
        f.issue = FieldIssue(kWaitOkRowKeys, raw.size(), raw.size(), true, kWait4Ok);
        return f;
    }
    return CleanWaitOk(Views(raw), {kWaitOkRowKeys, raw.size(), true, kWait4Ok});
}

RewrittenLine WaitOkLine(const WaitOkFields& f) {
    RewrittenLine r;
    r.line = IifLine({Quoted(f.command), Bare(f.timeout), Plain("\"\""), Plain("0"), Quoted("(TRUE)"),
                      Quoted(f.onOk), Quoted("at"), Plain("\"\""), Quoted(f.onTimeout)});
    r.flags.internalCall = true;
    return r;
}

// --- wait for a string ---------------------------------------------------------

WaitStringFields ReadWaitStringInline(std::string_view paramText) {
    WaitStringFields f = CleanWaitString(FieldViews(paramText, 9), true,
                                         {kWaitStringRowKeys, CountFields(paramText), false, kWaitForString});
    f.issue = WithRunOfTildesNote(f.issue, paramText, kWaitStringRowKeys, 9);
    return f;
}

WaitStringFields ReadWaitStringRows(const std::vector<std::string>& siblings) {
    const std::vector<std::string> raw = ReadRows(siblings, kWaitStringRowKeys, 9);
    return CleanWaitString(Views(raw), false, {kWaitStringRowKeys, raw.size(), true, kWait4String});
}

RewrittenLine WaitStringLine(const WaitStringFields& f) {
    RewrittenLine r;
    r.line = IifLine({Quoted(f.command), Bare(f.timeout), Quoted(f.prefix), Bare(f.howMany), Quoted(f.condition),
                      Quoted(f.onFound), Quoted(f.onNotFound), Quoted(f.onError), Quoted(f.onTimeout)});
    r.flags.internalCall = true;
    r.flags.wholeValue = true;
    return r;
}

WaitStringShortFields ReadWaitStringShort(std::string_view paramText) {
    const std::vector<std::string_view> raw = FieldViews(paramText, 5);
    const FieldCheck check{kWaitStringShortKeys, CountFields(paramText), false, kStopwatchWaitString};
    WaitStringShortFields f;
    f.command = StripQuotePair(raw[0]);
    f.string = StripQuotePair(raw[1]);
    if (!check.Holds(f.command, 0, f.issue) || !check.Holds(f.string, 1, f.issue)) {
        f.issue = WithRunOfTildesNote(f.issue, paramText, kWaitStringShortKeys, 5);
        return f;
    }
    f.timeout = EmptyIfQuotes(raw[2]);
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
    r.line = IifLine({Quoted(f.command), Bare(f.timeout), Plain("\"\""), Plain("0"), Quoted("(TRUE)"),
                      Quoted(f.onFound), Quoted("at"), Plain("\"\""), Quoted(f.onTimeout)});
    r.flags.internalCall = true;
    r.flags.customExpect = true;
    r.flags.expect = std::string(f.string.View());
    return r;
}

// --- the stopwatch-and-wait directives' own echo --------------------------------

std::string StopwatchWaitOkEcho(std::string_view paramText) {
    return std::string(StripQuotePair(FieldViews(paramText, 1)[0]));
}

std::vector<std::string> StopwatchWaitStringEcho(std::string_view paramText) {
    const std::vector<std::string_view> raw = FieldViews(paramText, 2);
    std::vector<std::string> out;
    const std::string_view command = StripQuotePair(raw[0]);
    if (command.empty()) return out;
    out.push_back("Command:" + std::string(command));
    const std::string_view string = StripQuotePair(raw[1]);
    if (!string.empty()) out.push_back("\r\nString:" + std::string(string) + "\r\n");
    return out;
}

} // namespace script
