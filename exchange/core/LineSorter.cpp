#include "exchange/core/LineSorter.h"

#include "platform/SecretPin.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace reading {

namespace {

constexpr std::size_t kNone = std::string::npos;

// Room for `extra` more bytes in a string that holds a secret's echo: the
// buffer it outgrows is wiped, not left behind.
void RoomWiped(std::string& s, std::size_t extra) {
    if (s.capacity() >= s.size() + extra) return;
    std::string bigger;
    bigger.reserve(std::max(2 * s.capacity(), s.size() + extra));
    bigger.assign(s);
    secret::Wipe(s);
    s.swap(bigger);
}

void RoomWiped(Collected& c, std::size_t extra) {
    RoomWiped(c.raw, extra);
    RoomWiped(c.text, extra);
}

// Indications the modules send as whole lines of their own (calls, start-up,
// power); lines that name themselves ("+CMTI: ...") need no table.
constexpr std::string_view kWholeLines[] = {
    "RING", "RDY", "^SYSSTART", "^SHUTDOWN", "NORMAL POWER DOWN", "POWERED DOWN", "SMS Ready", "Call Ready",
};
// The lines of the table a module sends as it starts or powers down: what
// it echoed and how it worded its results before is not known any more. The
// first ones say it restarted: nothing it owed will come.
constexpr std::string_view kStartLines[] = {
    "RDY", "^SYSSTART", "^SHUTDOWN", "NORMAL POWER DOWN", "POWERED DOWN", "SMS Ready", "Call Ready",
};
constexpr std::size_t kRestartLines = 5;
// Lines that begin so and name themselves without a "+" or "#" (a socket's ring).
constexpr std::string_view kPlainStarts[] = {"SRING:"};
// The registration reports: their answer and their unsolicited line share the name.
constexpr std::string_view kRegistrationNames[] = {"CREG", "CGREG", "CEREG", "C5GREG"};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsNameChar(char c) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '_';
}
bool IsNameMark(char c) {
    return c == '+' || c == '#' || c == '$' || c == '%' || c == '^';
}
std::string UpperName(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = Upper(c);
    return out;
}
bool StartsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(0, p.size()) == p;
}
bool EndsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool IsDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool Holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}
// The fields after a line's name and colon.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return out;
    std::string_view rest = line.substr(colon + 1);
    for (;;) {
        const std::size_t comma = rest.find(',');
        out.push_back(Trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) return out;
        rest.remove_prefix(comma + 1);
    }
}
// A GNSS sentence: "$GPRMC,...".
bool IsNmea(std::string_view line) {
    if (line.size() < 7 || line[0] != '$' || line[6] != ',') return false;
    return std::all_of(line.begin() + 1, line.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}
// A URC whose next line belongs to it: a message delivered to the terminal
// ("+CMT:", "+CBM:"), a status report in its PDU form ("+CDS: <length>").
bool IsTwoLineHeader(std::string_view line) {
    const std::string name = LineName(line);
    if (name == "CMT" || name == "CBM") return true;
    if (name != "CDS") return false;
    const std::vector<std::string_view> f = Fields(line);
    return f.size() == 1 && IsDigits(f[0]);
}
// The text offset `n` (NULs not counted) as an offset into `raw`.
std::size_t RawOffset(std::string_view raw, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t kept = 0; i < raw.size() && kept < n; ++i)
        if (raw[i] != '\0') ++kept;
    return i;
}

} // namespace

namespace {

// Walks the commands of a command line ("AT" and what follows it, up to its
// line end). Each extended command's name (without its mark) goes to
// `onName`; each character of the basic commands goes to `onBasic` with its
// place, which returns the place of the last character it used. Quoted text,
// an extended command's parameters, "&" with the character after it, and a
// dial's number are passed over.
template <class OnName, class OnBasic>
void WalkCommands(std::string_view command, OnName onName, OnBasic onBasic) {
    while (!command.empty() && (command.front() == ' ' || command.front() == '\t'))
        command.remove_prefix(1);
    if (command.size() < 2 || Upper(command[0]) != 'A' || Upper(command[1]) != 'T') return;
    command.remove_prefix(2);
    bool quoted = false;
    bool extended = false; // within an extended command's parameters
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        if (c == ';') {
            extended = false;
            continue;
        }
        if (extended) continue;
        if (IsNameMark(c)) {
            std::size_t j = i + 1;
            while (j < command.size() && IsNameChar(command[j]))
                ++j;
            if (j > i + 1) onName(command.substr(i + 1, j - i - 1));
            extended = true;
            i = j - 1;
            continue;
        }
        if (c == '&') {
            ++i; // "&D2" is no dial, "&S1" reads no S-register
            continue;
        }
        if (Upper(c) == 'D') break; // a dial: the rest is its number
        i = onBasic(command, i);
    }
}

} // namespace

std::vector<std::string> AnswerNames(std::string_view command) {
    std::vector<std::string> names;
    WalkCommands(
        command, [&names](std::string_view name) { names.push_back(UpperName(name)); },
        [](std::string_view, std::size_t i) { return i; });
    return names;
}

