#include "AtReply.h"

#include "StrUtil.h"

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

// --- judging a reply as it is read -------------------------------------------

namespace {
constexpr std::size_t kNone = std::string_view::npos;

// The number of bytes a final line needed before it could be taken: up to
// its LF; for a line ended by CR, the byte after it (an LF that belongs to
// the line, or the next line's first byte), except in the numeric form,
// which ends with its CR.
std::size_t DecidedAt(std::string_view text, const FinalLine& f) {
    const std::size_t e = text.find_first_of("\r\n", f.begin);
    if (e == std::string_view::npos) return f.end;
    if (text[e] == '\n') return e + 1;
    const std::string_view line = text.substr(f.begin, e - f.begin);
    if (line == "0" || line == "4") return e + 1;
    return e + 2;
}
} // namespace

bool ReplyJudge::Judge(std::string_view text) {
    if (m_state.complete) return true;
    std::size_t from = 0;
    if (!m_rule.body.empty()) {
        const BodyEcho e = MatchBodyEcho(text, m_rule.bodyFrom, m_rule.body);
        m_state.bodyEchoEnd = from = e.end;
        // All that came may still be the echo: nothing is judged yet (and
        // where the reply begins may still change).
        if (e.pending) return false;
    } else if (!m_rule.command.empty() && !m_echoGivenUp) {
        if (m_state.echoEnd == kNone) {
            const std::size_t p = text.find(m_rule.command, m_echoScan);
            if (p == kNone) {
                if (text.size() >= m_rule.command.size())
                    m_echoScan = text.size() - m_rule.command.size() + 1;
                return false; // nothing is judged before the echo
            }
            m_state.echoEnd = p + m_rule.command.size();
        }
        from = m_state.echoEnd;
    }
    const std::string_view view = text;

    // Each end that came, with the bytes it needed; the earliest wins.
    std::size_t promptAt = kNone, promptDecided = kNone;
    if (m_rule.prompt) {
        promptAt = FindPrompt(view, from);
        if (promptAt != kNone) promptDecided = promptAt + 1;
    }
    std::size_t expectAt = kNone, expectDecided = kNone;
    if (!m_rule.expect.empty()) {
        expectAt = view.find(m_rule.expect, std::max(from, m_expectScan));
        if (expectAt != kNone)
            expectDecided = expectAt + m_rule.expect.size();
        else if (view.size() >= m_rule.expect.size())
            m_expectScan = view.size() - m_rule.expect.size() + 1;
    }
    const FinalLine final =
        FindFinalLine(view, std::max(from, m_lineScan), m_rule.codes, !m_rule.expect.empty());
    const std::size_t finalDecided = final.state == ReplyEnd::Final ? DecidedAt(view, final) : kNone;
    if (final.state == ReplyEnd::Open) {
        const std::size_t last = view.find_last_of("\r\n");
        if (last != kNone && last + 1 > m_lineScan && last + 1 >= from) m_lineScan = last + 1;
    }

    const std::size_t first = std::min({promptDecided, expectDecided, finalDecided});
    if (first == kNone) {
        m_state.final = final; // Open, or a final line waiting for its LF
        return false;
    }
    m_state.complete = true;
    if (promptDecided == first) {
        m_state.promptAt = promptAt;
    } else if (expectDecided == first) {
        m_state.expectAt = expectAt;
    } else {
        m_state.final = final;
    }
    return true;
}

bool ReplyJudge::Finish(std::string_view text) {
    if (m_state.complete) return true;
    // An echo that has begun to come is still the echo: no giving up then.
    if (!m_rule.command.empty() && m_rule.body.empty() && m_state.echoEnd == kNone && !m_rule.echoCertain &&
        PendingEchoLength(text, m_rule.command) == 0) {
        m_echoGivenUp = true;
        m_lineScan = m_expectScan = 0;
        if (Judge(text)) return true;
    }
    return Settle();
}

bool ReplyJudge::Settle() {
    if (m_state.complete) return true;
    if (m_state.final.state != ReplyEnd::FinalAwaitingLf) return false;
    m_state.final.state = ReplyEnd::Final;
    m_state.complete = true;
    return true;
}

} // namespace atreply
