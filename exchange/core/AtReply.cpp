#include "exchange/core/AtReply.h"

#include "platform/StrUtil.h"

#include <algorithm>

namespace atreply {

namespace {
bool IsNumberedError(std::string_view line) {
    return str::StartsWith(line, "+CME ERROR") || str::StartsWith(line, "+CMS ERROR");
}

// The entry whose verbose word `line` is (or begins with, followed by a
// blank or a colon, for a word that carries text).
const FinalResult* VerboseEntry(std::string_view line) {
    for (const FinalResult& f : kFinalResults) {
        if (line == f.verbose) return &f;
        if (f.withText && line.size() > f.verbose.size() && str::StartsWith(line, f.verbose) &&
            (line[f.verbose.size()] == ' ' || line[f.verbose.size()] == ':'))
            return &f;
    }
    return nullptr;
}

const FinalResult* NumericEntry(std::string_view line) {
    if (line.size() != 1) return nullptr;
    for (const FinalResult& f : kFinalResults)
        if (f.numeric != '\0' && line[0] == f.numeric) return &f;
    return nullptr;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

const FinalResult* FindFinalResult(std::string_view line, ResultCodes codes, bool callProgress) {
    const FinalResult* f = nullptr;
    if (IsNumberedError(line)) {
        // The same in both modes; also for a module that words the rest of
        // the line its own way.
        for (const FinalResult& e : kFinalResults)
            if (e.verbose[0] == '+' && str::StartsWith(line, e.verbose)) f = &e;
    } else if (codes != ResultCodes::Numeric) {
        f = VerboseEntry(line);
    }
    if (f == nullptr && codes != ResultCodes::Verbose) f = NumericEntry(line);
    if (f == nullptr || (f->callProgress && !callProgress)) return nullptr;
    return f;
}

bool IsNumericResultLine(std::string_view line) {
    return NumericEntry(line) != nullptr;
}

std::string NamedResult(std::string_view line) {
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\r' || bare.back() == '\n' || bare.back() == ' '))
        bare.remove_suffix(1);
    while (!bare.empty() && (bare.front() == '\r' || bare.front() == '\n' || bare.front() == ' '))
        bare.remove_prefix(1);
    const FinalResult* f = NumericEntry(bare);
    if (f == nullptr) return std::string(bare);
    return std::string(bare) + " (" + std::string(f->verbose) + ")";
}

bool IsVerboseResultLine(std::string_view line) {
    return VerboseEntry(line) != nullptr;
}

bool IsFinalResultLine(std::string_view line, ResultCodes codes, bool callProgress) {
    return FindFinalResult(line, codes, callProgress) != nullptr;
}

namespace {
// Each basic command of `command` ("ATE1V0&F" gives E, V, &F) to
// `visit(letter, ampersand, number)` until it returns true (then true) or the
// basic commands end: at the first extended one ("+...", "#..."), at the end
// of the line, or after a dial (the rest is its number).
template <class Visit> bool AnyBasicCommand(std::string_view command, Visit visit) {
    std::size_t i = 0;
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t'))
        ++i;
    if (command.size() < i + 3 || Upper(command[i]) != 'A' || Upper(command[i + 1]) != 'T') return false;
    // A letter (or '&' and a letter) and its number; an S register with its
    // value or question.
    for (i += 2; i < command.size();) {
        char c = Upper(command[i]);
        const bool ampersand = c == '&';
        if (ampersand) {
            if (++i >= command.size()) return false;
            c = Upper(command[i]);
        }
        if (c < 'A' || c > 'Z') return false;
        const bool sRegister = c == 'S' && !ampersand;
        const std::size_t number = ++i;
        while (i < command.size() && IsDigit(command[i]))
            ++i;
        if (visit(c, ampersand, command.substr(number, i - number))) return true;
        if (c == 'D' && !ampersand) return false;
        if (sRegister && i < command.size() && (command[i] == '?' || command[i] == '=')) {
            ++i;
            while (i < command.size() && IsDigit(command[i]))
                ++i;
        }
    }
    return false;
}
} // namespace

bool DrawsCallProgress(std::string_view command) {
    return AnyBasicCommand(command, [](char c, bool ampersand, std::string_view) {
        return !ampersand && (c == 'D' || c == 'A' || c == 'O');
    });
}

bool MaySwitchResultForm(std::string_view command) {
    return AnyBasicCommand(command, [](char c, bool ampersand, std::string_view) {
        return ampersand ? c == 'F' : c == 'V' || c == 'Z';
    });
}

BasicSwitches SwitchesOf(std::string_view command) {
    BasicSwitches s;
    AnyBasicCommand(command, [&s](char c, bool ampersand, std::string_view number) {
        // A missing number counts as 0, as the modules take it.
        const bool on = number == "1";
        const bool off = number.empty() || number == "0";
        if (ampersand ? c == 'F' : c == 'Z') {
            s.reset = true;
            s.echo = s.numeric = -1;
        } else if (!ampersand && c == 'E' && (on || off)) {
            s.echo = on ? 1 : 0;
        } else if (!ampersand && c == 'V' && (on || off)) {
            s.numeric = on ? 0 : 1;
        }
        return false;
    });
    return s;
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

FinalLine FindFinalLine(std::string_view text, std::size_t from, ResultCodes codes, bool errorsOnly,
                        bool callProgress) {
    FinalLine f;
    std::size_t b = from;
    while (b < text.size()) {
        std::size_t e = text.find_first_of("\r\n", b);
        if (e == std::string_view::npos) return f; // the last line is still coming
        std::string_view line = text.substr(b, e - b);
        const FinalResult* result = line.empty() ? nullptr : FindFinalResult(line, codes, callProgress);
        if (result != nullptr) {
            const bool error = result->failure;
            if (!errorsOnly || error) {
                f.begin = b;
                f.error = error;
                f.kind = result->kind;
                const bool numericForm = IsNumericResultLine(line);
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
