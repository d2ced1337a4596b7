// The port's sorter (exchange/core/LineSorter) against a model of a module,
// over a whole run of commands. The model module answers each command the
// way a module does (echo on or off, results in words or digits, answered
// at once, late or never; unsolicited lines anywhere, bytes left on the line
// before a command, start-ups with "RDY"); the sorter runs the same requests
// as a writer would, with time-outs on a simulated clock. The model knows
// which bytes answer which command, and checks:
//   - a request answered before its time-out ends at the last byte of its
//     own final result (never at its time-out), with its own answer lines;
//   - a request never ends on another command's final result, nor holds
//     another command's or an unsolicited line, where the bytes tell them
//     apart; where they do not (no echo known, the late final result of the
//     command before read after the write) it says so (Collected::earlier);
//   - every byte is shown once, in wire order (all of them when no request
//     is hidden).
// The bytes are fed one at a time, so "ends at the byte" is exact; the
// cut-independence of the verdicts is fuzz_line_sorter's.
//
// Input: four flag bytes, then three bytes per command.
//   flags[0] bit 0/1: the module echoes / words its results at start
//            bit 2/3: the stored profile (ATZ, a restart) echoes / words them
//            bit 4/5: the sorter knows the echo / the form at start
//            bit 6: unsolicited lines before the prompt's input echo are
//                   read with the prompt, before the input is written
//            bit 7: the input's lines end in LF, echoed as they are (its
//                   echo holds a line "OK")
//   per command: [0] which command (of the table below)
//                [1] bits 0-1: answered at once (0, 1), late (2), never (3)
//                    bit 2: its late answer comes after the next command's
//                           write (else before it)
//                    bit 3: answered with an error   bit 4: the request is hidden
//                    bit 5: either result form ends it   bit 6: it may draw a prompt
//                [2] bit 0: bytes left on the line before it ("spandsp")
//                    bit 1: the module restarts before it
//                    bits 2-7: where unsolicited lines come (before the
//                    write, before the echo, in the answer, before the
//                    prompt's input echo, after the reply)
#include "tests/fuzz/FuzzSupport.h"

#include "exchange/core/LineSorter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using reading::Clock;

enum class Seg { Echo, Line, Final, Prompt, BodyEcho, Urc, Residue, Restart };

// A piece of what the module sends, and whose it is (-1: nobody's).
struct Segment {
    std::string bytes;
    Seg kind = Seg::Urc;
    int owner = -1;
    std::string text; // a line's text (unique in the run where it matters)
};

struct Command {
    const char* text;
    std::vector<const char*> lines; // "%": the command's serial, to tell lines apart
    bool named;                     // its lines carry its name
};

// What the model module is asked. Lines are made unique with the command's
// serial. Answer lines that begin with ">" or hold "OK", a digit alone
// (ATS7?), a line under no name (AT+CGMI) are among them.
const Command kCommands[] = {
    {"AT", {}, false},
    {"AT+CSQ", {"+CSQ: %,99"}, true},
    {"AT+CGMI", {"Quectel %"}, false},
    {"AT+CREG?", {"+CREG: 0,%"}, true},
    {"AT+CPBR=1", {"+CPBR: 1,\"%\",129,\"OK\""}, true},
    {"AT+CMGR=1", {"+CMGR: \"REC READ\",\"+49%\"", "> see below %", "> "}, false},
    {"ATE0", {}, false},
    {"ATE1", {}, false},
    {"ATV0", {}, false},
    {"ATV1", {}, false},
    {"ATZ", {}, false},
    {"AT+CFUN=1,1", {}, false},
    {"AT+CMGS=5", {}, false}, // opens an input: the prompt, the text, "+CMGS: %"
    {"ATS7?", {"3"}, false},
    {"ATI", {"Quectel %", "EC21 %", "Revision: R%"}, false},
    {"AT+COPS?", {"+COPS: 0,0,\"NET%\",7"}, true},
};
constexpr int kCmgs = 12;
constexpr int kCfun = 11;

