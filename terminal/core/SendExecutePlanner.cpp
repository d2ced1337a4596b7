#include "terminal/core/SendExecutePlanner.h"

#include "commands/core/CommandFileFormat.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"
#include "terminal/core/ScriptState.h"
#include "terminal/core/HexInputModel.h"
#include "terminal/core/TerminalHex.h"

#include <algorithm>

namespace sendexec {

std::optional<std::string> HexTextToBytes(std::string_view text) {
    // One byte per three characters, the last pair without its separator.
    std::string out((text.size() + 2) / 3, '\0');
    const int n = ::HexTextToBytes(text, out.data(), static_cast<int>(out.size()));
    if (n < 0) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string BytesToHexText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes)
        out += str::Format("%02x ", c);
    return out;
}

std::string ControlBytesToTokens(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\x1A':
            out += "<CTRL-Z>";
            break;
        case '\x1B':
            out += "<ESC>";
            break;
        case '\r':
            out += "<CR>";
            break;
        case '\n':
            out += "<LF>";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool ReplacePlaceholders(std::string& line, bool autoApn, const std::string& apn, bool autoMyNum,
                         const std::string& myNum) {
    bool changed = false;
    if (autoApn && !apn.empty() && str::Find(line, "<APN>") >= 0)
        changed |= str::Replace(line, "<APN>", apn) > 0;
    if (autoMyNum && !myNum.empty() && str::Find(line, "<MyNum>") >= 0)
        changed |= str::Replace(line, "<MyNum>", myNum) > 0;
    return changed;
}

bool StripTimeStampColumn(std::string& line) {
    const std::string head = str::Left(line, 12);
    const auto colons = std::count(head.begin(), head.end(), ':');
    const auto dots = std::count(head.begin(), head.end(), '.');
    bool stamped = false;
    if (colons == 2 && dots == 1) {
        const long c1 = str::Find(head, ':');
        const long c2 = str::Find(head, ':', c1 + 1);
        const long dot = str::Find(head, '.', c2 + 1);
        if (dot > c2) {
            const std::string ms = str::Mid(head, dot + 1);
            const int h = str::ToInt(str::Left(head, c1));
            const int m = str::ToInt(str::Mid(head, c1 + 1, c2 - c1 - 1));
            const int s = str::ToInt(str::Mid(head, c2 + 1, dot - c2 - 1));
            const int msv = str::ToInt(ms);
            stamped = !ms.empty() && h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59 &&
                      msv >= 0 && msv <= 999;
        }
    } else {
        stamped = line.size() >= 14 && str::Left(line, 14) == std::string(14, ' ');
    }
    if (stamped) line = str::Mid(line, 14);
    return stamped;
}

PeriodSuffix FindPeriodSuffix(std::string_view text) {
    PeriodSuffix p;
    const long size = static_cast<long>(text.size());
    if (str::EndsWith(text, "[myT]")) {
        p.kind = PeriodSuffix::MyT;
        p.start = size - 5;
        return p;
    }
    if (!str::EndsWith(text, "ms]")) return p;
    for (long d = 6; d <= 10; ++d) {
        const long pos = size - d;
        if (pos < 0 || text[static_cast<size_t>(pos)] != '[') continue;
        const long value = str::ToLong(str::Mid(text, pos + 1, d - 4));
        if (value != 0) {
            p.kind = PeriodSuffix::Ms;
            p.ms = static_cast<int>(std::clamp(value, -2147483647L, 2147483647L));
            p.start = pos;
        }
        break; // the first "[" decides
    }
    return p;
}

std::string RemovePeriodSuffix(std::string_view text) {
    const PeriodSuffix p = FindPeriodSuffix(text);
    if (p.kind == PeriodSuffix::None) return std::string(text);
    // The blanks that set the suffix apart from the command go with it: up
    // to five before "[myT]" (the column command files align it in), one
    // before an "ms]" suffix. The command's own characters never do.
    std::string out = str::Left(text, p.start);
    int blanks = p.kind == PeriodSuffix::MyT ? 5 : 1;
    while (blanks-- > 0 && !out.empty() && (out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

std::string MaskSecret(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c != '\r' && c != '\n') c = '*';
    return out;
}

namespace {

// Hex text with every digit masked; the separators stay.
std::string MaskHex(std::string_view hex) {
    std::string out(hex);
    for (char& c : out)
        if (c != ' ' && c != '\r' && c != '\n') c = '*';
    return out;
}

} // namespace

std::string MaskPinHex(std::string_view hex) {
    // The bytes of the leading well-formed pairs, one pair at every third place.
    std::string bytes;
    bytes.reserve(hex.size() / 3 + 1); // grown in place: no copy is left behind
    for (size_t pos = 0; pos + 1 < hex.size(); pos += 3) {
        const int hi = ::HexDigitValue(hex[pos]);
        const int lo = ::HexDigitValue(hex[pos + 1]);
        if (hi < 0 || lo < 0) break;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    const std::string masked = ident::MaskPinCommands(bytes);
    std::string out(hex);
    for (size_t i = 0; i < bytes.size(); ++i)
        if (masked[i] != bytes[i]) out[3 * i] = out[3 * i + 1] = '*';
    secret::Wipe(bytes); // it may hold a PIN
    return out;
}

} // namespace sendexec

using namespace sendexec;

namespace {

// The line may hold a PIN, PUK or password: every copy the plan makes of it
// is wiped when it is let go (when it takes a new value, at the end of the
// plan), not left in the freed buffer.
class WipeAtEnd {
public:
    explicit WipeAtEnd(std::string& s) : m_s(&s) {}
    explicit WipeAtEnd(std::optional<std::string>& o) : m_o(&o) {}
    WipeAtEnd(const WipeAtEnd&) = delete;
    WipeAtEnd& operator=(const WipeAtEnd&) = delete;
    ~WipeAtEnd() {
        if (m_s != nullptr) secret::Wipe(*m_s);
        if (m_o != nullptr && m_o->has_value()) secret::Wipe(**m_o);
    }

private:
    std::string* m_s = nullptr;
    std::optional<std::string>* m_o = nullptr;
};

void Set(std::string& to, std::string value) {
    secret::Wipe(to);
    to = std::move(value);
}

void Set(std::optional<std::string>& to, std::optional<std::string> value) {
    if (to) secret::Wipe(*to);
    to = std::move(value);
}

// Room for `extra` more bytes, so that appending does not leave the old
// buffer behind unwiped.
void Room(std::string& s, std::size_t extra) {
    if (s.capacity() >= s.size() + extra) return;
    std::string bigger;
    bigger.reserve(s.size() + extra);
    bigger.assign(s);
    secret::Wipe(s);
    s.swap(bigger);
}

} // namespace

SendPlan SendExecutePlanner::Plan(const SendInput& in) {
    SendPlan plan;
    bool textVsHex = in.textVsHex;

    // The line, with the tokens of a tree or sequencer item that carries them.
    std::string line(in.inputLine.View());
    const WipeAtEnd wipeLine(line);
    if ((in.origin == SendOrigin::Tree || in.origin == SendOrigin::Sequencer) && in.itemHasOwnFont)
        Set(line, cmdfile::ReplaceControlTokens(line));

    if (ReplacePlaceholders(line, in.autoEnterApn, in.apn, in.autoCheckMyNum, in.myNum))
        m_sink.SetInputLine(line);

    std::string hexLine(in.hexLine.View());
    const WipeAtEnd wipeHexLine(hexLine);
    std::optional<std::string> hexBytes = HexTextToBytes(hexLine);
    const WipeAtEnd wipeHexBytes(hexBytes);

    // Directives.
    Set(line, str::TrimLeft(line));
    DirectiveResult& dr = plan.directive;
    if (m_engine && str::StartsWith(line, "ZQ##")) {
        DirectiveContext ctx{line, textVsHex, hexLine, false};
        dr = m_engine->Run(ctx);
        Set(line, ctx.line);
        textVsHex = ctx.textVsHex;
        if (ctx.hexLineChanged) {
            Set(hexLine, ctx.hexLine);
            Set(hexBytes, HexTextToBytes(hexLine));
        }
        secret::Wipe(ctx.line);
        secret::Wipe(ctx.hexLine);
    }
    const bool handled = dr.handled;

    // The hex input is sent only when all of it reads as pairs: a pair that
    // is no hex is refused, never sent as another byte; pairs with blanks
    // between them as they come are sent (echoed and logged one blank apart).
    bool hexRefused = false;
    if (textVsHex && !handled && !dr.endExecution) {
        const hexinput::PairsRead pairs = hexinput::ReadPairs(hexLine);
        if (pairs.bad.empty()) {
            // Pairs glued together ("4154") or spaced as they came.
            if (!hexBytes || *hexBytes != pairs.bytes) {
                Set(hexBytes, pairs.bytes);
                Set(hexLine, BytesToHexText(pairs.bytes));
            }
        } else if (!hexBytes) {
            plan.note = "Not sent: " + hexinput::PairsIssue(pairs.bad) + ". Nothing was sent.";
            if (m_engine != nullptr) m_engine->PrintNote(plan.note + "\r\n");
            hexRefused = true;
        }
    }

    auto finish = [&](bool focus) {
        // The comment and directive-echo marks belong to this execution only.
        g_bCommentBlock = false;
        g_bDirectiveEcho = false;
        plan.focusInput = focus;
        plan.currentLine = line;
        for (auto& post : dr.posts)
            post.line = line;
        return std::move(plan); // moved: no copy of the line is left behind
    };
    // A hex input that is no pairs stays as typed, to be put right.
    if (hexRefused) return finish(true);
    if (dr.endExecution) {
        // A refused line was named whole in the terminal (and the log); the
        // input line is left as after any sent line, so what is typed next
        // is not glued to it and refused with it.
        if (dr.refused) {
            plan.clearInput = true;
            line.clear();
        }
        return finish(true);
    }

    // A line copied from the Text view loses its time-stamp column.
    if (!handled && in.lineFromOutput) {
        StripTimeStampColumn(line);
        m_sink.SetInputLine(line);
        if (textVsHex) {
            Set(hexLine, BytesToHexText(line));
            m_sink.SetHexInput(hexLine);
            if (hexBytes && hexBytes->empty()) Set(hexBytes, HexTextToBytes(hexLine));
        }
    }

    std::string localEcho = line;
    const WipeAtEnd wipeLocalEcho(localEcho);
    Set(line, RemovePeriodSuffix(line));
    std::string postedLine = line;
    const WipeAtEnd wipePostedLine(postedLine);

    // Line kind and log record.
    const bool comment = g_bCommentBlock || g_bDirectiveEcho;
    std::string_view trimmed(line);
    trimmed.remove_prefix(std::min(trimmed.size(), trimmed.find_first_not_of(" \t\r\n")));
    while (!trimmed.empty() && std::string_view(" \t\r\n").find(trimmed.back()) != std::string_view::npos)
        trimmed.remove_suffix(1);
    std::string upper(trimmed);
    const WipeAtEnd wipeUpper(upper);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto appendCr = [&] {
        Room(line, 1);
        Room(hexLine, 2);
        if (hexBytes) Room(*hexBytes, 1);
        // The test is on the trimmed copy, so a line that already ends in CR
        // (a tree item "AT<CR>") still gets its own CR.
        if (upper.empty() || upper.back() != '\r') line += '\r';
        if (!str::EndsWith(hexLine, "0d") && !str::EndsWith(hexLine, "0D") &&
            !str::EndsWith(hexLine, "0D ") && !str::EndsWith(hexLine, "0d "))
            hexLine += "0d";
        if (hexBytes && (hexBytes->empty() || hexBytes->back() != '\r')) hexBytes->push_back('\r');
    };
    // What the log shows of the line: a password not at all, a PIN, PUK or
    // password field as asterisks.
    auto shown = [&] {
        const std::string& x = textVsHex ? hexLine : line;
        if (in.passwordPrompt) return textVsHex ? MaskHex(x) : MaskSecret(x);
        return textVsHex ? MaskPinHex(x) : ident::MaskPinCommands(x);
    };
    if (str::StartsWith(upper, "AT")) {
        appendCr();
        plan.logLine = ">>>:  " + shown() + "\n";
    } else if (comment) {
        appendCr();
        plan.logLine = "###:  " + shown() + "\n";
    } else if (in.usernamePrompt || in.passwordPrompt) {
        appendCr();
        plan.logLine = ">>>:  " + shown() + "\n";
    } else if (handled) {
        plan.logLine = ">>>:  ZOVRA cmd: " + shown() + "\r\n";
    } else {
        plan.logLine = ">>>:  " + shown() + "\r\n";
    }

    const bool anything = textVsHex ? (hexBytes && !hexBytes->empty()) : !line.empty();
    if (!anything) {
        line = handled ? postedLine : line;
        return finish(true);
    }

    plan.log = true;
    plan.stopLoggingAfter = dr.stopLogging;
    if (handled) {
        // The input line keeps its text, selected, and the focus stays where
        // it is; the dispatched handlers get the line without its period
        // suffix.
        line = postedLine;
        plan.selectInput = true;
        return finish(false);
    }

    // Echoes.
    const std::string stamp = str::Format("%02d:%02d:%02d.%03d- ", in.clock.hour, in.clock.minute,
                                          in.clock.second, in.clock.millisecond);
    std::string hexText = textVsHex ? hexLine : BytesToHexText(line);
    std::string bracket = str::Left(line, static_cast<long>(line.size()) - 1);
    if (in.passwordPrompt) {
        hexText = MaskHex(hexText);
        bracket = MaskSecret(bracket);
        localEcho = MaskSecret(localEcho);
        plan.secret = true;
    } else {
        // A typed PIN, PUK or password is shown and logged as the module's
        // echo of it is.
        const std::string maskedHex = MaskPinHex(hexText);
        plan.secret = maskedHex != hexText;
        hexText = maskedHex;
        std::string maskedBracket = ident::MaskPinCommands(bracket);
        std::string maskedEcho = ident::MaskPinCommands(localEcho);
        if (plan.secret) {
            // The buffers that held the secret go before they are let go.
            secret::Wipe(bracket);
            secret::Wipe(localEcho);
        }
        bracket = std::move(maskedBracket);
        localEcho = std::move(maskedEcho);
    }
    plan.hexEcho = stamp + hexText + "  *** [" + bracket + "]\r\n";
    plan.showHexEcho = in.hexView;
    if (in.showAlways) localEcho += "\r\n";
    if (in.showTimeOut) localEcho = stamp + localEcho;
    plan.localEcho = localEcho;
    plan.showLocalEcho = in.showAlways && !in.ctrlKeySend && !comment;

    // The module gets the bytes unchanged (a password too).
    if (!comment && !dr.restart && in.channelOpen) {
        plan.write = true;
        plan.bytes = textVsHex ? *hexBytes : line;
    }
    if (plan.secret) {
        // The copies made here go now; the plan's wipe themselves.
        for (std::string* copy : {&line, &postedLine, &upper})
            secret::Wipe(*copy);
        if (hexBytes) secret::Wipe(*hexBytes);
    }
    plan.clearInput = true;
    line.clear();
    return finish(true);
}
