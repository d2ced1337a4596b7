// The SIM state check: "AT+CPIN?" and what its answer means for the SMS
// pages, the phonebook, the call list and the call workers. One request,
// one reading of the reply, one table of codes and messages; every caller
// shows `simstate::Message(code)` and goes on only while `Usable(code)`.
#pragma once

#include "exchange/core/AtExchange.h"

#include <string>
#include <string_view>

namespace simstate {

enum Code : int {
    kReady = 0,      // "+CPIN: READY"
    kSimPin2 = 1,    // "+CPIN: SIM PIN2" (SMS and calls still work)
    kSimPuk2 = 2,    // "+CPIN: SIM PUK2"
    kNoChannel = -1, // not connected
    kNotOpen = -2,   // the port is closed or gone, the command not sent
    kTimedOut = -3,  // no final result within the time-out
    kError = -4,     // an error result ("ERROR", "+CME ERROR: n")
    kSimPin = -5,    // -5 .. -17: the SIM or the module waits for a code
    kSimPuk = -6,
    kPhSpPin = -7,
    kPhSpPuk = -8,
    kPhSimPin = -9,
    kPhNetPin = -10,
    kPhNetPuk = -11,
    kPhFsimPin = -12,
    kPhFsimPuk = -13,
    kPhCorpPin = -14,
    kPhCorpPuk = -15,
    kPhNetsubPin = -16,
    kPhNetsubPuk = -17,
    kNotReady = -100,  // "OK" without an answer line of the table
    kCancelled = -200, // the exchange was cancelled (a Disconnect): nothing to say
};

inline constexpr const char* kCommand = "AT+CPIN?\r";
inline constexpr long long kTimeoutMs = 2000;

// The states in which the caller's operation goes on: 0, 1 and 2.
bool Usable(int code);
// The message box text for `code`; "" for the codes that show none.
const char* Message(int code);
// The message for `code` as `reply` gave it: for an error result the
// module's own final line is quoted ("+CME ERROR: 10"), for a state that
// cannot be used the module's answer line ("+CPIN: NOT READY"), for no
// answer the port it did not come on (`port`, "" none); for a state that
// waits for a code (SIM PIN, SIM PUK, a personalisation password) the answer
// line and where that code is given; else Message(code).
std::string MessageFor(const AtReply& reply, int code, const std::string& port = "");
// The message of a state that waits for a code (kSimPin .. kPhNetsubPuk):
// Message(code), the module's answer line `line` quoted, and where the code
// is given (the terminal, or for the PIN the Settings dialog).
std::string CodeWaitedText(int code, std::string_view line);
// The code of one answer line, compared whole ("+CPIN: SIM PIN" is not
// "+CPIN: SIM PIN2"; case and blanks count); kNotReady for any other line.
int FromAnswerLine(std::string_view line);
// The code of a finished exchange of kCommand. The answer is the first line
// of the reply that begins with "+CPIN:", wherever the echo or an
// unsolicited line put it.
int FromReply(const AtReply& reply);
// The request: `base` (reply mode, printing) with the command, its time-out
// and its answer (the "+CPIN:" line).
AtRequest Request(AtRequest base);

// A flow's SIM check step: the code of `reply` goes into `result.simCode`.
// When the state cannot go on, `result.cancelled` tells a cancel apart,
// `say` gets the message (possibly ""; for a lost port AtReply::lost; see
// MessageFor, with the `port` the request went to) and the flow ends: true.
template <class Result, class Say>
bool StepEnds(const AtReply& reply, Result& result, const std::string& port, Say&& say) {
    result.simCode = FromReply(reply);
    if (Usable(result.simCode)) return false;
    result.cancelled = result.simCode == kCancelled;
    // A port that went away is named as such, not as a port never opened.
    const std::string text = reply.outcome == AtOutcome::Lost && !reply.lost.empty()
                                 ? reply.lost
                                 : MessageFor(reply, result.simCode, port);
    say(text.c_str());
    return true;
}

} // namespace simstate

// The check as one exchange on a thread that may wait, and its code. The
// flows and the call worker take the same steps (Request, FromReply) within
// their own exchanges; the tests run it on its own.
int CheckSimState(AtExchange& exchange, const AtRequest& base);
