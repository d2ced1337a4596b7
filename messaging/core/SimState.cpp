#include "messaging/core/SimState.h"

#include "platform/StrUtil.h"

namespace simstate {

namespace {

struct Row {
    int code;
    const char* line; // the whole answer line, "" for the codes without one
    const char* message;
};

const Row kRows[] = {
    {kReady, "+CPIN: READY", ""},
    {kSimPin2, "+CPIN: SIM PIN2", ""},
    {kSimPuk2, "+CPIN: SIM PUK2", ""},
    {kNoChannel, "", "Error serial null"},
    {kNotOpen, "", "Error serial not inited"},
    {kTimedOut, "",
     "The module did not answer the SIM state query (AT+CPIN?) within 2 seconds.\n"
     "Check in the terminal that the module answers (type AT and Send/Execute), then try again."},
    // An error result to the state query: most often no SIM (or one not
    // seated), or a module still starting up.
    {kError, "",
     "The module answered ERROR when asked for the SIM state (AT+CPIN?):\n"
     "the SIM card may be missing or not seated, or the module may still be starting.\n"
     "Check the SIM card, wait until the module is ready, then try again."},
    {kSimPin, "+CPIN: SIM PIN", "ME is waiting SIM PIN to be given"},
    {kSimPuk, "+CPIN: SIM PUK", "ME is waiting SIM PUK to be given"},
    {kPhSpPin, "+CPIN: PH-SP PIN", "ME is waiting service provider personalisation password to be given"},
    {kPhSpPuk, "+CPIN: PH-SP PUK",
     "ME is waiting service provider personalisation unblocking password to be given"},
    {kPhSimPin, "+CPIN: PH-SIM PIN", "ME is waiting phone-to-SIM card password to be given"},
    {kPhNetPin, "+CPIN: PH-NET PIN", "ME is waiting network personalisation password to be given"},
    {kPhNetPuk, "+CPIN: PH-NET PUK", "ME is waiting network personalisation unblocking password to be given"},
    {kPhFsimPin, "+CPIN: PH-FSIM PIN", "ME is waiting phone-to-very first SIM card password to be given"},
    {kPhFsimPuk, "+CPIN: PH-FSIM PUK",
     "ME is waiting phone-to-very first SIM card unblocking password to be given"},
    {kPhCorpPin, "+CPIN: PH-CORP PIN", "ME is waiting corporate personalisation password to be given"},
    {kPhCorpPuk, "+CPIN: PH-CORP PUK",
     "ME is waiting corporate personalisation unblocking password to be given"},
    {kPhNetsubPin, "+CPIN: PH-NETSUB PIN",
     "ME is waiting network subset personalisation password to be given"},
    {kPhNetsubPuk, "+CPIN: PH-NETSUB PUK",
     "ME is waiting network subset personalisation unblocking password to be given"},
    {kNotReady, "",
     "The module answered the SIM state query (AT+CPIN?) without saying the SIM state.\n"
     "Check in the terminal what AT+CPIN? answers, and try again once it says \"+CPIN: READY\"."},
    {kCancelled, "", ""},
};

} // namespace

bool Usable(int code) {
    return code == kReady || code == kSimPin2 || code == kSimPuk2;
}

const char* Message(int code) {
    for (const Row& row : kRows)
        if (row.code == code) return row.message;
    return "";
}

namespace {

// The first line of the reply that begins with "+CPIN:" ("" none).
std::string_view AnswerLine(const AtReply& reply) {
    const std::string_view text = reply.Reply();
    std::size_t b = 0;
    while (b < text.size()) {
        std::size_t e = text.find_first_of("\r\n", b);
        if (e == std::string_view::npos) e = text.size();
        const std::string_view line = text.substr(b, e - b);
        if (line.substr(0, 6) == "+CPIN:") return line;
        b = e + 1;
    }
    return {};
}

// The answer line as shown in a message: printable characters as they
// are, others by their code.
std::string Quoted(std::string_view line) {
    constexpr std::size_t kMax = 60;
    std::string out = "\"";
    for (std::size_t i = 0; i < line.size() && i < kMax; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    if (line.size() > kMax) out += "...";
    return out + "\"";
}

} // namespace

std::string MessageFor(const AtReply& reply, int code, const std::string& port) {
    std::string text = Message(code);
    if (code == kTimedOut) {
        if (port.empty()) return text;
        static constexpr std::string_view kModule = "The module ";
        return text.replace(0, kModule.size(), "The module on " + port + " ");
    }
    if (code == kNotReady) {
        const std::string_view line = AnswerLine(reply);
        if (line.empty()) return text;
        // An answer that names a state the SIM cannot be used in.
        return "The module answered the SIM state query (AT+CPIN?) with " + Quoted(line) +
               ", which is no state in which the SIM can be used.\n"
               "Wait until the SIM is ready, or enter the code it waits for in the terminal, then try again.";
    }
    if (code <= kSimPin && code >= kPhNetsubPuk) return CodeWaitedText(code, AnswerLine(reply));
    if (code != kError) return text;
    const std::string line = str::Trim(reply.finalLine, " \r\n");
    static constexpr std::string_view kPlain = "ERROR";
    if (line.empty() || line == kPlain) return text;
    const std::size_t at = text.find(kPlain);
    return text.replace(at, kPlain.size(), "\"" + std::string(line) + "\"");
}

std::string CodeWaitedText(int code, std::string_view line) {
    // The SIM or the module waits for a code: what the module answered, and
    // where the code is given.
    std::string out = std::string(Message(code)) + ".\nThe module answered the SIM state query (AT+CPIN?) with " +
                      (line.empty() ? std::string("\"+CPIN: ...\"") : Quoted(line)) + ".\n";
    if (code == kSimPin)
        out += "Enter the PIN in the terminal (AT+CPIN=\"<PIN>\"), or store it in the Settings dialog "
               "(\"SIM PIN\" and \"Auto Enter PIN\") and connect again; then try again.";
    else if (code == kSimPuk)
        out += "The SIM is blocked: enter its PUK and a new PIN in the terminal "
               "(AT+CPIN=\"<PUK>\",\"<new PIN>\"), then try again.";
    else
        out += "Enter that password in the terminal (AT+CPIN=\"<password>\"), then try again.";
    return out;
}

int FromAnswerLine(std::string_view line) {
    for (const Row& row : kRows)
        if (*row.line != '\0' && line == row.line) return row.code;
    return kNotReady;
}

int FromReply(const AtReply& reply) {
    switch (reply.outcome) {
    case AtOutcome::Ok:
    case AtOutcome::Expected:
        break;
    case AtOutcome::Error:
        return kError;
    case AtOutcome::TimedOut:
        return kTimedOut;
    case AtOutcome::Cancelled:
        return kCancelled;
    case AtOutcome::Lost:
    case AtOutcome::NotSent:
        return kNotOpen;
    }
    const std::string_view line = AnswerLine(reply);
    return line.empty() ? kNotReady : FromAnswerLine(line);
}

AtRequest Request(AtRequest base) {
    base.command = kCommand;
    base.timeoutMs = kTimeoutMs;
    base.expect.clear();
    base.body.reset();
    // Its answer is the "+CPIN:" line: a vendor's line read meanwhile is
    // shown as unsolicited, never taken for the state.
    base.answers = reading::AnswerForms{reading::AnswerForm::Named("+CPIN")};
    // A bare OK ahead of it, while an earlier command's answer is owed, is
    // that command's: the state query's own OK follows its "+CPIN:" line.
    base.answerLine = true;
    return base;
}

} // namespace simstate

int CheckSimState(AtExchange& exchange, const AtRequest& base) {
    return simstate::FromReply(exchange.Exchange(simstate::Request(base)));
}