int SRegisterReads(std::string_view command) {
    int reads = 0;
    WalkCommands(
        command, [](std::string_view) {},
        [&reads](std::string_view line, std::size_t i) {
            if (Upper(line[i]) != 'S') return i;
            std::size_t j = i + 1;
            while (j < line.size() && line[j] >= '0' && line[j] <= '9')
                ++j;
            if (j > i + 1 && j < line.size() && line[j] == '?') ++reads;
            return j - 1;
        });
    return reads;
}

std::string LineName(std::string_view line) {
    if (line.size() < 3 || !IsNameMark(line[0]) || !IsLetter(line[1])) return {};
    std::size_t j = 2;
    while (j < line.size() && IsNameChar(line[j]))
        ++j;
    if (j >= line.size() || line[j] != ':') return {};
    return UpperName(line.substr(1, j - 1));
}

bool IsRegistrationUrcForm(std::string_view line) {
    const std::string name = LineName(line);
    if (std::find(std::begin(kRegistrationNames), std::end(kRegistrationNames), name) ==
        std::end(kRegistrationNames))
        return false;
    const std::vector<std::string_view> f = Fields(line);
    // The answer begins with <n>,<stat>; the report with <stat> alone, or
    // <stat> and a quoted or empty area code.
    if (f.empty() || !IsDigits(f[0])) return false;
    return f.size() == 1 || !IsDigits(f[1]);
}

// ------------------------------------------------------------------ owed answers

void LineSorter::Owe(Clock::time_point until, bool dial, std::string_view command) {
    Owed o;
    o.until = until;
    o.dial = dial;
    o.names = AnswerNames(command);
    o.switches = atreply::SwitchesOf(command);
    m_owed.push_back(std::move(o));
}

bool LineSorter::Owing(Clock::time_point now) const {
    return std::any_of(m_owed.begin(), m_owed.end(), [now](const Owed& o) { return o.until > now; });
}

Clock::time_point LineSorter::OwedUntil() const {
    Clock::time_point until{};
    for (const Owed& o : m_owed)
        until = std::max(until, o.until);
    return until;
}

bool LineSorter::PaysOwed(std::string_view text, atreply::FinalKind& kind, bool& dial) {
    if (m_owed.empty()) return false;
    const atreply::FinalResult* f =
        atreply::FindFinalResult(text, atreply::ResultCodes::Either, m_owed.front().dial);
    if (f == nullptr) return false;
    dial = m_owed.front().dial;
    kind = f->kind;
    Pay(!f->failure);
    return true;
}

void LineSorter::Pay(bool ok) {
    // The owed command was answered: what it switched counts now. With two
    // owed, which of them answered is not known (the older may never
    // answer): what either switched is not known any more.
    const atreply::BasicSwitches s = m_owed.front().switches;
    if (m_owed.size() > 1) {
        for (const Owed& o : m_owed) {
            if (o.switches.reset || o.switches.echo >= 0) m_echo = Echo::Unknown;
            if (o.switches.reset || o.switches.numeric >= 0) m_form = atreply::ResultCodes::Either;
        }
        m_owed.pop_front();
        return;
    }
    m_owed.pop_front();
    if (!ok) return;
    if (s.reset) {
        m_echo = Echo::Unknown;
        m_form = atreply::ResultCodes::Either;
    }
    if (s.echo >= 0) m_echo = s.echo ? Echo::On : Echo::Off;
    if (s.numeric >= 0) m_form = s.numeric ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
}

void LineSorter::Restarted(bool debtsToo) {
    m_echo = Echo::Unknown;
    m_form = atreply::ResultCodes::Either;
    if (!debtsToo) return;
    m_owed.clear();
    if (Judging()) m_req->restarted = true;
}

// ------------------------------------------------------------------ the request

void LineSorter::Begin(Rule rule, std::uint64_t from) {
    Req r;
    r.from = from;
    r.echo = rule.command;
    while (!r.echo.empty() && (r.echo.back() == '\r' || r.echo.back() == '\n'))
        r.echo.pop_back();
    r.names = AnswerNames(rule.command);
    for (const std::string& n : rule.names) {
        const std::string name = LineName(n + (n.find(':') == std::string::npos ? ":" : ""));
        if (!name.empty()) r.names.push_back(name);
    }
    r.callProgress = atreply::DrawsCallProgress(rule.command);
    r.numbers = SRegisterReads(rule.command);
    // A debt outlives one request at most: the module that answered neither
    // the command before nor the one before that will not answer the older.
    for (Owed& o : m_owed) {
        ++o.crossed;
        o.answering = false;
    }
    while (!m_owed.empty() && m_owed.front().crossed > 1)
        m_owed.pop_front();
    if (rule.answers) {
        // Names compared as LineName gives them: upper case, without the mark.
        for (AnswerForm f : *rule.answers) {
            if (!f.name.empty()) f.name = LineName(f.name + ":");
            if (!f.after.empty()) f.after = LineName(f.after + ":");
            r.forms.push_back(std::move(f));
        }
    }
    if (rule.secret) {
        // Grown in place: no reallocation leaves a copy behind. Never begun
        // in the string's own short buffer either: that buffer stays in the
        // request when the reply is moved out, and no wipe of the reply
        // reaches it. A reply that outgrows its room grows into a new
        // buffer and wipes the old one (RoomWiped).
        const std::size_t room = rule.limit <= kMaxLine ? rule.limit + kMaxLine : kSecretRoom;
        r.c.raw.reserve(room);
        r.c.text.reserve(room);
    }
    r.rule = std::move(rule);
    m_req = std::move(r);
}

