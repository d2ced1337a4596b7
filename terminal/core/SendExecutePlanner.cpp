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

bool HexTextToBytes(std::string_view text, secret::Text& out) {
    // One byte per three characters, the last pair without its separator;
    // written in place.
    const std::size_t room = (text.size() + 2) / 3;
    const int n = ::HexTextToBytes(text, out.Resize(room), static_cast<int>(room));
    if (n < 0) {
        out.Clear();
        return false;
    }
    out.Resize(static_cast<std::size_t>(n));
    return true;
}

secret::Text BytesToHexText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    secret::Text out;
    out.Reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const char pair[3] = {kDigits[c >> 4], kDigits[c & 15], ' '};
        out.Append(std::string_view(pair, 3));
    }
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

namespace {

// Whether `line` begins with the time-stamp column. Read where it is: the
// line may hold a PIN, PUK or password.
bool HasTimeStampColumn(std::string_view line) {
    const std::string_view head = line.substr(0, std::min<size_t>(line.size(), 12));
    const auto colons = std::count(head.begin(), head.end(), ':');
    const auto dots = std::count(head.begin(), head.end(), '.');
    if (colons == 2 && dots == 1) {
        const size_t c1 = head.find(':');
        const size_t c2 = head.find(':', c1 + 1);
        const size_t dot = head.find('.', c2 + 1);
        if (dot == std::string_view::npos) return false;
        const std::string_view ms = head.substr(dot + 1);
        const int h = str::ToInt(head.substr(0, c1));
        const int m = str::ToInt(head.substr(c1 + 1, c2 - c1 - 1));
        const int s = str::ToInt(head.substr(c2 + 1, dot - c2 - 1));
        const int msv = str::ToInt(ms);
        return !ms.empty() && h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59 && msv >= 0 &&
               msv <= 999;
    }
    return line.size() >= 14 && line.substr(0, 14) == std::string_view("              ");
}

// Every `from` in `line` replaced by `to`; true when there was one.
bool ReplaceAll(secret::Text& line, std::string_view from, std::string_view to) {
    const std::string_view text = line.View();
    size_t at = text.find(from);
    if (at == std::string_view::npos) return false;
    secret::Text out;
    out.Reserve(text.size() + to.size());
    size_t done = 0;
    for (; at != std::string_view::npos; at = text.find(from, done)) {
        out.Append(text.substr(done, at - done));
        out.Append(to);
        done = at + from.size();
    }
    out.Append(text.substr(done));
    line = std::move(out);
    return true;
}

} // namespace

bool ReplacePlaceholders(secret::Text& line, bool autoApn, const std::string& apn, bool autoMyNum,
                         const std::string& myNum) {
    bool changed = false;
    if (autoApn && !apn.empty()) changed |= ReplaceAll(line, "<APN>", apn);
    if (autoMyNum && !myNum.empty()) changed |= ReplaceAll(line, "<MyNum>", myNum);
    return changed;
}

bool StripTimeStampColumn(secret::Text& line) {
    const bool stamped = HasTimeStampColumn(line.View());
    if (stamped) line = line.View().substr(std::min<size_t>(line.size(), 14));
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
    return std::string(WithoutPeriodSuffix(text));
}