std::string Serial(const char* line, int serial) {
    std::string out;
    for (const char* p = line; *p != '\0'; ++p) {
        if (*p == '%') {
            // Of one width: no serial is a part of another.
            const std::string digits = std::to_string(serial);
            out += std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
        } else {
            out += *p;
        }
    }
    return out;
}

struct Module {
    bool echo = true;
    bool numeric = false;
    bool storedEcho = true;
    bool storedNumeric = false;
    int urcs = 0;

    std::string Info(const std::string& line) const { return numeric ? line + "\r\n" : "\r\n" + line + "\r\n"; }
    std::string Result(const char* word, char digit) const {
        return numeric ? std::string(1, digit) + "\r" : std::string("\r\n") + word + "\r\n";
    }
    Segment Urc(int which) {
        static const char* const kUrcs[] = {"+CMTI: \"SM\",%", "RING", "+QIND: \"csq\",%", "^SIMST: %",
                                            "$GPRMC,%,A", "SMS Ready"};
        const std::string text = Serial(kUrcs[which % 6], 1000 + urcs++);
        return {"\r\n" + text + "\r\n", Seg::Urc, -1, text};
    }
    void Restart(std::vector<Segment>& out) {
        echo = storedEcho;
        numeric = storedNumeric;
        for (const char* l : {"RDY", "+CPIN: READY", "SMS Ready"})
            out.push_back({std::string("\r\n") + l + "\r\n", Seg::Restart, -1, l});
    }
};

// One request as the model ran it.
struct Ran {
    int owner = 0;
    const char* command = "";
    bool hidden = false;
    bool owedBefore = false; // the request before it ended without its answer
    bool ended = false;
    reading::Collected c;
    std::size_t endedAt = std::string::npos; // wire byte at which it ended
    std::size_t writtenAt = 0;               // wire bytes read before its write
};

class Run {
public:
    explicit Run(unsigned flags) {
        m.echo = (flags & 1) != 0;
        m.numeric = (flags & 2) != 0;
        m.storedEcho = (flags & 4) != 0;
        m.storedNumeric = (flags & 8) != 0;
        if ((flags & 16) != 0) sorter.SetEcho(m.echo ? reading::Echo::On : reading::Echo::Off);
        if ((flags & 32) != 0)
            sorter.SetForm(m.numeric ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose);
        out.recordLines = false;
    }

    // Feeds the segments one byte at a time; the running request ends (as
    // its writer ends it) at the byte that ends it.
    void Send(const std::vector<Segment>& segs) {
        for (const Segment& s : segs) {
            const std::size_t first = wire.size();
            segments.push_back({s, first});
            for (char ch : s.bytes) {
                wire.push_back(ch);
                now += std::chrono::milliseconds(1);
                sorter.Feed(std::string_view(&ch, 1), now, out);
                if (running >= 0 && sorter.Active() && sorter.Request().done) EndRunning(false);
            }
        }
    }

    void EndRunning(bool timedOut) {
        Ran& r = ran[static_cast<std::size_t>(running)];
        r.c = sorter.End(now, timedOut);
        r.ended = !timedOut;
        r.endedAt = timedOut ? std::string::npos : wire.size() - 1;
        lastOwed = timedOut;
        running = -1;
    }

    void Begin(const reading::Rule& rule, const char* command, int owner, bool hidden) {
        Ran r;
        r.owner = owner;
        r.command = command;
        r.hidden = hidden;
        r.owedBefore = lastOwed;
        r.writtenAt = wire.size();
        ran.push_back(std::move(r));
        running = static_cast<int>(ran.size()) - 1;
        sorter.Begin(rule, sorter.Position());
    }