bool LineSorter::Judging() const {
    return m_req && !m_req->c.done;
}

bool LineSorter::EchoRequired() const {
    // Once learned, the module's echo counts; before, the caller's word.
    // An echo not known to come is never waited for.
    const Rule& rule = m_req->rule;
    return !m_req->echo.empty() && (rule.strict || (rule.echo && m_echo == Echo::On));
}

bool LineSorter::MayJudge() const {
    return m_req->echoSeen || !EchoRequired();
}

bool LineSorter::ForRequest() const {
    return Judging() && m_contentFrom >= m_req->from;
}

atreply::ResultCodes LineSorter::FormFor() const {
    if (m_req->rule.eitherForm || atreply::MaySwitchResultForm(m_req->rule.command))
        return atreply::ResultCodes::Either;
    return m_form;
}

bool LineSorter::Input(std::string_view bytes) {
    if (!m_req || !m_req->input || m_req->inputClosed) return false;
    Req& r = *m_req;
    r.body.append(bytes);
    const std::size_t end = bytes.find_first_of(std::string{atreply::kInputSend, atreply::kInputCancel});
    if (end == std::string_view::npos) return false;
    r.inputClosed = true;
    Sorted& out = m_pending;
    if (r.rule.typedInput && bytes[end] == atreply::kInputCancel) {
        // The terminal dropped its input: the module takes nothing more, and
        // the request ends here (what the module still says is unsolicited).
        r.input = false;
        Deliver(Place::Request, atreply::FinalKind::None, out);
        r.c.inputDropped = true;
        Complete(out);
        return true;
    }
    // Unsolicited lines read after the prompt whose end has come but not the
    // byte after it ("> \r\nRING\r\n" before the input was written) are not
    // the echo's start: the next byte read decides (see InputStep).
    if (!InputUrcMayCome()) TryEndInputEcho(out);
    return r.c.done;
}

void LineSorter::TryEndInputEcho(Sorted& out) {
    Req& r = *m_req;
    const atreply::BodyEcho e = atreply::MatchBodyEcho(r.inputText, 0, r.body);
    if (e.pending) return;
    // The input's echo ends here; what follows is judged as ever. What was
    // shown of it already is not shown twice.
    const std::size_t k = RawOffset(m_held, e.end);
    std::string rest = m_held.substr(k);
    m_held.resize(k);
    if (m_heldShown > k) {
        m_showSkip += m_heldShown - k;
        m_heldShown = k;
    }
    r.input = false;
    r.inputText.clear();
    const std::size_t before = r.c.text.size();
    Deliver(Place::Request, atreply::FinalKind::None, out);
    r.c.bodyEchoEnd = std::min(before + e.end, r.c.text.size());
    m_pos -= rest.size();
    for (char c : rest)
        Step(c, out);
}

bool LineSorter::Finish() {
    if (!m_req) return false;
    Settle();
    Req& r = *m_req;
    if (r.c.done) return true;
    if (r.rule.strict || r.input) return false;
    const bool errorsOnly = !r.rule.expect.empty();
    if (EchoRequired() && !r.echoSeen) {
        // No echo came: the module does not echo after all, and its answer is
        // among the lines read before.
        const std::string text = atreply::WithoutNuls(r.beforeEcho);
        atreply::FinalLine f =
            atreply::FindFinalLine(text, 0, atreply::ResultCodes::Either, errorsOnly, r.callProgress);
        std::size_t expectAt = errorsOnly ? text.find(r.rule.expect) : kNone;
        if (f.state != atreply::ReplyEnd::Open || expectAt != kNone) {
            if (r.rule.secret) RoomWiped(r.c, r.beforeEcho.size());
            r.c.raw = r.beforeEcho;
            r.c.text = text;
            if (expectAt != kNone && (f.state == atreply::ReplyEnd::Open || expectAt < f.begin)) {
                r.c.expectAt = expectAt;
            } else {
                f.state = atreply::ReplyEnd::Final;
                r.c.final = f;
            }
            r.c.done = true;
            m_echo = Echo::Off;
            Learn();
            return true;
        }
    }
    // A final result of the other form: the module was switched where no
    // request saw it.
    const std::size_t from = r.c.echoEnd == kNone ? 0 : r.c.echoEnd;
    atreply::FinalLine f =
        atreply::FindFinalLine(r.c.text, from, atreply::ResultCodes::Either, errorsOnly, r.callProgress);
    if (f.state == atreply::ReplyEnd::Open) return false;
    f.state = atreply::ReplyEnd::Final;
    r.c.final = f;
    r.c.done = true;
    Learn();
    return true;
}