std::string_view WithoutPeriodSuffix(std::string_view text) {
    const PeriodSuffix p = FindPeriodSuffix(text);
    if (p.kind == PeriodSuffix::None) return text;
    // The blanks that set the suffix apart from the command go with it: up
    // to five before "[myT]" (the column command files align it in), one
    // before an "ms]" suffix. The command's own characters never do.
    std::string_view out = text.substr(0, static_cast<size_t>(std::max(p.start, 0L)));
    int blanks = p.kind == PeriodSuffix::MyT ? 5 : 1;
    while (blanks-- > 0 && !out.empty() && (out.back() == ' ' || out.back() == '\t'))
        out.remove_suffix(1);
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
    // The bytes of the leading well-formed pairs, one pair at every third
    // place (they may be a PIN's).
    secret::Text bytes;
    bytes.Reserve(hex.size() / 3 + 1);
    for (size_t pos = 0; pos + 1 < hex.size(); pos += 3) {
        const int hi = ::HexDigitValue(hex[pos]);
        const int lo = ::HexDigitValue(hex[pos + 1]);
        if (hi < 0 || lo < 0) break;
        const char byte = static_cast<char>(hi * 16 + lo);
        bytes.Append(std::string_view(&byte, 1));
    }
    const std::string masked = ident::MaskPinCommands(bytes.View());
    std::string out(hex);
    for (size_t i = 0; i < bytes.size(); ++i)
        if (masked[i] != bytes.View()[i]) out[3 * i] = out[3 * i + 1] = '*';
    return out;
}

} // namespace sendexec

using namespace sendexec;

namespace {

// The line and every working copy of it below may hold a PIN, PUK or
// password: each is a secret::Text, wiped whenever its buffer is given up.

// The control tokens of a tree or sequencer item ("<CR>", "<ctrl-z>", ...)
// as their bytes, as cmdfile::ReplaceControlTokens gives them.
secret::Text ControlTokensToBytes(std::string_view text) {
    secret::Text out;
    out.Reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        // A token begins with "<", ends with ">" and holds neither between:
        // two never overlap, so one pass replaces what the table's order
        // would.
        bool replaced = false;
        for (const cmdfile::ControlToken& t : cmdfile::kControlTokens)
            if (text.substr(pos, t.token.size()) == t.token) {
                out.Append(t.bytes);
                pos += t.token.size();
                replaced = true;
                break;
            }
        if (!replaced) {
            out.Append(text.substr(pos, 1));
            ++pos;
        }
    }
    return out;
}

// The bytes of a hex text, or none when it is not all pairs.
void ReadHex(std::string_view hex, std::optional<secret::Text>& out) {
    secret::Text bytes;
    if (HexTextToBytes(hex, bytes))
        out = std::move(bytes);
    else
        out.reset();
}

std::string_view TrimmedView(std::string_view s) {
    s.remove_prefix(std::min(s.size(), s.find_first_not_of(" \t\r\n")));
    while (!s.empty() && std::string_view(" \t\r\n").find(s.back()) != std::string_view::npos)
        s.remove_suffix(1);
    return s;
}

secret::Text UpperOf(std::string_view s) {
    secret::Text out;
    out.Reserve(s.size());
    for (const char c : s) {
        const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        out.Append(std::string_view(&u, 1));
    }
    return out;
}

} // namespace