    // The segment that holds wire byte `at`.
    const Segment& At(std::size_t at) const {
        for (std::size_t i = segments.size(); i-- > 0;)
            if (segments[i].second <= at) return segments[i].first;
        FUZZ_FAIL("no segment");
    }

    Module m;
    reading::LineSorter sorter;
    reading::Sorted out;
    Clock::time_point now{};
    std::string wire;
    std::vector<std::pair<Segment, std::size_t>> segments;
    std::vector<Ran> ran;
    int running = -1;
    bool lastOwed = false;
};

// Where the reply of the request `r` starts and ends in its text.
std::string_view ReplyOf(const reading::Collected& c) {
    std::size_t begin = c.bodyEchoEnd != std::string::npos ? c.bodyEchoEnd
                        : c.echoEnd != std::string::npos   ? c.echoEnd
                                                           : 0;
    std::size_t end = c.final.state == atreply::ReplyEnd::Final ? c.final.begin : c.text.size();
    begin = std::min(begin, end);
    return std::string_view(c.text).substr(begin, end - begin);
}

// The names a line carries that the command `text` does not own.
bool ForeignName(const std::string& line, const char* command) {
    const std::string name = reading::LineName(line);
    if (name.empty()) return false;
    const std::vector<std::string> names = reading::AnswerNames(command);
    return std::find(names.begin(), names.end(), name) == names.end();
}

std::string Visible(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 32)
            out += "^" + std::string(1, static_cast<char>(c + 64));
        else
            out += c;
    }
    return out;
}

// What ran, for a failing input (SORTER_MODEL_TRACE set).
void Trace(const Run& run) {
    if (std::getenv("SORTER_MODEL_TRACE") != nullptr) {
        // What ran, for a failing input.
        for (const auto& [seg, at] : run.segments)
            std::fprintf(stderr, "%6zu owner %2d kind %d  %s\n", at, seg.owner, static_cast<int>(seg.kind),
                         Visible(seg.bytes).c_str());
        for (const Ran& r : run.ran)
            std::fprintf(stderr, "request %d %s hidden %d written at %zu ended at %zu earlier %d: %s\n", r.owner,
                         r.command, r.hidden, r.writtenAt, r.endedAt, r.c.earlier, Visible(r.c.text).c_str());
        std::fprintf(stderr, "shown: %s\n", Visible(run.out.shown).c_str());
    }
}

