// Sending an SMS: the text-mode page (a GSM text in text mode, a UCS2 text
// or a Dorvane module's text as a PDU) and the PDU-mode page (a PDU as
// typed or pasted). Qt-free; the pages show what it says.
//
// What can be judged without the module is judged first (the number, the
// text's length and characters, the PDU's hex and length), so a refused
// message sends nothing. Then the SIM state check, the record of what the
// module has in use (Storages.h: the character set and the message format,
// once per connection, for Disconnect to set back), the character set (text
// page), the message format and AT+CMGS, whose prompt, body and Ctrl-Z are
// one exchange of the exchange helper. A message text never reaches the
// module with a Ctrl-Z or an ESC inside: either would send or drop it there.
// A send cut after its message went (a lost port, Disconnect) says that the
// message may have been sent.
#pragma once

#include "exchange/core/ExchangeFlow.h"
#include "messaging/core/Storages.h"

#include <string>
#include <string_view>

namespace smssend {

inline constexpr const char* kSent = "SMS message sent";
inline constexpr const char* kCharsetFailed = "Error setting for sms";
inline constexpr const char* kNoNumber = "there is no telephone number";
inline constexpr const char* kPduNotValid = "PDU not valid";
inline constexpr const char* kHoldsInputEnd =
    "The text holds a Ctrl-Z or ESC character.\nThe module would end the message there: remove it.";
inline constexpr const char* kNotSent = "SMS message not sent";
inline constexpr const char* kOfferUcs2 = "Send it as UCS2 (16 Bit) instead?";
inline constexpr const char* kGsmTooLong = "A GSM (7 Bit) message holds at most 160 characters.";
inline constexpr const char* kUcs2TooLong = "A UCS2 (16 Bit) message holds at most 70 characters.";
inline constexpr int kMaxGsmChars = 160;
inline constexpr int kMaxUcs2Chars = 70;

// The result codes of the send paths (the status line shows them).
enum Code : int {
    kNotOpen = -2,   // the port is closed or gone
    kNoFormat = -3,  // no OK to the message format command
    kNoPrompt = -4,  // 7-bit path and PDU page: no ">" prompt
    kNoResult = -5,  // 7-bit path and PDU page: no "+CMGS:"
    kBadNumber = -6, // 7-bit path: the number fails the rule
    kUcs2NoPrompt = -7,
    kUcs2NoResult = -8, // UCS2 path: no "+CMGS:"
    kOddLength = -11,   // the PDU is not whole octets
    kPortLost = -9,     // the port went away before the message was written: not sent
    kMaybeSent = -10,   // the port went away after the message and its Ctrl-Z were written
    kCutAfterBody = -12, // Disconnect ended the send after the message and its Ctrl-Z were written
};

// What the pages say when the port goes away during a send.
std::string PortLostText(const std::string& port);
std::string MaybeSentText(const std::string& port);
// What they say when Disconnect cut the send after the message was written.
std::string CutAfterBodyText(const std::string& port);
inline bool IsPortLostCode(int code) {
    return code == kPortLost || code == kMaybeSent;
}

// "SMS message sent" for a code >= 0, else what went wrong (naming `port`
// where the module is at fault; "" leaves it out) and what to do.
std::string TextStatus(int code, const std::string& port = "");
inline constexpr const char* kNotConfirmed = "SMS message not confirmed";
inline constexpr const char* kMayHaveBeenSent = "SMS message may have been sent";
// The status line's words for `code`: kSent, kNotSent, kNotConfirmed (no
// "+CMGS:" after the text) or kMayHaveBeenSent (the send was cut after the
// message went); the whole story is in TextStatus.
const char* StatusHeadline(int code);
// The PDU page's box: "SMS message sent", else the text of TextStatus
// followed by "\n(PDU mode)".
std::string PduSendText(int code, const std::string& port = "");
// UTF-16 as hex, four upper-case digits a unit, high byte first.
std::string WideToHex(std::u16string_view text);
// Why a text cannot go in the 7-bit alphabet: "" when it can.
std::string Uncarried7BitText(std::u16string_view text);
// Why a text that the 7-bit alphabet carries does not fit one message: ""
// when it does. Its characters count one septet each, those of the
// extension table (^ { } \ [ ~ ] | and the euro sign) two: the text is
// refused over 160 characters with kGsmTooLong, over 160 septets with a
// text that says how many it takes and names its two-septet characters.
std::string GsmLengthText(std::u16string_view text);
// What a typed or pasted PDU becomes: its blanks and line ends dropped, its
// hex digits in upper case;
// "" in `refused` when nothing else is there, else why it is refused (the
// first character that is no hex digit, where it stands).
std::string PduHexDigits(std::u16string_view typed, std::string& refused);
// The length AT+CMGS takes in PDU mode: the octets of the TPDU, that is of
// the PDU without its service centre field (length octet first). kOddLength
// when the hex is not whole octets, -1 when there is no service centre
// length, the field does not fit, or nothing follows it.
int TpduLength(std::string_view hex);

// --- the text page -------------------------------------------------------------

struct TextMessage {
    bool dorvane = false; // the module's family takes 7-bit texts as PDUs
    bool ucs2 = false;    // "UCS2 (16 Bit)" chosen
    std::string number;   // as typed
    std::u16string text;  // as typed
};

// The send worked out from the page before any exchange. A GSM (7 Bit) text
// goes in text mode in the character set "8859-1" (Latin-1), which the
// module sends in the 7-bit alphabet, or on a module of the Dorvane family
// as a PDU in the 7-bit alphabet; a character that way cannot carry (beyond
// Latin-1, or outside the alphabet: "°", "©", "`", "â") is refused, naming
// it, with the offer to send the text as UCS2 (`offerUcs2`: the box is that
// question); a text over one message (GsmLengthText) is refused, never cut.
struct TextPlan {
    bool send = false;                 // go on with the exchanges
    bool offerUcs2 = false;            // the text may go as UCS2: ask
    std::string box;                   // a message box to show ("" none)
    std::string status;                // the status line when nothing is sent
    std::string charset, format, cmgs; // the three commands, "\r" included
    std::string body;                  // the text or the PDU, without its Ctrl-Z
    long long bodyTimeoutMs = 11000;
    int noPrompt = kNoPrompt, noResult = kNoResult, sent = 1;
    std::string port; // named when the port goes away
};
TextPlan PlanText(const TextMessage& message);

class TextSendFlow : public ExchangeFlow {
public:
    struct Result {
        int simCode = 0;         // the SIM state check
        bool cancelled = false;  // a cancel ended it before the message went: nothing to show
        bool written = false;    // the message and its Ctrl-Z went to the module
        std::string box;         // a message box to show ("" none)
        std::string status;      // the status line (one line: StatusHeadline)
        std::string notRecorded; // what Disconnect will not set back (Storages.h), "" all
        int code = 0;            // the send path's result (>= 0 sent)
    };
    // `record`: where the character set and message format in use are kept
    // before the first change.
    TextSendFlow(AtRequest base, TextPlan plan, storage::Record record = {});
    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    enum class Step { Sim, Record, Charset, Format, Send, Done };
    std::optional<AtRequest> Go(Step step);
    std::optional<AtRequest> End(int code);

