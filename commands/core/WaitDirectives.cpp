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
    return "\"" + s + "\"";
}

// A field that the exchange takes unquoted (Timeout, HowManyValues): an empty
// one is written as two double quotes, so that it stays a field of its own
// (two "~" in a row count as one) and reads as empty.
std::string Bare(const std::string& s) {
    return s.empty() ? std::string("\"\"") : s;
}

std::string IifLine(const std::vector<std::string>& nine) {
    std::string line = "ZQ##IIF ";
    for (std::size_t i = 0; i < nine.size(); ++i) {
        if (i > 0) line += "~";
        line += nine[i];
    }
    return line;
}

WaitOkFields CleanWaitOk(const std::vector<std::string>& raw) {
    WaitOkFields f;
    auto at = [&raw](std::size_t i) { return i < raw.size() ? raw[i] : std::string(); };
    // Reading stops at the first empty one of the first three: the rest stay empty.
    f.command = StripQuotePair(at(0));
    if (f.command.empty()) return f;
    f.timeout = at(1);
    if (f.timeout.empty()) return f;
    f.onOk = StripOneQuoteEach(at(2));
    if (f.onOk.empty()) return f;
    f.onTimeout = StripOneQuoteEach(at(3));
    return f;
}

WaitStringFields CleanWaitString(const std::vector<std::string>& raw, bool fromLine) {
    WaitStringFields f;
    auto at = [&raw](std::size_t i) { return i < raw.size() ? raw[i] : std::string(); };
    f.command = StripQuotePair(at(0));
    if (f.command.empty()) return f;
    f.timeout = at(1);
    if (f.timeout.empty()) return f;
    f.prefix = StripOneQuoteEach(at(2));
    f.howMany = StripOneQuoteEach(at(3));
    if (f.howMany.empty()) return f;
    f.condition = StripOneQuoteEach(at(4));
    f.onFound = StripOneQuoteEach(at(5));
    if (f.onFound.empty()) return f;
    f.onNotFound = StripOneQuoteEach(at(6));
    if (f.onNotFound.empty()) return f;
    f.onError = fromLine ? StripAllQuotes(at(7)) : at(7);
    f.onTimeout = fromLine ? StripAllQuotes(at(8)) : at(8);
    return f;
}

} // namespace

// --- wait for OK ----------------------------------------------------------------

WaitOkFields ReadWaitOkInline(std::string_view paramText) {
    return CleanWaitOk(Tokens(paramText, 4));
}

WaitOkFields ReadWaitOkRows(const std::vector<std::string>& siblings) {
    std::vector<std::string> raw = ReadRows(siblings, kWaitOkRowKeys, 4);
    if (raw.size() < 3) return WaitOkFields{};
    return CleanWaitOk(raw);
}

RewrittenLine WaitOkLine(const WaitOkFields& f) {
    RewrittenLine r;
    r.line = IifLine({Quoted(f.command), Bare(f.timeout), "\"\"", "0", Quoted("(TRUE)"), Quoted(f.onOk),
                      Quoted("at"), "\"\"", Quoted(f.onTimeout)});
    r.flags.internalCall = true;
    return r;
}

// --- wait for a string ---------------------------------------------------------

WaitStringFields ReadWaitStringInline(std::string_view paramText) {
    return CleanWaitString(Tokens(paramText, 9), true);
}

WaitStringFields ReadWaitStringRows(const std::vector<std::string>& siblings) {
    return CleanWaitString(ReadRows(siblings, kWaitStringRowKeys, 9), false);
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
    WaitStringShortFields f;
    f.command = StripQuotePair(raw[0]);
    if (f.command.empty()) return f;
    f.string = StripQuotePair(raw[1]);
    if (f.string.empty()) return f;
    f.timeout = raw[2];
    if (f.timeout.empty()) return f;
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
