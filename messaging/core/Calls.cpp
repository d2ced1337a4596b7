#include "messaging/core/Calls.h"

#include "exchange/core/UrcLines.h"
#include "messaging/core/SimState.h"

namespace call {

const char* ReportText(int end) {
    switch (end) {
    case kNoCarrier:
        return "NO CARRIER";
    case kHungUp:
        return "Disconnected";
    case kNewOperation:
        return "";
    case kHangUpUnanswered:
    case kNewOperationUnanswered:
        return "Error Disconn.";
    case kWatchEnded:
        return "Watch ended";
    case kSimRefused:
        return "Error SIM";
    case kBusy:
        return "BUSY";
    case kNoAnswer:
        return "NO ANSWER";
    case kNoDialTone:
        return "NO DIALTONE";
    case kDialRefused:
        return "ERROR";
    case kPortLost:
        return "Port lost";
    default:
        return "";
    }
}

bool MayHoldCall(int end) {
    return end == kWatchEnded || end == kHangUpUnanswered || end == kNewOperationUnanswered ||
           end == kSimRefused;
}

const char* TerminalText(int end) {
    switch (end) {
    case kNoCarrier:
        return "NO CARRIER\r\n";
    case kHungUp:
        return "ATH\r\nOK\r\n";
    case kNewOperation:
        return "ATH for new operations\r\n";
    case kHangUpUnanswered:
    case kNewOperationUnanswered:
        return "Error calling disconnect ATH...\r\n";
    case kWatchEnded:
        return "The call is no longer watched; the module may still hold it (Disconnect hangs it up)\r\n";
    case kBusy:
        return "BUSY\r\n";
    case kNoAnswer:
        return "NO ANSWER\r\n";
    case kNoDialTone:
        return "NO DIALTONE\r\n";
    case kDialRefused:
        return "ERROR\r\n";
    default:
        return "";
    }
}

Progress ProgressOf(std::string_view line, atreply::ResultCodes codes) {
    // The exchange's own table of final result codes, with a call's words.
    const atreply::FinalResult* f = atreply::FindFinalResult(line, codes, true);
    return f == nullptr ? Progress::None : ProgressOf(f->kind);
}

Progress ProgressOf(atreply::FinalKind kind) {
    switch (kind) {
    case atreply::FinalKind::NoCarrier:
        return Progress::NoCarrier;
    case atreply::FinalKind::Busy:
        return Progress::Busy;
    case atreply::FinalKind::NoAnswer:
        return Progress::NoAnswer;
    case atreply::FinalKind::NoDialTone:
        return Progress::NoDialTone;
    case atreply::FinalKind::Ok:
    case atreply::FinalKind::Connect:
        return Progress::Connected;
    default:
        return Progress::None;
    }
}

int EndOf(Progress p) {
    switch (p) {
    case Progress::NoCarrier:
        return kNoCarrier;
    case Progress::Busy:
        return kBusy;
    case Progress::NoAnswer:
        return kNoAnswer;
    case Progress::NoDialTone:
        return kNoDialTone;
    default:
        return -1;
    }
}

namespace {

// Each line of text[b, e) to `take`.
template <class F> void ForEachLine(std::string_view text, std::size_t b, std::size_t e, F take) {
    e = std::min(e, text.size());
    while (b < e) {
        std::size_t l = text.find_first_of("\r\n", b);
        if (l == std::string_view::npos || l > e) l = e;
        if (l > b) take(text.substr(b, l - b));
        b = l + 1;
    }
}

} // namespace

Sorted SortReply(const AtReply& reply, std::string_view command, bool echo, atreply::ResultCodes codes) {
    Sorted out;
    const std::string_view text = reply.text;
    const std::size_t end = text.size();
    const std::size_t answerBegin = std::min(reply.replyBegin, end);
    const std::size_t answerEnd = std::min(std::max(reply.replyEnd, answerBegin), end);
    const std::size_t finalEnd = std::min(std::max(reply.finalEnd, answerEnd), end);
    // Where the echo begins: what came before it the module sent on its own.
    std::size_t echoBegin = answerBegin;
    if (echo && !command.empty() && answerBegin >= command.size() &&
        text.substr(answerBegin - command.size(), command.size()) == command)
        echoBegin = answerBegin - command.size();

    auto own = [&](std::string_view line) {
        const Progress p = ProgressOf(line, codes);
        if (p != Progress::None) {
            out.progress.push_back(p);
        } else {
            out.unsolicited += "\r\n";
            out.unsolicited += line;
            out.unsolicited += "\r\n";
        }
    };
    ForEachLine(text, 0, echoBegin, own);
    // The answer's own lines ("+CPIN: READY" of "AT+CPIN?") are the
    // command's; any other line in it the module sent on its own.
    const std::string_view name = urclines::AnswerName(command);
    ForEachLine(text, answerBegin, answerEnd, [&](std::string_view line) {
        if (!name.empty() && line.size() > name.size() && line.substr(0, name.size()) == name &&
            line[name.size()] == ':')
            return;
        own(line);
    });
    ForEachLine(text, finalEnd, end, own);
    return out;
}

Sorted SortLines(std::string_view text, atreply::ResultCodes codes) {
    AtReply lines;
    lines.text = std::string(text);
    lines.replyBegin = lines.replyEnd = lines.finalEnd = lines.text.size();
    return SortReply(lines, {}, false, codes);
}

// --- before a dial ------------------------------------------------------------

DialFlow::DialFlow(AtRequest base) : m_base(std::move(base)) {}

std::optional<AtRequest> DialFlow::Start() {
    return simstate::Request(m_base);
}

std::optional<AtRequest> DialFlow::OnReply(const AtReply& reply) {
    if (!m_simDone) {
        m_simDone = true;
        if (simstate::StepEnds(reply, m_result, m_base.port, [this](const char* m) { m_result.message = m; }))
            return std::nullopt;
        return StepRequest(m_base, kDialModeCommand, kDialModeTimeoutMs);
    }
    switch (reply.outcome) {
    case AtOutcome::Ok:
        m_result.ready = true;
        break;
    case AtOutcome::Cancelled:
        m_result.cancelled = true;
        break;
    case AtOutcome::Error:
        // The number was never dialled: the dial mode was refused.
        m_result.message = DialModeRefusedText(reply.finalLine);
        break;
    case AtOutcome::Lost:
        m_result.message = reply.lost.empty() ? std::string(kDialFailedText) : reply.lost;
        break;
    case AtOutcome::TimedOut:
        m_result.message = kDialModeUnansweredText;
        break;
    default:
        m_result.message = kDialFailedText;
        break;
    }
    return std::nullopt;
}

std::string DialModeRefusedText(std::string_view finalLine) {
    return "The number was not called: AT#DIALMODE=0 answered " + std::string(finalLine);
}

// --- the hang-up of a call no longer watched -----------------------------------

HangUpFlow::HangUpFlow(AtRequest base, long long timeoutMs)
    : m_base(std::move(base)), m_timeoutMs(timeoutMs) {}

std::optional<AtRequest> HangUpFlow::Start() {
    return StepRequest(m_base, "ATH\r", m_timeoutMs);
}

std::optional<AtRequest> HangUpFlow::OnReply(const AtReply& reply) {
    if (reply.outcome == AtOutcome::Ok)
        m_result.end = kHungUp;
    else if (reply.outcome == AtOutcome::Cancelled)
        m_result.cancelled = true;
    else if (reply.outcome == AtOutcome::Lost || reply.outcome == AtOutcome::NotSent)
        m_result.end = kPortLost;
    else
        m_result.end = kHangUpUnanswered;
    return std::nullopt;
}

} // namespace call