Collected LineSorter::End(Clock::time_point now, bool owe) {
    if (!m_req) return {};
    Settle();
    Req& r = *m_req;
    if (r.input && !m_held.empty()) {
        // The input's bytes so far are the request's.
        Deliver(Place::Request, atreply::FinalKind::None, m_pending);
    }
    if (!r.c.done && m_contentAt != kNone && m_contentFrom >= r.from && MayJudge()) {
        // A line of its answer that had not ended: the caller sees what came
        // of it (a reply cut short). The line itself stays to be shown and
        // sorted whole once its end comes.
        if (r.rule.secret) RoomWiped(r.c, m_held.size());
        r.c.raw += m_held;
        for (char ch : m_held)
            if (ch != '\0') r.c.text.push_back(ch);
    }
    Collected c = std::move(r.c);
    if (!c.done && owe && !r.finalRead && !r.restarted) {
        const long long ms = std::clamp(r.rule.timeoutMs, kMinOwedMs, kMaxOwedMs);
        Owe(now + std::chrono::milliseconds(ms), r.callProgress, r.rule.command);
    }
    if (r.rule.secret) {
        secret::Wipe(r.beforeEcho);
        secret::Wipe(r.expectTail);
        secret::Wipe(r.inputText);
        secret::Wipe(r.body);
        secret::Wipe(r.rule.command);
        secret::Wipe(r.echo);
    }
    m_req.reset();
    return c;
}

void LineSorter::Complete(Sorted& out) {
    m_req->c.done = true;
    out.moved = true;
    Learn();
}

void LineSorter::Learn() {
    Req& r = *m_req;
    // A whole reply of its own without the echo: the module does not echo.
    if (r.echoSeen)
        m_echo = Echo::On;
    else if (r.c.final.state == atreply::ReplyEnd::Final && !r.c.earlier && !r.echo.empty() && r.rule.echo &&
             !r.c.prompted)
        m_echo = Echo::Off;
    if (r.c.final.state != atreply::ReplyEnd::Final) return;
    const std::size_t lineEnd = r.c.text.find_first_of("\r\n", r.c.final.begin);
    const std::string_view line =
        std::string_view(r.c.text).substr(r.c.final.begin, lineEnd == kNone ? kNone : lineEnd - r.c.final.begin);
    if (atreply::IsNumericResultLine(line))
        m_form = atreply::ResultCodes::Numeric;
    else if (atreply::IsVerboseResultLine(line) && line.front() != '+')
        m_form = atreply::ResultCodes::Verbose;
    const atreply::BasicSwitches s = atreply::SwitchesOf(r.rule.command);
    if (r.c.earlier) {
        // Whose answer it was is not known, nor what took effect: what
        // either command switched is not known any more.
        const atreply::BasicSwitches& d = r.debtSwitches;
        if (s.reset || d.reset || s.echo >= 0 || d.echo >= 0) m_echo = Echo::Unknown;
        if (s.reset || d.reset || s.numeric >= 0 || d.numeric >= 0) m_form = atreply::ResultCodes::Either;
        return;
    }
    if (r.c.final.error) return;
    if (s.reset) {
        m_echo = Echo::Unknown;
        m_form = atreply::ResultCodes::Either;
    }
    if (s.echo >= 0) m_echo = s.echo ? Echo::On : Echo::Off;
    if (s.numeric >= 0) m_form = s.numeric ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose;
}

// ------------------------------------------------------------------ reading

void LineSorter::Feed(std::string_view bytes, Clock::time_point now, Sorted& out) {
    (void)now; // no verdict depends on the time
    TakePending(out);
    for (char c : bytes)
        Step(c, out);
    ReleaseHeld(out);
}

void LineSorter::TakePending(Sorted& out) {
    out.shown += m_pending.shown;
    out.callWords.insert(out.callWords.end(), m_pending.callWords.begin(), m_pending.callWords.end());
    if (out.recordLines) out.lines.insert(out.lines.end(), m_pending.lines.begin(), m_pending.lines.end());
    out.moved = out.moved || m_pending.moved;
    m_pending = Sorted{};
    m_pending.recordLines = out.recordLines;
    ReleaseHeld(out);
}

bool LineSorter::ExpectStep(char c) {
    if (!Judging() || c == '\0') return false;
    Req& r = *m_req;
    if (r.rule.expect.empty() || r.input || m_pos <= r.from || !MayJudge()) return false;
    const std::string& want = r.rule.expect;
    r.expectTail.push_back(c);
    if (r.expectTail.size() > 2 * want.size()) r.expectTail.erase(0, r.expectTail.size() - want.size());
    return EndsWith(r.expectTail, want);
}

void LineSorter::Settle() {
    if (!std::exchange(m_awaitingLf, false) || !Judging()) return;
    Sorted out;
    Complete(out);
}

