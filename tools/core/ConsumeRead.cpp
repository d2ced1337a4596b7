/*
 * Reads the consumption settings from the module one AT command at a time, as a state machine that
 * never sends anything itself. Start gives the first request, and each answer passed to OnReply
 * yields the next request or nullopt at the end, so answers must come in the order of the
 * requests. The path is an optional probe, then mode, rules, actions and, where supported, the TCP
 * destination. What was read gathers in m_result. The first failed read ends the chain but leaves
 * the earlier parts marked as read, and FailureText turns that failure into a message.
 */
#include "tools/core/ConsumeRead.h"

#include "platform/StrUtil.h"
#include "tools/core/StepFailure.h"

namespace consume {

namespace {

// The command and the time-out of each read.
struct ReadStep {
    const char* command;
    long long timeoutMs;
};
// The commands stand without the carriage return because failure messages quote them too; Go
// appends it when it builds a request.
constexpr ReadStep kModeRead{"AT#ENACONSUME?", 3000};
constexpr ReadStep kRulesRead{"AT#CONSUMECFG?", 4500};
constexpr ReadStep kActionsRead{"AT#EVMONI?", 3500};
constexpr ReadStep kDestinationRead{"AT#IPCONSUMECFG?", 4000};

// Maps a failure back to the read that caused it, so the message names the command and time-out
// that were really used. Mode falls under the default.
ReadStep StepOf(ReadFlow::Failed failed) {
    switch (failed) {
    case ReadFlow::Failed::Rules:
        return kRulesRead;
    case ReadFlow::Failed::Actions:
        return kActionsRead;
    case ReadFlow::Failed::Destination:
        return kDestinationRead;
    default:
        return kModeRead;
    }
}

// The module's answer for a message: its lines, each trimmed, bytes that
// are no text written as \xNN, at most a few lines of a readable length.
std::string Quoted(std::string_view answer) {
    constexpr std::size_t kLines = 8, kWidth = 100;
    std::string out;
    std::size_t lines = 0, pos = 0;
    bool more = false;
    while (pos < answer.size()) {
        // A "\r\n" pair yields an empty piece between its two characters, which the blank-line
        // check below drops.
        std::size_t end = answer.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = answer.size();
        std::string_view line = answer.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty()) continue;
        // Tested only once a further non-blank line turns up, so exactly eight lines get no
        // closing dots and a ninth does.
        if (lines == kLines) {
            more = true;
            break;
        }
        std::string shown;
        for (char ch : line) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would count as control characters. As it is, 0x01 becomes "\x01" while 0xC3 passes
            // unchanged.
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7F)
                shown += str::Format("\\x%02X", c);
            else
                shown += ch;
        }
        // The width counts the escaped form: 30 control bytes take 120 characters and are cut to
        // 100 plus the dots.
        if (shown.size() > kWidth) shown = shown.substr(0, kWidth) + "...";
        out += (lines++ == 0 ? "" : "\n") + ("    " + shown);
    }
    if (more) out += "\n    ...";
    return out;
}

} // namespace

// Returns an empty text when no read failed. The texts set up first are those of the mode, so its
// case only breaks.
std::string ReadFlow::FailureText(const Result& r) {
    const char* what = "The consumption mode";
    const char* after = "Nothing else was read: the pages stay disabled until the settings have been read. "
                        "\"Get status\" reads them again.";
    switch (r.failed) {
    case Failed::None:
        return {};
    case Failed::Mode:
        break;
    case Failed::Rules:
        what = "The consumption rules";
        after = "The Rules and Actions pages stay disabled until they have been read. \"Get status\" "
                "reads them again.";
        break;
    case Failed::Actions:
        what = "The consumption actions";
        after = "The Actions page stays disabled until the actions have been read. \"Get status\" reads "
                "them again.";
        break;
    case Failed::Destination:
        what = "The TCP alert destination";
        after = "The TCP alerts show no address or port until it has been read. \"Get status\" reads it "
                "again.";
        break;
    }
    std::string text = std::string(what) + " could not be read: " + r.why + ".";
    const std::string quoted = Quoted(r.answer);
    // An answer with nothing but blanks, or none at all, leaves this paragraph out.
    if (!quoted.empty()) text += "\nThe module answered " + r.failedCommand + " with:\n" + quoted;
    return text + "\n" + after;
}

ReadFlow::ReadFlow(AtRequest base, bool probe, bool ipSupported)
    : m_base(std::move(base)), m_step(probe ? Step::Probe : Step::Mode) {
    // Without a probe nothing later sets these two flags, so the caller's knowledge is taken over
    // here.
    if (!probe) {
        m_result.supported = true;
        m_result.ipSupported = ipSupported;
    }
}

