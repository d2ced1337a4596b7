// Voice calls: how a call ends, what the dialogs say about it, what the
// module's words during a call mean, and the exchanges before a dial. The worker that dials and watches a call is CallWorker.h.
// Qt-free.
#pragma once

#include "exchange/core/ExchangeFlow.h"

#include <string>
#include <string_view>
#include <vector>

namespace call {

// How a watched call ended. Each end is reported once, and every end of
// the worker is one of these.
enum End : int {
    kNoCarrier = 0,              // "NO CARRIER": the call ended on the network side
    kHungUp = 1,                 // hang-up asked, "ATH" answered "OK"
    kNewOperation = 2,           // the list asked for during the call: "ATH" answered "OK"
    kHangUpUnanswered = 3,       // hang-up asked, "ATH" not answered "OK"
    kNewOperationUnanswered = 4, // the same for the list
    kWatchEnded = 5,             // the watch's cycles ran out (the module said nothing that ends it)
    kSimRefused = 6,             // a second number asked for, and the SIM state check failed
    kBusy = 7,                   // "BUSY"
    kNoAnswer = 8,               // "NO ANSWER"
    kNoDialTone = 9,             // "NO DIALTONE"
    kDialRefused = 10,           // the dial was answered with an error result
    kPortLost = 11,              // the port went away or refused the command
    kHungUpElsewhere = 12,       // another command ("ATH", "AT+CHUP" typed in the terminal...) answered "OK"
};

// The report field's text for an end ("" for the list's re-read).
const char* ReportText(int end);
// Whether the module may still hold the call after this end: the watch
// ended without a word from the module, a hang-up was not answered, or a
// second number was refused while the first call ran. The dialog's hang-up
// stays offered then.
bool MayHoldCall(int end);
// What the terminal shows for an end: the program's own line (with its
// mark), "" for none.
std::string TerminalText(int end);
// The same for kHungUpElsewhere, naming the command that hung up.
std::string HungUpElsewhereText(const std::string& command);
// What the terminal shows when a dialog dials `number`: the program's own
// line (with its mark); the module's echo of the dial is its own.
std::string DialText(const std::string& number);
// The report while a dial waits for the module, and once it answered.
inline constexpr const char* kWaitText = "WAIT...";
inline constexpr const char* kConnectedText = "OK";

inline constexpr const char* kNoNumberText = "No number to call";
inline constexpr const char* kDialFailedText = "Error calling the number";

// What a line the module sent during a call tells.
enum class Progress {
    None,       // nothing for the call
    Connected,  // "OK" or "CONNECT" that is no answer to a command of the watch
    NoCarrier,  // "NO CARRIER"
    Busy,       // "BUSY"
    NoAnswer,   // "NO ANSWER"
    NoDialTone, // "NO DIALTONE"
};
// The line (without its line end) in the reply mode `codes`, by the
// exchange's table of final result codes (atreply::kFinalResults): the
// verbose words, or the numeric codes 3, 7, 8, 6 and 1 ("0" counts as "OK").
Progress ProgressOf(std::string_view line, atreply::ResultCodes codes);
// The same for the final result that ended an exchange.
Progress ProgressOf(atreply::FinalKind kind);
// The end that a line of progress means (-1 for none).
int EndOf(Progress p);

// What the dial dialogs check before a dial: the SIM state, then
// "AT#DIALMODE=0" (voice call progress reported in the plain form) within
// 3 s; when that is refused or not answered the number is not dialled and
// the box says so. The number is checked before (empty: kNoNumberText; the number rule:
// phone::kPhoneNumberLettersText) and nothing is sent for a refused one.
class DialFlow : public ExchangeFlow {
public:
    struct Result {
        int simCode = 0;
        std::string message;    // the box ("" none)
        bool cancelled = false; // a cancel ended it: nothing to show
        bool ready = false;     // the worker may dial
    };
    explicit DialFlow(AtRequest base);
    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    AtRequest m_base;
    bool m_simDone = false;
    Result m_result;
};

inline constexpr const char* kDialModeCommand = "AT#DIALMODE=0\r";
inline constexpr long long kDialModeTimeoutMs = 3000;
// What the dial dialogs say when the dial mode was not set, so nothing was
// dialled: refused with `finalLine`, or not answered in time.
std::string DialModeRefusedText(std::string_view finalLine);
inline constexpr const char* kDialModeUnansweredText =
    "The number was not called: no answer to AT#DIALMODE=0 within 3000 ms";

// The hang-up of a call no longer watched (MayHoldCall): "ATH" within
// `timeoutMs`. Its end is kHungUp when it was answered "OK", else
// kHangUpUnanswered (the module may still hold the call), or kPortLost.
class HangUpFlow : public ExchangeFlow {
public:
    struct Result {
        int end = kHangUpUnanswered;
        bool cancelled = false; // a cancel ended it: nothing to show
    };
    HangUpFlow(AtRequest base, long long timeoutMs);
    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    AtRequest m_base;
    long long m_timeoutMs;
    Result m_result;
};

} // namespace call