void LineSorter::Step(char c, Sorted& out) {
    ++m_pos;
    if (m_awaitingLf) {
        // The byte after the CR of a final result line: an LF belongs to the
        // line, anything else begins the next; either way the reply ends.
        m_awaitingLf = false;
        if (c == '\n' && m_crEnded && m_lastRequest && m_req) {
            m_crEnded = false;
            if (m_lastShown) Show(out, std::string_view(&c, 1));
            if (m_req->rule.secret) RoomWiped(m_req->c, 1);
            m_req->c.raw.push_back(c);
            m_req->c.text.push_back(c);
            m_req->c.final.end = m_req->c.text.size();
            Complete(out);
            return;
        }
        Complete(out);
    }
    if (m_req && m_req->input) {
        InputStep(c, out);
        return;
    }
    if (c == '\n' && m_crEnded) {
        // The LF of the CR that ended the last line goes where that line went.
        m_crEnded = false;
        if (m_lastShown) Show(out, std::string_view(&c, 1));
        if (m_lastRequest && m_req) {
            if (m_req->rule.secret) RoomWiped(m_req->c, 1);
            m_req->c.raw.push_back(c);
            m_req->c.text.push_back(c);
        } else if (m_lastOther && Judging()) {
            m_req->c.other.push_back(c);
        }
        if (m_lastBeforeEcho && Judging()) m_req->beforeEcho.push_back(c);
        if (ExpectStep(c)) ExpectCame(out);
        return;
    }
    m_crEnded = false;
    if (c == '\r' || c == '\n') {
        m_held.push_back(c);
        if (ExpectStep(c)) {
            ExpectCame(out);
        } else if (m_contentAt != kNone) {
            EndLine(out);
            m_crEnded = c == '\r';
        }
        return;
    }
    if (m_contentAt == kNone && c != '\0') {
        m_contentAt = m_held.size();
        m_contentFrom = m_pos - 1;
    }
    m_held.push_back(c);
    if (c == '\0') return;
    m_text.push_back(c);
    if (ExpectStep(c)) {
        ExpectCame(out);
        return;
    }
    CheckOpenLine(out);
}

void LineSorter::InputStep(char c, Sorted& out) {
    Req& r = *m_req;
    m_held.push_back(c);
    if (c != '\0') r.inputText.push_back(c);
    if (r.c.raw.size() + m_held.size() >= r.rule.limit) {
        Deliver(Place::Request, atreply::FinalKind::None, out);
        r.input = false;
        r.c.overflow = true;
        Complete(out);
        return;
    }
    if (c != '\r' && c != '\n' && c != '\0') TakeInputUrc(out);
    if (r.input && r.inputClosed && !InputUrcMayCome()) TryEndInputEcho(out);
}

bool LineSorter::InputUrcMayCome() const {
    // What came since the prompt may still be an unsolicited line ahead of
    // the input's echo (see TakeInputUrc): its end and the byte after it
    // decide.
    const Req& r = *m_req;
    if (!r.body.empty() && (r.body[0] == '\r' || r.body[0] == '\n')) return false;
    const std::string& t = r.inputText;
    std::size_t i = !t.empty() && t[0] == ' ' ? 1 : 0;
    const std::size_t lineEnds = i;
    while (i < t.size() && (t[i] == '\r' || t[i] == '\n'))
        ++i;
    if (i == lineEnds && !r.inputUrc && m_form != atreply::ResultCodes::Numeric) return false;
    if (i >= t.size()) return true;
    std::size_t next = t.find_first_of("\r\n", i);
    if (next == std::string::npos) return true;
    while (next < t.size() && (t[next] == '\r' || t[next] == '\n'))
        ++next;
    return next == t.size();
}

void LineSorter::TakeInputUrc(Sorted& out) {
    // Whole unsolicited lines the module sends between its prompt and the
    // echo of the input ("> \r\n+CMTI: ...\r\n" and then the text): taken
    // out when the byte after them has come, so that the echo is matched
    // from its first byte. The input's echo begins with no line end.
    Req& r = *m_req;
    if (!r.body.empty() && (r.body[0] == '\r' || r.body[0] == '\n')) return;
    const std::string& t = r.inputText;
    std::size_t i = 0;
    const bool blank = !t.empty() && t[0] == ' ';
    if (blank) i = 1;
    const std::size_t lineEnds = i;
    while (i < t.size() && (t[i] == '\r' || t[i] == '\n'))
        ++i;
    // A module that words its results opens an unsolicited line with a line
    // end; one that gives digits does not.
    if (i == lineEnds && !r.inputUrc && m_form != atreply::ResultCodes::Numeric) return;
    const std::size_t begin = i;
    const std::size_t stop = t.find_first_of("\r\n", begin);
    if (stop == std::string::npos || stop == begin) return;
    std::size_t next = stop;
    while (next < t.size() && (t[next] == '\r' || t[next] == '\n'))
        ++next;
    if (next + 1 != t.size()) return; // the byte after its line end is the last one read
    const std::string line = t.substr(begin, stop - begin);
    // A line the input's echo may begin with is not taken.
    if (!IsUnsolicited(line) || StartsWith(r.body, line)) return;
    r.inputUrc = true;
    // The prompt's blank stays the request's; the line and its ends go as
    // unsolicited, the byte after them stays for the echo.
    auto hand = [&](std::size_t n, Place place, std::size_t content) {
        const std::size_t k = RawOffset(m_held, n);
        std::string rest = m_held.substr(k);
        const std::size_t shownRest = m_heldShown > k ? m_heldShown - k : 0;
        m_held.resize(k);
        m_heldShown = std::min(m_heldShown, k);
        if (content != kNone) {
            m_contentAt = RawOffset(m_held, content);
            m_contentFrom = m_pos;
            m_text = line;
        }
        Deliver(place, atreply::FinalKind::None, out);
        m_held = std::move(rest);
        m_heldShown = shownRest;
        r.inputText.erase(0, n);
    };
    if (blank) {
        hand(1, Place::Request, kNone);
        hand(next - 1, Place::Unsolicited, begin - 1);
    } else {
        hand(next, Place::Unsolicited, begin);
    }
}