std::optional<AtRequest> ReadFlow::Start() {
    return Go(m_step);
}

std::optional<AtRequest> ReadFlow::Go(Step step) {
    m_step = step;
    switch (step) {
    case Step::Probe: {
        // The probe picks its own command and time-out from its state, so entering this step again
        // can ask something different.
        AtRequest r = StepRequest(m_base, m_probe.Command(), m_probe.TimeoutMs());
        r.show = false;
        return r;
    }
    case Step::Mode:
        return StepRequest(m_base, std::string(kModeRead.command) + "\r", kModeRead.timeoutMs);
    case Step::Rules:
        return StepRequest(m_base, std::string(kRulesRead.command) + "\r", kRulesRead.timeoutMs);
    case Step::Actions:
        return StepRequest(m_base, std::string(kActionsRead.command) + "\r", kActionsRead.timeoutMs);
    case Step::Destination:
        return StepRequest(m_base, std::string(kDestinationRead.command) + "\r", kDestinationRead.timeoutMs);
    case Step::Done:
        break;
    }
    return std::nullopt;
}

// Ends the flow. Failed::None is also the normal end, after a complete read or when the module
// lacks the commands.
std::optional<AtRequest> ReadFlow::Fail(Failed failed) {
    m_result.failed = failed;
    m_step = Step::Done;
    return std::nullopt;
}

std::optional<AtRequest> ReadFlow::FailRead(Failed failed, const AtReply& reply, const char* expected) {
    const ReadStep step = StepOf(failed);
    m_result.failedCommand = step.command;
    m_result.answer = std::string(reply.Reply());
    // An Ok outcome here means the answer arrived but its parser refused it; any other outcome is
    // described by StepFailure.
    m_result.why = reply.outcome == AtOutcome::Ok
                       ? std::string("the answer to ") + step.command + " does not read as " + expected
                       : StepFailure(step.command, reply, step.timeoutMs);
    return Fail(failed);
}

std::optional<AtRequest> ReadFlow::OnReply(const AtReply& reply) {
    // These outcomes say nothing about the settings, so the flow stops without naming a failed
    // read, whichever step was waiting.
    if (reply.outcome == AtOutcome::Cancelled || reply.outcome == AtOutcome::Lost ||
        reply.outcome == AtOutcome::NotSent) {
        m_result.connected = false;
        m_step = Step::Done;
        return std::nullopt;
    }
    const bool ok = reply.outcome == AtOutcome::Ok;
    const std::string_view text = reply.Reply();
    switch (m_step) {
    case Step::Probe:
        // Only a time-out counts as silence, which lets the probe repeat its first question; any
        // other failure is an error answer.
        m_probe.Advance(
            ok ? Probe::Answer::Ok
               : (reply.outcome == AtOutcome::TimedOut ? Probe::Answer::Silent : Probe::Answer::Error));
        if (!m_probe.Done()) return Go(Step::Probe);
        m_result.probed = true;
        m_result.supported = m_probe.Supported();
        m_result.ipSupported = m_probe.IpSupported();
        if (!m_result.supported) return Fail(Failed::None);
        return Go(Step::Mode);
    case Step::Mode:
        // Success is exactly 1. The parser's error codes are negative, so a plain truth test would
        // accept them.
        if (!ok || ParseEnaConsume(text, m_result.mode) != 1)
            return FailRead(Failed::Mode, reply, "\"#ENACONSUME: <mode>,<storing>,<period>\"");
        m_result.modeRead = true;
        return Go(Step::Rules);
    case Step::Rules:
        if (!ok || !ParseConsumeCfg(text, m_result.rules))
            return FailRead(Failed::Rules, reply, "ten rules \"#CONSUMECFG: <id 1 to 10>,...\" of six fields");
        m_result.rulesRead = true;
        return Go(Step::Actions);
    case Step::Actions:
        if (!ok || !ParseEvMoni(text, m_result.actions))
            return FailRead(Failed::Actions, reply, "the five actions \"#EVMONI: \"CONSUME1\"\" to \"CONSUME5\"");
        m_result.actionsRead = true;
        // Without TCP alert support the read is complete here, and destinationRead is not set.
        if (!m_result.ipSupported) return Fail(Failed::None);
        return Go(Step::Destination);
    case Step::Destination:
        if (!ok || !ParseIpConsumeCfg(text, m_result.destination))
            return FailRead(Failed::Destination, reply, "\"#IPCONSUMECFG: ...,\"<address>\",<port>,...\"");
        m_result.destinationRead = true;
        return Fail(Failed::None);
    case Step::Done:
        break;
    }
    return std::nullopt;
}

} // namespace consume