void Check(const Run& run, bool anyHidden) {
    Trace(run);
    std::vector<std::string> urcTexts; // every unsolicited line sent
    for (const auto& [seg, at] : run.segments)
        if (seg.kind == Seg::Urc) urcTexts.push_back(seg.text);
    for (const Ran& r : run.ran) {
        if (!r.ended) continue;
        // It ended at the last byte of a final result.
        std::size_t first = 0;
        const Segment* end = nullptr;
        for (const auto& [seg, at] : run.segments)
            if (at <= r.endedAt) {
                end = &seg;
                first = at;
            }
        FUZZ_CHECK(end != nullptr);
        FUZZ_CHECK(end->kind == Seg::Final);
        FUZZ_CHECK(r.endedAt == first + end->bytes.size() - 1);
        const std::string_view reply = ReplyOf(r.c);
        if (end->owner != r.owner) {
            // Another's final result: only where nothing told them apart.
            FUZZ_CHECK(r.c.earlier);
            FUZZ_CHECK(r.owedBefore);
            FUZZ_CHECK(end->owner == r.owner - 1);
            FUZZ_CHECK(first >= r.writtenAt);
            for (const auto& [seg, at] : run.segments) {
                if (at < r.writtenAt || at >= first) continue;
                // Neither its echo nor a line under the other's name came before.
                FUZZ_CHECK(!(seg.kind == Seg::Echo && seg.owner == r.owner));
                // (as a line of its own: not run on behind bytes left on the line)
                const bool ownLine = at == 0 || seg.bytes[0] == '\r' || seg.bytes[0] == '\n' ||
                                     run.wire[at - 1] == '\r' || run.wire[at - 1] == '\n';
                FUZZ_CHECK(!(seg.kind == Seg::Line && seg.owner == end->owner && ownLine &&
                             ForeignName(seg.text, r.command)));
            }
        } else if (!r.c.earlier) {
            // Its own answer lines, in order.
            std::size_t from = 0;
            for (const auto& [seg, at] : run.segments) {
                if (seg.owner != r.owner || seg.kind != Seg::Line) continue;
                const std::size_t found = reply.find(seg.text, from);
                FUZZ_CHECK(found != std::string_view::npos);
                from = found + seg.text.size();
            }
        }
        // Nothing unsolicited in it, and no line of another command unless
        // nothing told them apart.
        for (const std::string& u : urcTexts)
            FUZZ_CHECK(reply.find(u) == std::string_view::npos);
        for (const auto& [seg, at] : run.segments) {
            if (seg.kind != Seg::Line || seg.owner == r.owner || seg.text.size() < 4) continue;
            if (reply.find(seg.text) == std::string_view::npos) continue;
            FUZZ_CHECK(!ForeignName(seg.text, r.command));
            FUZZ_CHECK(r.c.earlier);
        }
    }
    const std::string& shown = run.out.shown;
    if (!anyHidden) {
        FUZZ_CHECK(shown == run.wire);
        return;
    }
    std::size_t at = 0;
    for (char c : shown) {
        at = run.wire.find(c, at);
        FUZZ_CHECK(at != std::string::npos);
        ++at;
    }
    for (const std::string& u : urcTexts) {
        if (shown.find(u) == std::string::npos) std::fprintf(stderr, "not shown: %s\n", u.c_str());
        FUZZ_CHECK(shown.find(u) != std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in = fuzz::Bytes(data, size);
    if (in.size() < 4) return 0;
    const unsigned flags = static_cast<unsigned char>(in[0]);
    const bool urcsWithPrompt = (flags & 64) != 0;
    const bool lfInput = (flags & 128) != 0;
    in.remove_prefix(4);
    Run run(flags);
    Module& m = run.m;

    std::vector<Segment> late;   // a late answer still to come
    bool lateAfterWrite = false; // it comes after the next command's write
    bool anyHidden = false;
    int serial = 0;
    auto urc = [&](std::vector<Segment>& segs, unsigned bits, unsigned bit, int which) {
        if ((bits & bit) == 0) return;
        segs.push_back(m.Urc(which));
    };

    for (std::size_t k = 0; k + 3 <= in.size() && k < 3 * 40; k += 3) {
        const int which = static_cast<unsigned char>(in[k]) % static_cast<int>(std::size(kCommands));
        const unsigned mode = static_cast<unsigned char>(in[k + 1]);
        const unsigned extra = static_cast<unsigned char>(in[k + 2]);
        const Command& cmd = kCommands[which];
        const int owner = ++serial;
        // A restart is answered at once, as modules do before they go down.
        const int answer = which == kCfun ? 0 : static_cast<int>(mode & 3);
        const bool error = (mode & 8) != 0 && which != kCfun && which != kCmgs;

        // --- before the write: the gap (a late answer, a restart, URCs, residue)
        std::vector<Segment> gap;
        // Bytes left on the line run on into what the module sends next: a
        // late answer behind them would not be one the bytes can tell. It
        // comes before them.
        const bool residue = (extra & 1) != 0;
        if (!late.empty() && (!lateAfterWrite || residue)) {
            gap.insert(gap.end(), late.begin(), late.end());
            late.clear();
        }
        urc(gap, extra, 4, which);
        if ((extra & 2) != 0) {
            late.clear(); // what it still owed does not come after a restart
            m.Restart(gap);
        }
        if (residue && m.echo) gap.push_back({"spandsp", Seg::Residue, -1, ""});
        run.Send(gap);

        // --- the request
        reading::Rule rule;
        rule.command = std::string(cmd.text) + "\r";
        rule.show = (mode & 16) == 0;
        anyHidden = anyHidden || !rule.show;
        rule.eitherForm = (mode & 32) != 0;
        rule.prompt = which == kCmgs || (mode & 64) != 0;
        rule.timeoutMs = 1000;
        run.Begin(rule, cmd.text, owner, !rule.show);

        // --- what the module sends once it has the command
        std::vector<Segment> now;
        if (!late.empty()) {
            now.insert(now.end(), late.begin(), late.end()); // it answers the one before first
            late.clear();
        }
        urc(now, extra, 8, which + 1);
        if (m.echo) now.push_back({std::string(cmd.text) + "\r", Seg::Echo, owner, ""});
        std::vector<Segment> reply;
        urc(reply, extra, 16, which + 2);
        bool opensInput = false;
        if (answer != 3) {
            if (which == kCmgs) {
                opensInput = true;
            } else if (!error) {
                for (const char* l : cmd.lines) {
                    const std::string text = Serial(l, owner);
                    reply.push_back({m.Info(text), Seg::Line, owner, text});
                    urc(reply, extra, 32, which + 3);
                }
            }
            if (!opensInput) {
                // The switches take effect before the result is worded.
                const atreply::BasicSwitches s = atreply::SwitchesOf(cmd.text);
                if (!error) {
                    if (s.reset) {
                        m.echo = m.storedEcho;
                        m.numeric = m.storedNumeric;
                    }
                    if (s.echo >= 0) m.echo = s.echo != 0;
                    if (s.numeric >= 0) m.numeric = s.numeric != 0;
                }
                reply.push_back(
                    {error ? ((mode & 128) != 0 ? m.Info("+CME ERROR: 10") : m.Result("ERROR", '4'))
                           : m.Result("OK", '0'),
                     Seg::Final, owner, error ? "error" : "ok"});
                if (which == kCfun) m.Restart(reply);
            }
        }
        const bool atOnce = answer < 2 || opensInput;
        if (atOnce) {
            now.insert(now.end(), reply.begin(), reply.end());
            reply.clear();
        }
        run.Send(now);
        Ran* r = &run.ran.back();
        if (opensInput && !r->ended) {
            // The prompt, and the input once the writer saw it.
            std::vector<Segment> p{{"\r\n> ", Seg::Prompt, owner, ""}};
            if (urcsWithPrompt) urc(p, extra, 64, which + 4);
            run.Send(p);
            r = &run.ran.back();
            if (!r->ended) {
                FUZZ_CHECK(run.sorter.Request().prompted);
                const std::string body = lfInput ? "Hi\nOK" : "Hi\rOK";
                run.sorter.Input(body + std::string(1, atreply::kInputSend));
                std::vector<Segment> after;
                if (!urcsWithPrompt) urc(after, extra, 64, which + 4);
                if (m.echo) after.push_back({lfInput ? "Hi\nOK" : "Hi\r\n> OK", Seg::BodyEcho, owner, ""});
                const std::string mr = Serial("+CMGS: %", owner);
                after.push_back({m.Info(mr), Seg::Line, owner, mr});
                after.push_back({m.Result("OK", '0'), Seg::Final, owner, "ok"});
                run.Send(after);
                r = &run.ran.back();
            }
        }
        if (run.running >= 0) {
            // Its time-out: an answered request never gets here.
            if (atOnce) Trace(run);
            FUZZ_CHECK(!atOnce);
            FUZZ_CHECK(!run.sorter.Finish());
            run.EndRunning(true);
            if (answer == 2) {
                late = std::move(reply);
                lateAfterWrite = (mode & 4) != 0;
            }
        }
        std::vector<Segment> tail;
        urc(tail, extra, 128, which + 5);
        run.Send(tail);
    }
    run.Send(late);
    Check(run, anyHidden);
    return 0;
}