void LineSorter::CheckOpenLine(Sorted& out) {
    if (m_text.size() >= kMaxLine) {
        EndLine(out);
        return;
    }
    if (!ForRequest() || !MayJudge()) return;
    Req& r = *m_req;
    // Only the first thing of its own after its echo (or its write) is a
    // prompt: a line of its answer that begins with ">" is text.
    if (!r.rule.prompt || r.c.prompted || r.answered || m_text.size() != 1 || m_text[0] != '>') return;
    // Nor is a line of an owed answer that is coming.
    if (!r.echoSeen && !m_owed.empty() && m_owed.front().answering) return;
    // The prompt for input: from here on the module takes the input, and
    // what comes is its echo until the input has ended.
    const std::size_t at = Deliver(Place::Request, atreply::FinalKind::None, out);
    r.c.promptAt = at;
    r.c.prompted = true;
    r.input = true;
    out.moved = true;
}

void LineSorter::ExpectCame(Sorted& out) {
    Req& r = *m_req;
    Deliver(Place::Request, atreply::FinalKind::None, out);
    const std::size_t floor = r.c.echoEnd == kNone ? 0 : r.c.echoEnd;
    const std::size_t size = r.c.text.size();
    r.c.expectAt = std::max(floor, size >= r.rule.expect.size() ? size - r.rule.expect.size() : 0);
    Complete(out);
}

void LineSorter::EndLine(Sorted& out) {
    atreply::FinalKind kind = atreply::FinalKind::None;
    Role role = Role::Plain;
    const Place place = Classify(m_text, kind, role);
    Req* r = place == Place::Request ? &*m_req : nullptr;
    const bool earlier = m_lineEarlier;
    const std::size_t at = Deliver(place, kind, out);
    if (r == nullptr) return;
    if (role == Role::Echo) {
        r->c.echoEnd = r->c.text.size();
        r->expectTail.clear();
        return;
    }
    r->answered = true;
    if (kind != atreply::FinalKind::None) r->finalRead = true;
    if (role == Role::Final) {
        r->c.earlier = earlier;
        atreply::FinalLine& f = r->c.final;
        f.state = atreply::ReplyEnd::Final;
        f.begin = at;
        f.end = r->c.text.size();
        f.kind = kind;
        f.error = kind != atreply::FinalKind::Ok && kind != atreply::FinalKind::Connect;
        const std::string_view line = std::string_view(r->c.text).substr(at, f.end - at - 1);
        if (r->c.text.back() == '\r' && !atreply::IsNumericResultLine(line))
            m_awaitingLf = true; // its LF (or the next line) ends it
        else
            Complete(out);
    }
}

Place LineSorter::Classify(std::string_view text, atreply::FinalKind& kind, Role& role) {
    // A start-up or power line: the module's echo and result form are not
    // known any more (and what it owed will not come, after a restart).
    for (std::size_t i = 0; i < std::size(kStartLines); ++i)
        if (text == kStartLines[i]) Restarted(i < kRestartLines);
    if (Judging()) {
        Req& r = *m_req;
        if (!r.echoSeen && !r.echo.empty() && m_pos > r.from && EndsWith(text, r.echo)) {
            // The module read this command (the line may have begun before
            // it, with bytes written or sent earlier): whatever it owed has
            // come, or will not. A prompt may follow.
            r.echoSeen = true;
            r.answered = false;
            m_owed.clear();
            m_echo = Echo::On;
            role = Role::Echo;
            return Place::Request;
        }
    }
    if (!ForRequest()) return Outside(text, kind);
    Req& r = *m_req;
    if (!MayJudge()) {
        // Ahead of the echo of a module that echoes: no answer of this
        // request (the fallback at its end still looks at what was not
        // anybody's).
        const Place place = Outside(text, kind);
        if (place == Place::Unsolicited && r.beforeEcho.size() < r.rule.limit) {
            r.beforeEcho += m_held;
            m_heldBeforeEcho = true;
        }
        return place;
    }
    if (m_secondLine) {
        m_secondLine = false;
        return Place::Unsolicited;
    }
    if (!r.echoSeen && !m_owed.empty()) return Indebted(text, kind, role);
    if (const atreply::FinalResult* f = atreply::FindFinalResult(text, FormFor(), r.callProgress)) {
        kind = f->kind;
        // A success result does not end a wait for a text of its own.
        if (r.rule.expect.empty() || f->failure) role = Role::Final;
        return Place::Request;
    }
    if (TakesNumber(text)) return Place::Request;
    if (CallWord(text, kind, m_form == atreply::ResultCodes::Verbose ? m_form : atreply::ResultCodes::Either))
        return Place::Call;
    if (r.rule.answers) return Declared(text);
    if (IsUnsolicited(text)) {
        m_secondLine = IsTwoLineHeader(text);
        return Place::Unsolicited;
    }
    return Place::Request;
}