    AtRequest m_base;
    TextPlan m_plan;
    storage::Recording m_recording;
    Step m_step = Step::Sim;
    Result m_result;
};

// --- the PDU page ---------------------------------------------------------------

struct PduPlan {
    bool send = false;
    std::string box; // the refusal ("" none)
    std::string hex; // the PDU as it goes: hex digits only
    int tpduLength = 0;
    std::string port; // named when the port goes away
};
// Blanks and line ends are dropped; any other character that is no hex
// digit, and a PDU that does not decode, are refused before anything is
// written (the box says why).
PduPlan PlanPdu(std::u16string_view typed);

class PduSendFlow : public ExchangeFlow {
public:
    struct Result {
        int simCode = 0;
        bool cancelled = false;  // a cancel ended it before the message went
        bool written = false;    // the PDU and its Ctrl-Z went to the module
        std::string box;         // the outcome's box ("" none)
        std::string notRecorded; // what Disconnect will not set back (Storages.h), "" all
        int code = 0;
    };
    // `record`: where the message format in use is kept before the first change.
    PduSendFlow(AtRequest base, PduPlan plan, storage::Record record = {});
    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    enum class Step { Sim, Record, Format, Send, Done };
    std::optional<AtRequest> Go(Step step);
    std::optional<AtRequest> End(int code);

    AtRequest m_base;
    PduPlan m_plan;
    storage::Recording m_recording;
    Step m_step = Step::Sim;
    Result m_result;
};

} // namespace smssend