SendPlan SendExecutePlanner::Plan(const SendInput& in) {
    SendPlan plan;
    bool textVsHex = in.textVsHex;

    // The line, with the tokens of a tree or sequencer item that carries them.
    secret::Text line = (in.origin == SendOrigin::Tree || in.origin == SendOrigin::Sequencer) && in.itemHasOwnFont
                            ? ControlTokensToBytes(in.inputLine.View())
                            : in.inputLine;

    if (ReplacePlaceholders(line, in.autoEnterApn, in.apn, in.autoCheckMyNum, in.myNum))
        m_sink.SetInputLine(line.View());

    secret::Text hexLine = in.hexLine;
    std::optional<secret::Text> hexBytes;
    ReadHex(hexLine.View(), hexBytes);

    // Directives.
    {
        const std::string_view v = line.View();
        line = v.substr(std::min(v.size(), v.find_first_not_of(" \t\r\n")));
    }
    DirectiveResult& dr = plan.directive;
    if (m_engine && str::StartsWith(line.View(), "ZQ##")) {
        DirectiveContext ctx{std::move(line), textVsHex, hexLine, false};
        dr = m_engine->Run(ctx);
        line = std::move(ctx.line);
        textVsHex = ctx.textVsHex;
        if (ctx.hexLineChanged) {
            hexLine = std::move(ctx.hexLine);
            ReadHex(hexLine.View(), hexBytes);
        }
    }
    const bool handled = dr.handled;

    // The hex input is sent only when all of it reads as pairs: a pair that
    // is no hex is refused, never sent as another byte; pairs with blanks
    // between them as they come are sent (echoed and logged one blank apart).
    bool hexRefused = false;
    if (textVsHex && !handled && !dr.endExecution) {
        const hexinput::PairsRead pairs = hexinput::ReadPairs(hexLine.View());
        if (pairs.bad.empty()) {
            // Pairs glued together ("4154") or spaced as they came.
            if (!hexBytes || hexBytes->View() != pairs.bytes.View()) {
                hexBytes = pairs.bytes;
                hexLine = BytesToHexText(pairs.bytes.View());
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
            line.Clear();
        }
        return finish(true);
    }

    // A line copied from the Text view loses its time-stamp column.
    if (!handled && in.lineFromOutput) {
        StripTimeStampColumn(line);
        m_sink.SetInputLine(line.View());
        if (textVsHex) {
            hexLine = BytesToHexText(line.View());
            m_sink.SetHexInput(hexLine.View());
            if (hexBytes && hexBytes->empty()) ReadHex(hexLine.View(), hexBytes);
        }
    }

    const secret::Text echoLine = line; // the local echo's text, before it is masked
    line = WithoutPeriodSuffix(line.View());
    const secret::Text postedLine = line;

    // Line kind and log record.
    const bool comment = g_bCommentBlock || g_bDirectiveEcho;
    const secret::Text upper = UpperOf(TrimmedView(line.View()));
    auto appendCr = [&] {
        // The test is on the trimmed copy, so a line that already ends in CR
        // (a tree item "AT<CR>") still gets its own CR.
        if (upper.empty() || upper.View().back() != '\r') line.Append("\r");
        const std::string_view hex = hexLine.View();
        if (!str::EndsWith(hex, "0d") && !str::EndsWith(hex, "0D") && !str::EndsWith(hex, "0D ") &&
            !str::EndsWith(hex, "0d "))
            hexLine.Append("0d");
        if (hexBytes && (hexBytes->empty() || hexBytes->View().back() != '\r')) hexBytes->Append("\r");
    };
    // What the log shows of the line: a password not at all, a PIN, PUK or
    // password field as asterisks.
    auto shown = [&] {
        const std::string_view x = textVsHex ? hexLine.View() : line.View();
        if (in.passwordPrompt) return textVsHex ? MaskHex(x) : MaskSecret(x);
        return textVsHex ? MaskPinHex(x) : ident::MaskPinCommands(x);
    };
    if (str::StartsWith(upper.View(), "AT")) {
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
        if (handled) line = postedLine;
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

    // Echoes: only their masked forms are kept as plain strings.
    const std::string stamp = str::Format("%02d:%02d:%02d.%03d- ", in.clock.hour, in.clock.minute,
                                          in.clock.second, in.clock.millisecond);
    const secret::Text hexText = textVsHex ? hexLine : BytesToHexText(line.View());
    const std::string_view bracket = line.View().substr(0, line.empty() ? 0 : line.size() - 1);
    std::string hexShown, bracketShown, localEcho;
    if (in.passwordPrompt) {
        hexShown = MaskHex(hexText.View());
        bracketShown = MaskSecret(bracket);
        localEcho = MaskSecret(echoLine.View());
        plan.secret = true;
    } else {
        // A typed PIN, PUK or password is shown and logged as the module's
        // echo of it is.
        hexShown = MaskPinHex(hexText.View());
        plan.secret = hexShown != hexText.View();
        bracketShown = ident::MaskPinCommands(bracket);
        localEcho = ident::MaskPinCommands(echoLine.View());
    }
    plan.hexEcho = stamp + hexShown + "  *** [" + bracketShown + "]\r\n";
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
    plan.clearInput = true;
    line.Clear();
    return finish(true);
}