Place LineSorter::Indebted(std::string_view text, atreply::FinalKind& kind, Role& role) {
    // A line of the running request's time, no echo read, an answer owed:
    // whose it is, as far as the bytes tell.
    Req& r = *m_req;
    Owed& debt = m_owed.front();
    const std::string name = LineName(text);
    if (!name.empty() && !IsRegistrationUrcForm(text)) {
        const bool ours = Holds(r.names, name);
        const bool theirs = Holds(debt.names, name);
        if (theirs && !ours) {
            debt.answering = true; // the owed answer comes: its final result is next
        } else if (ours && !theirs) {
            m_owed.clear(); // the module answers this request: the older answer will not come
            return Classify(text, kind, role);
        }
    }
    const atreply::FinalResult* mine = atreply::FindFinalResult(text, FormFor(), r.callProgress);
    const atreply::FinalResult* owed = atreply::FindFinalResult(text, atreply::ResultCodes::Either, debt.dial);
    // A success result that comes before any line of an answer that always
    // has one is not the running request's: the bytes tell them apart.
    const bool noneOfMine = mine != nullptr && !mine->failure && r.rule.answerLine && !r.answered;
    if (owed != nullptr && (debt.answering || mine == nullptr || noneOfMine)) {
        bool dial = false;
        PaysOwed(text, kind, dial);
        return dial && m_callWatched ? Place::Call : Place::Owed;
    }
    if (mine != nullptr) {
        // Nothing tells the two apart: this request takes it, and says so
        // when it ends on it. Either way nothing is owed after it.
        r.debtSwitches = debt.switches;
        m_owed.clear();
        const bool ends = r.rule.expect.empty() || mine->failure;
        m_lineEarlier = ends;
        return Classify(text, kind, role);
    }
    if (TakesNumber(text)) return Place::Request;
    if (CallWord(text, kind, atreply::ResultCodes::Either)) return Place::Call;
    // Within the owed answer, up to its final result: its lines.
    if (debt.answering) return Place::Unsolicited;
    if (IsUnsolicited(text)) {
        m_secondLine = IsTwoLineHeader(text);
        return Place::Unsolicited;
    }
    return Place::Request;
}

Place LineSorter::Outside(std::string_view text, atreply::FinalKind& kind) {
    if (m_secondLine) {
        m_secondLine = false;
        return Place::Unsolicited;
    }
    bool dial = false;
    if (PaysOwed(text, kind, dial)) return dial && m_callWatched ? Place::Call : Place::Owed;
    if (CallWord(text, kind, atreply::ResultCodes::Either)) return Place::Call;
    m_secondLine = IsTwoLineHeader(text);
    return Place::Unsolicited;
}

bool LineSorter::CallWord(std::string_view text, atreply::FinalKind& kind, atreply::ResultCodes codes) const {
    if (!m_callWatched) return false;
    // A digit alone on a line is a call's word unless the module is known to
    // word its results (then it is a line of an answer); a module switched
    // where nobody saw it still ends its call with the word.
    const atreply::FinalResult* f = atreply::FindFinalResult(text, codes, true);
    if (f == nullptr || !f->callProgress || !f->failure) return false;
    kind = f->kind;
    return true;
}

bool LineSorter::TakesNumber(std::string_view text) {
    // The value of an S-register the request reads is a bare number, also
    // one a call's word is made of in numeric form ("ATS7?" answered "3"):
    // it is the request's answer, not the end of a watched call.
    Req& r = *m_req;
    if (r.numbers <= 0 || !IsDigits(text)) return false;
    --r.numbers;
    return true;
}

bool LineSorter::IsUnsolicited(std::string_view text) const {
    if (std::find(std::begin(kWholeLines), std::end(kWholeLines), text) != std::end(kWholeLines)) return true;
    for (std::string_view s : kPlainStarts)
        if (StartsWith(text, s)) return true;
    const std::string name = LineName(text);
    if (!name.empty()) {
        const std::vector<std::string>& names = m_req->names;
        if (std::find(names.begin(), names.end(), name) == names.end()) return true;
        // The command's own name: its answer, unless it is a registration
        // report in its unsolicited form.
        return IsRegistrationUrcForm(text);
    }
    return IsNmea(text);
}

