#include "messaging/core/Calls.h"
#include "exchange/core/AtReply.h"

#include "messaging/core/SimState.h"
#include "urc/core/SelfMark.h"

namespace call {

const char* ReportText(int end) {
    switch (end) {
    case kNoCarrier:
        return "NO CARRIER";
    case kHungUp:
    case kHungUpElsewhere:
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

std::string TerminalText(int end) {
    // The tool's own line (marked as such in the view and the log), never
    // words the module did not send.
    const char* what = nullptr;
    switch (end) {
    case kNoCarrier:
        what = "Call ended: NO CARRIER";
        break;
    case kHungUp:
        what = "Call hung up: ATH answered";
        break;
    case kNewOperation:
        what = "Call hung up (ATH) for new operations";
        break;
    case kHangUpUnanswered:
    case kNewOperationUnanswered:
        what = "Error calling disconnect ATH...: not answered with OK, the module may still hold the call";
        break;
    case kWatchEnded:
        what = "The call is no longer watched; the module may still hold it (Disconnect hangs it up)";
        break;
    case kBusy:
        what = "Call ended: BUSY";
        break;
    case kNoAnswer:
        what = "Call ended: NO ANSWER";
        break;
    case kNoDialTone:
        what = "Call ended: NO DIALTONE";
        break;
    case kDialRefused:
        what = "The dial was answered with an error";
        break;
    case kPortLost:
        what = "Call ended: the port was lost";
        break;
    case kHungUpElsewhere:
        what = "Call ended: hung up by a command answered OK";
        break;
    default:
        return {};
    }
    return std::string(script::kSelfMark) + what + "\r\n";
}

std::string HungUpElsewhereText(const std::string& command) {
    if (command.empty()) return TerminalText(kHungUpElsewhere);
    return std::string(script::kSelfMark) + "Call ended: " + command + " answered OK\r\n";
}

std::string DialText(const std::string& number) {
    return std::string(script::kSelfMark) + "Dialling: ATD" + number + ";\r\n";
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
    return "The number was not called: AT#DIALMODE=0 answered " + atreply::NamedResult(finalLine);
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
