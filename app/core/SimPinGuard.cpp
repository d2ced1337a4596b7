/*
 * Sends the stored SIM PIN to a waiting SIM and keeps a record of the attempt on disk, so that a
 * PIN which may have failed is not repeated without the user's word. Run drives it: it identifies
 * the SIM, checks the records and the attempts left, writes an UnderWay record, sends the PIN,
 * then settles that record from the classified answer. The record has to be written before the PIN
 * goes out. What the user must be told comes back as the outcome's box text, while StateTexts and
 * ClearRecords work on the same record file outside an attempt.
 */
#include "app/core/SimPinGuard.h"

#include "Pellam/Channel.h"
#include "app/core/Identify.h"
#include "app/core/SimPinStep.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/Paths.h"
#include "platform/StrUtil.h"
#include "urc/core/SelfMark.h"

#include <algorithm>

namespace sim_pin {

namespace {

using pin_attempts::Record;
using pin_attempts::State;

// Messages print this divided by 1000 as whole seconds, so 5000 reads "5 s"; a value such as 5500
// would also read "5 s".
constexpr unsigned kPinAnswerTimeoutMs = 5000;
constexpr const char* kUnderWayAnswer = "sent, no answer taken yet";

// Each line trimmed. A line may be the module's echo of the PIN command:
// its one copy is wiped once looked at.
template <class F> void EachLine(std::string_view s, F f) {
    std::size_t b = 0;
    // The bound includes s.size(), so text after the last line end is visited even when empty.
    // "\r\n" also yields an empty line between its two characters, so callbacks must cope with
    // empty lines.
    while (b <= s.size()) {
        std::size_t e = s.find_first_of("\r\n", b);
        if (e == std::string_view::npos) e = s.size();
        std::string_view part = s.substr(b, e - b);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
            part.remove_suffix(1);
        std::string line(part);
        f(line);
        secret::Wipe(line);
        b = e + 1;
    }
}

// The code of a "+CME ERROR: <n>" line, or the words after it in lower case.
std::string CmeText(const std::string& line) {
    if (!str::StartsWithNoCase(line, "+cme error:")) return {};
    // 11 is the length of "+cme error:", so "+CME ERROR: 16" gives "16" and "+CME ERROR: SIM busy"
    // gives "sim busy".
    return str::Lower(str::Trim(str::Mid(line, 11)));
}

std::optional<int> AskPinAttemptsLeft(AtExchange& ex) {
    // Without an answer the count is unknown, which callers must keep apart from 0: unknown lets
    // an attempt go on, 0 stops it.
    auto r = Ask(ex, "AT+CPINR\r", "", "", 2000);
    if (!r.answered) return std::nullopt;
    return ParsePinAttemptsLeft(r.data);
}

State StateOf(Verdict v) {
    switch (v) {
    case Verdict::Refused:
        return State::Refused;
    case Verdict::Busy:
        return State::Busy;
    case Verdict::NoSim:
        return State::NoSim;
    case Verdict::OtherError:
        return State::NotTaken;
    case Verdict::Accepted:
    case Verdict::NoAnswer:
        // Without an answer the record stays UnderWay, because the SIM may have counted the
        // attempt. Run removes records on acceptance instead of asking for a state.
        break;
    }
    return State::UnderWay;
}

// Records the user's word or the module's acceptance takes away: those of
// this SIM, and those of an unknown SIM (or, on an unknown SIM, of any
// SIM) that hold this same PIN.
bool Covers(const Record& r, const std::string& sim, const std::string& mark) {
    if (r.sim == sim) return true;
    return pin_attempts::SameSim(r.sim, sim) && r.mark == mark;
}

std::string Quoted(const std::string& answer) {
    return answer.empty() ? std::string("nothing") : "\"" + answer + "\"";
}

} // namespace

Answer ClassifyAnswer(std::string_view reply) {
    Answer a;
    EachLine(reply, [&](const std::string& line) {
        // The first line that carries a verdict decides. Echoes, empty lines and other text match
        // nothing below and are passed over, and a reply without any verdict stays NoAnswer.
        if (a.verdict != Verdict::NoAnswer || line.empty()) return;
        if (line == "OK" || line == "0") {
            a = {Verdict::Accepted, line};
            return;
        }
        const std::string cme = CmeText(line);
        if (cme == "16" || cme == "incorrect password") {
            a = {Verdict::Refused, line};
        } else if (cme == "14" || cme == "sim busy") {
            a = {Verdict::Busy, line};
        } else if (cme == "10" || cme == "13" || cme == "sim not inserted" || cme == "sim failure") {
            // The specific codes have to be tested before the general error below, which would
            // match every "+CME ERROR" line and turn a refusal into OtherError.
            a = {Verdict::NoSim, line};
        } else if (line == "ERROR" || line == "4" || str::StartsWithNoCase(line, "+cme error")) {
            a = {Verdict::OtherError, line};
        }
    });
    return a;
}

std::string ParseIccidLine(std::string_view reply) {
    std::string found;
    EachLine(reply, [&](const std::string& raw) {
        // The first line that passes all the checks wins, since EachLine offers no way to stop
        // early.
        if (!found.empty()) return;
        std::string line = raw;
        for (const char* prefix : {"+CCID:", "+ICCID:", "^ICCID:", "#CCID:", "+QCCID:"}) {
            if (str::StartsWith(str::Lower(line), str::Lower(prefix))) {
                line = str::Trim(str::Mid(line, static_cast<long>(std::string(prefix).size())));
                break;
            }
        }
        // Quotes go before the length test, otherwise they would count as two characters and then
        // fail the hex digit test.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        // The length limits keep out the other lines of a reply: an echoed "AT+CCID" has 7
        // characters and "OK" has 2, while a 20-digit number passes.
        if (line.size() < 18 || line.size() > 22) return;
        for (char c : line)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return;
        found = line;
    });
    return found;
}

std::string SimWords(const std::string& sim) {
    if (sim == pin_attempts::kUnknownSim) return "unknown SIM (its ICCID could not be read)";
    return "SIM " + sim;
}

Files FilesFor(const std::string& settingsFile) {
    return {pin_attempts::FileFor(settingsFile), secret::KeyFileFor(settingsFile)};
}

std::string HeldBackText(const Record& r, bool samePin) {
    // The record may belong to another PIN than the stored one. It still holds the stored PIN
    // back, since wrong attempts count against the SIM and not against one PIN.
    const std::string pinWords = samePin ? "the stored PIN" : "another PIN than the stored one";
    std::string why;
    switch (r.state) {
    case State::Refused:
        why = "the " + SimWords(r.sim) + " refused " + pinWords + " before.";
        break;
    case State::UnderWay:
        why = "an earlier attempt of " + pinWords + " on the " + SimWords(r.sim) +
              " has no answer on record (no answer came in time, the port was lost, or QUVA ended before it "
              "came): the SIM may have counted it as a wrong PIN.";
        break;
    case State::Busy:
        why = "the " + SimWords(r.sim) + " was busy at the last attempt of " + pinWords +
              " and did not take it (not a refusal).";
        break;
    case State::NoSim:
        why = "the module found no SIM, or a failed one, at the last attempt of " + pinWords + " on the " +
              SimWords(r.sim) + " (not a refusal).";
        break;
    case State::NotTaken:
        why = "the module did not take " + pinWords + " at the last attempt on the " + SimWords(r.sim) + ".";
        break;
    }
    // This text ends in the question whether to send once, so it fits only outcomes that set
    // `offer`.
    return "SIM PIN not sent automatically: " + why + "\nThe module answered: " + Quoted(r.answer) +
           ".\n\nA SIM takes three wrong PINs, then wants its PUK: the PIN is sent again only when you say "
           "so, here or by entering it again in the settings.\n" +
           kSendOnceQuestion;
}

std::string RecordUnreadableText(const std::string& why) {
    return "SIM PIN not sent automatically: the record of SIM PIN attempts cannot be read (" + why +
           "), so QUVA cannot tell whether the SIM refused it before.\n\nThe PIN is sent only when you say so, "
           "here or by entering it again in the settings.\n" +
           kSendOnceQuestion;
}

std::string CannotKeepText(const std::string& why) {
    return "SIM PIN not sent: the record of the attempt cannot be kept (" + why +
           "). Without it a refusal could be repeated at every start until the SIM wants its PUK, so no "
           "attempt is made.\nMake the file writable, or enter the PIN in the terminal (AT+CPIN=\"<PIN>\").";
}

std::string AfterAnswerText(const Answer& answer, const std::string& sim, std::optional<int> attemptsLeft,
                            bool portLost, const std::string& recordNotKept) {
    std::string text;
    const std::string again = "It is not sent again automatically until you confirm it (the box at the next "
                              "connect, or the PIN entered again in the settings).";
    switch (answer.verdict) {
    case Verdict::Refused:
        text = std::string(kPinRefusedBox) + "\nThe " + SimWords(sim) + " refused it: the module answered " +
               Quoted(answer.line) + ".\n" + again;
        break;
    case Verdict::Busy:
        text = "SIM PIN not taken: the " + SimWords(sim) + " is busy (the module answered " + Quoted(answer.line) +
               "). This is not a refusal.\n" + again;
        break;
    case Verdict::NoSim:
        text = "SIM PIN not taken: the module reports no SIM, or a failed one (it answered " + Quoted(answer.line) +
               "). This is not a refusal.\n" + again;
        break;
    case Verdict::OtherError:
        text = "SIM PIN not taken by the " + SimWords(sim) + ": the module answered " + Quoted(answer.line) + ".\n" +
               again;
        break;
    case Verdict::NoAnswer:
        // A lost port is named as such, because the time limit was then not what ended the wait.
        text = portLost ? "SIM PIN sent, but the port was lost before the module answered."
                        : "SIM PIN sent, but the module did not answer within " +
                              std::to_string(kPinAnswerTimeoutMs / 1000) + " s.";
        text += " The SIM may have counted it as a wrong PIN.\n" + again;
        break;
    case Verdict::Accepted:
        break;
    }
    // An absent count adds no sentence, so the text claims nothing about attempts when the module
    // did not tell.
    if (attemptsLeft && answer.verdict != Verdict::Accepted) {
        if (*attemptsLeft <= 0)
            text += "\nThe SIM has no PIN attempt left: it now wants its PUK.";
        else if (*attemptsLeft == 1)
            text += "\nThe SIM has 1 PIN attempt left.";
        else
            text += str::Format("\nThe SIM has %d PIN attempts left.", *attemptsLeft);
    }
    if (!recordNotKept.empty())
        text += "\nThe record of this attempt could not be updated (" + recordNotKept +
                "); it still says the attempt is under way.";
    return text;
}

std::string UnreadablePinText(const std::string& why) {
    return "The SIM waits for its PIN, but the stored SIM PIN cannot be read: " + why +
           ".\nNo PIN was sent. Enter the PIN again in the settings.";
}

// Makes at most one attempt. `asked` tells that the SIM wanted its PIN, `sent` that the command
// was given to the exchange, and `accepted` that the SIM confirmed it. Each early return before
// the record is written leaves the record file as it was, and `offer` is set only where the user's
// word, passed as `byUser` in another call, can get past the obstacle.
Outcome Run(Attempt& a) {
    Outcome out;
    AtExchange& ex = *a.ex;
    const secret::LockedPin& pin = *a.pin;
    {
        auto query = Ask(ex, "AT+CPIN?\r", "", "", 2000);
        // No answer and a SIM that does not ask for its PIN end the same way: no box, and `asked`
        // stays false.
        if (!query.answered || !ident::ReplyRequestsSimPin(query.data)) return out;
    }
    out.asked = true;

    // The SIM, read at every attempt: a SIM swapped since is another SIM.
    {
        auto ccid = Ask(ex, "AT+CCID\r", "", "", 3000);
        const std::string iccid = ccid.answered ? ParseIccidLine(ccid.data) : std::string();
        // An unreadable ICCID does not stop the attempt. The placeholder becomes the record's SIM,
        // and SameSim then decides which records apply to it.
        out.sim = iccid.empty() ? std::string(pin_attempts::kUnknownSim) : iccid;
        if (iccid.empty() && a.print)
            a.print(std::string(script::kSelfMark) + "The SIM's ICCID could not be read (" +
                    (ccid.answered ? "AT+CCID gave none" : ccid.ended.empty() ? "AT+CCID not answered" : ccid.ended) +
                    "): its PIN attempts are kept for an unknown SIM\r\n");
    }
    if (ex.Stopped()) return out;

    std::string mark;
    // The mark stands for the PIN in the records, so equal marks tell the same PIN without the
    // record holding its digits. Without a mark no record can be written, so nothing is sent.
    if (!secret::MarkPin(pin.View(), a.files.key, mark)) {
        out.box = CannotKeepText("the key file " + paths::ForDisplay(a.files.key) + " cannot be written");
        return out;
    }

    std::optional<int> left;
    {
        // This File object lives only in this block. After the answer a second one locks and reads
        // the records afresh.
        pin_attempts::File file(a.files.records);
        std::vector<Record> records;
        if (!file.Lock()) {
            out.box = CannotKeepText(file.Why());
            return out;
        }
        if (!file.Read(records)) {
            // `byUser` gets past an unreadable record, the settings mark and earlier records, but
            // not past a failed lock, a failed write or the check for the last attempt.
            if (!a.byUser) {
                out.box = RecordUnreadableText(file.Why());
                out.offer = true;
                return out;
            }
            records.clear(); // the user's word replaces what could not be read
        } else if (!a.byUser) {
            if (a.settingsMark) {
                // This record is never stored; it only lets HeldBackText word the older refusal
                // like any other, as one by an unknown SIM.
                Record r{pin_attempts::kUnknownSim, State::Refused, mark,
                         "the settings file keeps that the SIM refused this PIN"};
                out.box = HeldBackText(r, true);
                out.offer = true;
                return out;
            }
            for (const Record& r : records) {
                // Records of other SIMs do not count, so a swapped SIM can get its first attempt.
                // The first record that does match holds the PIN back, whatever its state or PIN.
                if (!pin_attempts::SameSim(r.sim, out.sim)) continue;
                out.box = HeldBackText(r, r.mark == mark);
                out.offer = true;
                return out;
            }
        }
        // The last attempt is never spent without the user's PIN typed by hand.
        left = AskPinAttemptsLeft(ex);
        // With 3 or 2 attempts left the PIN may go; with 1 or 0 it may not, even on the user's
        // word, which is why `offer` stays false. An unknown count does not block.
        if (left && *left <= 1) {
            out.box = PinLastAttemptText(*left);
            return out;
        }
        if (ex.Stopped()) return out;
        // The new attempt replaces what was recorded for this SIM. Without `byUser` there is
        // nothing to remove, as a matching record has already returned above.
        if (a.byUser)
            records.erase(std::remove_if(records.begin(), records.end(),
                                         [&](const Record& r) { return pin_attempts::SameSim(r.sim, out.sim); }),
                          records.end());
        records.push_back({out.sim, State::UnderWay, mark, kUnderWayAnswer});
        // On disk before the PIN goes: a crash from here on leaves the record.
        if (!file.Write(records)) {
            out.box = CannotKeepText(file.Why());
            return out;
        }
    }

    Answer seen;
    {
        // One buffer, made large enough at once, that wipes itself (as the
        // exchange's request does); the answer is wiped after the exchange
        // like every copy the exchange made.
        secret::Text command;
        // The text around the PIN takes 11 characters, 9 before it and 2 after, so 16 leaves room
        // to spare. A 4-digit PIN makes 15 characters in a buffer of 20, and the appends need no
        // larger one that would mean another copy.
        command.Reserve(pin.size() + 16);
        command.Append("AT+CPIN=\"");
        command.Append(pin.View());
        command.Append("\"\r");
        auto answer = Ask(ex, command.View(), "", "", kPinAnswerTimeoutMs, true);
        // Classify before the wipe: `seen` keeps its own copy of the verdict line, while the full
        // reply may echo the PIN command.
        seen = ClassifyAnswer(answer.data);
        secret::Wipe(answer.data);
        secret::WipeStack();
    }
    // Set even when no answer came, since the SIM may still have received the PIN.
    out.sent = true;
    std::string lostReason;
    const bool lost = ex.Channel().IsLost(&lostReason);
    std::optional<int> after;
    if (seen.verdict == Verdict::Accepted && !ex.Stopped()) {
        // Taken only when the SIM says so.
        auto query = Ask(ex, "AT+CPIN?\r", "", "", 2000);
        bool ready = false;
        EachLine(query.data, [&](const std::string& line) { ready = ready || line == "+CPIN: READY"; });
        // An OK without "+CPIN: READY" becomes OtherError, so it goes through the count check
        // below and stays on record like other failures.
        if (!ready)
            seen = {Verdict::OtherError,
                    "OK, but AT+CPIN? then answered " +
                        (query.answered ? str::Trim(std::string(query.data)) : std::string("nothing"))};
    }
    // The order matters: a lost port is reported before a cancel, and the time limit is blamed
    // only when neither happened.
    if (seen.verdict == Verdict::NoAnswer)
        seen.line = lost ? "nothing: the port was lost (" + lostReason + ")"
                    : ex.Cancelled() ? "nothing: the connect was cancelled"
                                     : "nothing within " + std::to_string(kPinAnswerTimeoutMs / 1000) + " s";
    // The count is asked again only when the earlier one is known, as a drop cannot be told
    // without it.
    if (seen.verdict != Verdict::Accepted && left && !ex.Stopped()) {
        after = AskPinAttemptsLeft(ex);
        // One attempt fewer: a refusal, whatever the words.
        if (after && *after < *left && seen.verdict != Verdict::Refused) {
            seen.verdict = Verdict::Refused;
            seen.line += str::Format(", and the SIM's PIN attempts left went from %d to %d", *left, *after);
        }
    }
    // Read only now, because both checks above can change the verdict.
    out.accepted = seen.verdict == Verdict::Accepted;
    const std::string answerText = seen.line;
    std::string notKept;
    {
        pin_attempts::File file(a.files.records);
        std::vector<Record> records;
        // Reading again, instead of writing back the earlier list, keeps what another instance may
        // have recorded while the answer was awaited.
        if (!file.Lock() || !file.Read(records)) {
            notKept = file.Why();
        } else {
            if (out.accepted) {
                records.erase(std::remove_if(records.begin(), records.end(),
                                             [&](const Record& r) { return Covers(r, out.sim, mark); }),
                              records.end());
            } else {
                for (Record& r : records) {
                    // Only the record written before sending is settled: same SIM, same PIN, still
                    // UnderWay. After no answer its state stays UnderWay, but its text changes
                    // from the placeholder to the reason, such as "nothing within 5 s".
                    if (r.sim != out.sim || r.mark != mark || r.state != State::UnderWay) continue;
                    r.state = StateOf(seen.verdict);
                    r.answer = answerText;
                }
            }
            if (!file.Write(records)) notKept = file.Why();
        }
    }
    // A cancelled connect shows no box; its record remains and holds the PIN back at the next
    // automatic attempt.
    if (!out.accepted && !ex.Cancelled()) out.box = AfterAnswerText(seen, out.sim, after, lost, notKept);
    return out;
}

// Gives one text for each record, whatever its SIM, as no module is asked here. No records give an
// empty list, while a file that is locked or unreadable gives a single text saying so.
std::vector<std::string> StateTexts(const Files& files, const secret::LockedPin& pin) {
    std::vector<std::string> texts;
    pin_attempts::File file(files.records);
    std::vector<Record> records;
    // Asked on the GUI thread: it does not wait for another instance.
    if (!file.Lock(false) || !file.Read(records)) {
        texts.push_back("The record of SIM PIN attempts cannot be read (" + file.Why() +
                        "): the stored PIN is not sent automatically.");
        return texts;
    }
    std::string mark;
    // With no stored PIN, or when its mark cannot be made, each record is worded as "Another PIN".
    const bool marked = !pin.empty() && secret::MarkPin(pin.View(), files.key, mark);
    for (const Record& r : records) {
        const std::string which = marked && r.mark == mark ? "The stored PIN" : "Another PIN";
        std::string what;
        switch (r.state) {
        case State::Refused:
            what = " was refused by the " + SimWords(r.sim);
            break;
        case State::UnderWay:
            what = " was sent to the " + SimWords(r.sim) + " without an answer on record";
            break;
        case State::Busy:
            what = " was not taken by the " + SimWords(r.sim) + ", which was busy";
            break;
        case State::NoSim:
            what = " found no SIM (or a failed one) in place of the " + SimWords(r.sim);
            break;
        case State::NotTaken:
            what = " was not taken by the " + SimWords(r.sim);
            break;
        }
        texts.push_back(which + what + ": the module answered " + Quoted(r.answer) +
                        ". It is not sent automatically until you enter it again here.");
    }
    return texts;
}

bool ClearRecords(const Files& files, std::string& why) {
    pin_attempts::File file(files.records);
    // Writes an empty list without reading first, so content that cannot be read does not stand in
    // the way. `why` is set only on failure.
    if (!file.Lock() || !file.Write({})) {
        why = file.Why();
        return false;
    }
    return true;
}

} // namespace sim_pin