namespace {

bool IsHexDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// A line that is an indication whatever the command declared: the table's
// whole lines, a socket's ring, a GNSS sentence, a registration report in
// its unsolicited form.
bool IsIndication(std::string_view text) {
    if (std::find(std::begin(kWholeLines), std::end(kWholeLines), text) != std::end(kWholeLines)) return true;
    for (std::string_view s : kPlainStarts)
        if (StartsWith(text, s)) return true;
    return IsNmea(text) || IsRegistrationUrcForm(text);
}

// The line has the form `f` (its name, as LineName gives it, is `name`).
bool Fits(const AnswerForm& f, std::string_view text, const std::string& name) {
    switch (f.kind) {
    case AnswerForm::Kind::Named:
        return !name.empty() && name == f.name;
    case AnswerForm::Kind::Digits:
        return IsDigits(Trim(text));
    case AnswerForm::Kind::Hex:
        return IsHexDigits(Trim(text));
    case AnswerForm::Kind::Text:
        // Free text names nothing, nor begins as a vendor's indication does ("^XBOOT").
        return name.empty() && !IsNameMark(text.front());
    case AnswerForm::Kind::Any:
        return true;
    }
    return false;
}

} // namespace

Place LineSorter::Declared(std::string_view text) {
    Req& r = *m_req;
    const std::string name = LineName(text);
    if (!IsIndication(text)) {
        for (const AnswerForm& f : r.forms) {
            if (!f.after.empty() && f.after != r.lastName) continue;
            if (!Fits(f, text, name)) continue;
            r.lastName = name;
            return Place::Request;
        }
    }
    // No line of its answer: shown, logged and given to the URC slots as
    // any other unsolicited line.
    m_secondLine = IsTwoLineHeader(text);
    return Place::Unsolicited;
}

std::size_t LineSorter::Deliver(Place place, atreply::FinalKind kind, Sorted& out) {
    const bool request = place == Place::Request && m_req;
    // A line is shown unless it is a hidden request's; once part of its
    // content was shown, all of it is (the empty line ends in front of it
    // decide nothing).
    const bool contentShown = m_contentAt != kNone && m_heldShown > m_contentAt;
    // A line that may be another command's is shown whoever takes it.
    const bool shown = contentShown || !(request && !m_req->rule.show) || m_lineEarlier;
    if (shown) Show(out, std::string_view(m_held).substr(m_heldShown));
    std::size_t at = kNone;
    bool other = false;
    if (request) {
        Collected& c = m_req->c;
        if (m_req->rule.secret) RoomWiped(c, m_held.size());
        c.raw += m_held;
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            if (i == m_contentAt) at = c.text.size();
            if (m_held[i] != '\0') c.text.push_back(m_held[i]);
        }
        if (at == kNone) at = c.text.size();
        if (!c.done && c.raw.size() >= m_req->rule.limit) {
            c.overflow = true;
            Complete(out);
        }
    } else if (Judging() && m_contentFrom >= m_req->from) {
        m_req->c.other += m_held;
        other = true;
    }
    if (out.recordLines && m_contentAt != kNone) out.lines.push_back({place, m_text, kind});
    if (place == Place::Call) out.callWords.push_back(kind);
    m_lastShown = shown;
    m_lastRequest = request;
    m_lastOther = other;
    m_lastBeforeEcho = std::exchange(m_heldBeforeEcho, false);
    m_lineEarlier = false;
    ClearHeld();
    return at;
}

void LineSorter::ClearHeld() {
    if (m_req && m_req->rule.secret) {
        secret::Wipe(m_held);
        secret::Wipe(m_text);
    }
    m_held.clear();
    m_text.clear();
    m_heldShown = 0;
    m_contentAt = kNone;
}

bool LineSorter::MayShowHeld() const {
    // While a request runs whose lines are not shown, what is held waits for
    // its verdict; otherwise it is shown whatever it turns out to be (an
    // input's echo as it comes, before it is told from the answer).
    return !(Judging() && !m_req->rule.show);
}

void LineSorter::ReleaseHeld(Sorted& out) {
    // A line still arriving waits for its end (see ReleaseOpen), so that
    // nothing the tool prints meanwhile tears it; the empty line ends in
    // front of it and an input's echo are shown at once.
    if (!MayShowHeld()) return;
    const std::size_t upTo = m_contentAt == kNone ? m_held.size() : m_contentAt;
    if (upTo <= m_heldShown) return;
    Show(out, std::string_view(m_held).substr(m_heldShown, upTo - m_heldShown));
    m_heldShown = upTo;
}

void LineSorter::ReleaseOpen(Sorted& out) {
    TakePending(out);
    if (!MayShowHeld()) return;
    Show(out, std::string_view(m_held).substr(m_heldShown));
    m_heldShown = m_held.size();
}

void LineSorter::Show(Sorted& out, std::string_view bytes) {
    // Bytes read again after an input's echo ended were shown once already.
    const std::size_t skip = std::min(m_showSkip, bytes.size());
    m_showSkip -= skip;
    const std::string_view add = bytes.substr(skip);
    if (m_req && m_req->rule.secret) RoomWiped(out.shown, add.size()); // the echo of a secret
    out.shown.append(add);
}

} // namespace reading
