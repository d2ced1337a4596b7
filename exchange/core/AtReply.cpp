#include "exchange/core/AtReply.h"

#include "platform/StrUtil.h"

#include <algorithm>

namespace atreply {

namespace {
bool IsNumberedError(std::string_view line) {
    return str::StartsWith(line, "+CME ERROR") || str::StartsWith(line, "+CMS ERROR");
}
} // namespace

bool IsFinalResultLine(std::string_view line, ResultCodes codes) {
    if (IsNumberedError(line)) return true;
    const bool verbose = codes != ResultCodes::Numeric;
    const bool numeric = codes != ResultCodes::Verbose;
    if (verbose && (line == "OK" || line == "ERROR")) return true;
    if (numeric && (line == "0" || line == "4")) return true;
    return false;
}

bool IsErrorResultLine(std::string_view line, ResultCodes codes) {
    if (IsNumberedError(line)) return true;
    if (codes != ResultCodes::Numeric && line == "ERROR") return true;
    if (codes != ResultCodes::Verbose && line == "4") return true;
    return false;
}

int ErrorCode(std::string_view line) {
    if (!IsNumberedError(line)) return -1;
    std::string_view rest = line.substr(10); // after "+CME ERROR"
    if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.empty() || !str::IsDigits(rest)) return -1;
    return str::ToInt(rest);
}

FinalLine FindFinalLine(std::string_view text, std::size_t from, ResultCodes codes, bool errorsOnly) {
    FinalLine f;
    std::size_t b = from;
    while (b < text.size()) {
        std::size_t e = text.find_first_of("\r\n", b);
        if (e == std::string_view::npos) return f; // the last line is still coming
        std::string_view line = text.substr(b, e - b);
        if (!line.empty() && IsFinalResultLine(line, codes)) {
            const bool error = IsErrorResultLine(line, codes);
            if (!errorsOnly || error) {
                f.begin = b;
                f.error = error;
                const bool numericForm = line == "0" || line == "4";
                if (text[e] == '\n') {
                    f.state = ReplyEnd::Final;
                    f.end = e + 1;
                } else if (e + 1 < text.size()) {
                    // CR and then something: an LF belongs to this line, any
                    // other byte starts the next one.
                    f.state = ReplyEnd::Final;
                    f.end = text[e + 1] == '\n' ? e + 2 : e + 1;
                } else if (numericForm) {
                    f.state = ReplyEnd::Final;
                    f.end = e + 1;
                } else {
                    f.state = ReplyEnd::FinalAwaitingLf;
                    f.end = e + 1;
                }
                return f;
            }
        }
        b = e + 1;
    }
    return f;
}

ReplyEnd ReplyEndState(std::string_view reply, ResultCodes codes) {
    return FindFinalLine(reply, 0, codes).state;
}

std::string WithoutNuls(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw)
        if (c != '\0') out.push_back(c);
    return out;
}

std::string ReplyForParsing(std::string_view raw, std::string_view command) {
    std::string out = WithoutNuls(raw);
    if (!command.empty()) {
        std::size_t echo = out.find(command);
        if (echo != std::string::npos && echo > 0) out.erase(0, echo);
    }
    return out;
}

std::size_t PendingEchoLength(std::string_view text, std::string_view command) {
    std::size_t n = std::min(text.size(), command.size() == 0 ? 0 : command.size() - 1);
    for (; n > 0; --n)
        if (text.substr(text.size() - n) == command.substr(0, n)) return n;
    return 0;
}

std::size_t FindPrompt(std::string_view text, std::size_t from) {
    for (std::size_t p = from; p < text.size(); ++p) {
        p = text.find('>', p);
        if (p == std::string_view::npos) break;
        if (p == from || text[p - 1] == '\r' || text[p - 1] == '\n') return p;
    }
    return std::string_view::npos;
}

namespace {

// The echo of `body` from `at` on: all of it (its last byte may be missing).
BodyEcho MatchEchoAt(std::string_view text, std::size_t at, std::string_view body) {
    std::size_t i = at;
    for (std::size_t j = 0; j < body.size(); ++j) {
        const char c = body[j];
        if (i >= text.size()) return {i, true};
        if (text[i] == c) {
            ++i;
            if (c == '\r') {
                // A CR in the text: the module may answer with LF and a new prompt.
                if (i >= text.size()) return {i, true};
                if (text[i] == '\n') {
                    if (++i >= text.size()) return {i, true};
                    if (text[i] == '>') {
                        if (++i >= text.size()) return {i, true};
                        if (text[i] == ' ') ++i;
                    }
                }
            }
            continue;
        }
        if (c == '\n' && text[i] == '\r') {
            if (i + 1 >= text.size()) return {i, true};
            if (text[i + 1] == '\n') {
                i += 2;
                continue;
            }
        }
        // The end of the input is not echoed by every module. Anything else
        // that differs means the module does not echo: what came is its
        // answer, even where it begins like the message.
        if (j + 1 == body.size() && (c == kInputSend || c == kInputCancel)) return {i, false};
        return {at, false};
    }
    return {i, false};
}
} // namespace

BodyEcho MatchBodyEcho(std::string_view text, std::size_t from, std::string_view body) {
    if (from >= text.size()) return {from, !body.empty()};
    BodyEcho e = MatchEchoAt(text, from, body);
    if (text[from] == ' ') {
        // The blank of the prompt "> ", unless the text itself begins with
        // one and the echo shows it: the reading that takes more is the echo.
        BodyEcho after = MatchEchoAt(text, from + 1, body);
        if (after.end >= e.end) e = after;
    }
    return e;
}

} // namespace atreply
