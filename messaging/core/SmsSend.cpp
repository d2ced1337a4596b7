#include "messaging/core/SmsSend.h"

#include "messaging/core/GsmAlphabet.h"
#include "messaging/core/PhoneNumber.h"
#include "messaging/core/SimState.h"
#include "messaging/core/SmsPdu.h"
#include "platform/StrUtil.h"

#include <cstdio>
#include <vector>

namespace smssend {

namespace {

// " on <port>", or "" when the port is not known.
std::string OnPort(const std::string& port) {
    return port.empty() ? std::string() : " on " + port;
}

// What went wrong and what to do, for a failed send (code < 0).
std::string FailureText(int code, const std::string& port) {
    const std::string module = "the module" + OnPort(port);
    switch (code) {
    case kNotOpen:
        return "SMS message not sent: the port" + OnPort(port) + " is not open. Connect, then send again.";
    case kNoFormat:
        return "SMS message not sent: " + module +
               " refused the message format (AT+CMGF). Check that its SIM is ready, then send again.";
    case kNoPrompt:
    case kUcs2NoPrompt:
        return "SMS message not sent: " + module +
               " did not ask for the text (no \"> \" to AT+CMGS). Check the number and that the module is "
               "registered with the network, then send again.";
    case kNoResult:
    case kUcs2NoResult:
        return "SMS message not confirmed: " + module +
               " gave no \"+CMGS:\" after the text, so it may not have been sent. Check the network "
               "registration and the service centre number (AT+CSCA?) before sending again.";
    case kBadNumber:
        return "SMS message not sent: the telephone number must not have letters.";
    case kOddLength:
        return "SMS message not sent: its PDU is not a whole number of octets.";
    case kPortLost:
        return PortLostText(port);
    case kMaybeSent:
        return MaybeSentText(port);
    case kCutAfterBody:
        return CutAfterBodyText(port);
    default:
        return "SMS message not sent" + OnPort(port) + ".";
    }
}

} // namespace

std::string TextStatus(int code, const std::string& port) {
    if (code >= 0) return kSent;
    return FailureText(code, port);
}

const char* StatusHeadline(int code) {
    if (code >= 0) return kSent;
    switch (code) {
    case kNoResult:
    case kUcs2NoResult:
        return kNotConfirmed;
    case kMaybeSent:
    case kCutAfterBody:
        return kMayHaveBeenSent;
    default:
        return kNotSent;
    }
}

std::string PduSendText(int code, const std::string& port) {
    if (code >= 0) return kSent;
    // What became of the message when the send was cut says it all.
    if (code == kPortLost || code == kMaybeSent || code == kCutAfterBody) return FailureText(code, port);
    return FailureText(code, port) + "\n(PDU mode)";
}

std::string PortLostText(const std::string& port) {
    return "Port " + port + " lost: the SMS message was not sent";
}

std::string MaybeSentText(const std::string& port) {
    return "Port " + port + " lost after the SMS message was written:\nit may have been sent";
}

std::string CutAfterBodyText(const std::string& port) {
    return "Disconnect ended the send after the SMS message was written to the module" + OnPort(port) +
           ":\nit may have been sent (the module's answer was not read). Check on the receiving side before "
           "sending it again.";
}

std::string WideToHex(std::u16string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 4);
    for (char16_t u : text)
        for (int shift = 12; shift >= 0; shift -= 4)
            hex += kHex[(u >> shift) & 0xF];
    return hex;
}

namespace {

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

std::string Uncarried7BitText(std::u16string_view text) {
    const std::u16string uncarried = CSmsPdu::Uncarried7Bit(text);
    if (uncarried.empty()) return {};
    return "The GSM 7-bit alphabet cannot carry " + str::NameCharacters(uncarried) + ".";
}

std::string GsmLengthText(std::u16string_view text) {
    if (text.size() > static_cast<std::size_t>(kMaxGsmChars)) return kGsmTooLong;
    std::string septets;
    if (!CSmsPdu::UnicodeToGsm(text, septets)) return {}; // not the alphabet's: said elsewhere
    if (septets.size() <= static_cast<std::size_t>(smspdu::kMaxSeptets)) return {};
    // The characters that take two: each once, in the order they come.
    std::u16string twice;
    for (char16_t c : text) {
        const std::uint16_t v = gsm7::FromUnicode(c);
        if (v != gsm7::kNone && v > 0x7F && twice.find(c) == std::u16string::npos) twice += c;
    }
    return "A GSM (7 Bit) message holds at most 160 septets; this text takes " +
           std::to_string(septets.size()) + ", since " + str::NameCharacters(twice) +
           (twice.size() == 1 ? " takes two." : " take two each.");
}

std::string PduHexDigits(std::u16string_view typed, std::string& refused) {
    refused.clear();
    std::string hex;
    hex.reserve(typed.size());
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char16_t c = typed[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
        if (IsHexDigit(c)) {
            // Upper case, as the codec reads the first octet.
            hex += static_cast<char>(c >= u'a' ? c - (u'a' - u'A') : c);
            continue;
        }
        std::u16string_view one = typed.substr(i, 1);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < typed.size()) one = typed.substr(i, 2);
        refused = "The PDU holds " + str::NameCharacters(one) + " at character " + std::to_string(i + 1) +
                  ", which is no hex digit.\nNothing was sent.";
        return {};
    }
    return hex;
}

int TpduLength(std::string_view hex) {
    if (hex.size() % 2 != 0) return kOddLength;
    const int octets = static_cast<int>(hex.size() / 2);
    if (octets < 1) return -1;
    const int smsc = CSmsPdu::HexToInt(hex.substr(0, 2));
    if (smsc < 0 || 1 + smsc >= octets) return -1;
    return octets - 1 - smsc;
}

namespace {

// A reply to AT+CMGS with its body: the code of the path.
int CmgsCode(const AtReply& r, int noPrompt, int noResult, int sent) {
    if (r.outcome == AtOutcome::Lost || r.outcome == AtOutcome::NotSent) return kNotOpen;
    if (!r.prompted) return noPrompt;
    const bool confirmed = r.Reply().find("+CMGS:") != std::string_view::npos;
    // Cut by Disconnect after the message went: sent when the module had
    // confirmed it already, else it may have been.
    if (r.outcome == AtOutcome::Cancelled) return confirmed ? sent : kCutAfterBody;
    if (r.outcome == AtOutcome::Ok && confirmed) return sent;
    return noResult;
}

// The format command's failure: the port gone, or no OK.
int FormatFailure(const AtReply& r) {
    return r.outcome == AtOutcome::Lost || r.outcome == AtOutcome::NotSent ? kNotOpen : kNoFormat;
}

// What ends either page's send before its own steps judge a reply: a cancel
// (quietly), or a SIM check whose state cannot send (its box). True when the
// flow ends here.
template <class Result>
bool EndsHere(const AtReply& reply, bool simCheck, const std::string& port, Result& result) {
    if (reply.outcome == AtOutcome::Cancelled) {
        result.cancelled = true;
        return true;
    }
    return simCheck && simstate::StepEnds(reply, result, port, [&result](const char* m) { result.box = m; });
}

// The send step was cut after its message went: it is judged, not dropped.
bool CutAfterBody(const AtReply& reply, bool sending) {
    return sending && reply.outcome == AtOutcome::Cancelled && reply.prompted;
}

// A port that went away during a send: kMaybeSent once the message and its
// Ctrl-Z were written (the module may have sent it before the port went),
// kPortLost before that; 0 when the port is still there.
int LostCode(const AtReply& reply, bool sending) {
    if (reply.outcome != AtOutcome::Lost) return 0;
    return sending && reply.prompted ? kMaybeSent : kPortLost;
}

std::string TpduCommand(int length) {
    return "AT+CMGS=" + std::to_string(length) + "\r";
}

// AT+CMGS with the message it opens the input for: 3 s for the prompt,
// `bodyMs` for the answer after the message.
AtRequest CmgsRequest(const AtRequest& base, std::string command, std::string body, long long bodyMs) {
    AtRequest r = StepRequest(base, std::move(command), 3000);
    r.body = std::move(body);
    r.bodyTimeoutMs = bodyMs;
    return r;
}

// A text page's message that goes as a PDU (UCS2, or a Dorvane module's 7-bit
// text): encoded in `alphabet`, sent in PDU mode. False (the plan says why)
// when it cannot be encoded; `oddCode` is the path's code for a PDU that is
// not whole octets.
bool PlanAsPdu(TextPlan& plan, const std::string& number, int alphabet, std::u16string_view text,
               int oddCode) {
    CSmsPdu codec;
    codec.m_nAlphabet = alphabet;
    const std::string pdu = codec.EncodeSubmit(number, text, false);
    if (pdu.empty()) {
        plan.box = std::string("The message cannot be encoded: ") + smspdu::ResultText(codec.m_nEncodeResult);
        plan.status = kNotSent;
        return false;
    }
    const int length = TpduLength(pdu);
    if (length < 0) {
        plan.status = TextStatus(oddCode);
        return false;
    }
    plan.format = "AT+CMGF=0\r";
    plan.cmgs = TpduCommand(length);
    plan.body = pdu;
    plan.bodyTimeoutMs = 8000;
    return true;
}

} // namespace

// --- the text page -------------------------------------------------------------

namespace {

bool HoldsInputEnd(std::u16string_view text) {
    return text.find_first_of(std::u16string{char16_t(atreply::kInputSend),
                                             char16_t(atreply::kInputCancel)}) != std::u16string_view::npos;
}

// Nothing goes: the box says why, the status line that nothing was sent.
TextPlan Refused(std::string box, std::string status = kNotSent) {
    TextPlan plan;
    plan.box = std::move(box);
    plan.status = std::move(status);
    return plan;
}

} // namespace

TextPlan PlanText(const TextMessage& m) {
    const std::string number = phone::StripSeparators(m.number);
    if (m.ucs2) {
        if (number.empty()) return Refused(kNoNumber);
        if (!phone::IsValidPhoneNumber(number)) return Refused(phone::kPhoneNumberLettersText);
        if (m.text.size() > static_cast<std::size_t>(kMaxUcs2Chars)) return Refused(kUcs2TooLong);
        TextPlan plan;
        plan.charset = m.dorvane ? "AT+CSCS=\"GSM\"\r" : "AT+CSCS=\"8859-1\"\r";
        if (!PlanAsPdu(plan, number, 2, m.text, kOddLength)) return plan;
        plan.noPrompt = kUcs2NoPrompt;
        plan.noResult = kUcs2NoResult;
        plan.sent = 0;
        plan.send = true;
        return plan;
    }

    if (HoldsInputEnd(m.text)) return Refused(kHoldsInputEnd);
    // What the way the text goes cannot carry: named, and UCS2 offered.
    std::string uncarried;
    if (m.dorvane) {
        uncarried = Uncarried7BitText(m.text);
    } else {
        // Text mode: the character set "8859-1" into the module, the 7-bit
        // alphabet from it to the network; each says what it cannot carry
        // (a character beyond Latin-1 only once, as the character set's).
        const std::u16string beyond = str::BeyondLatin1(m.text);
        if (!beyond.empty())
            uncarried =
                "Text mode sends the text in the character set \"8859-1\" (Latin-1), which cannot carry " +
                str::NameCharacters(beyond) + ".";
        std::u16string notGsm;
        for (char16_t c : CSmsPdu::Uncarried7Bit(m.text))
            if (c <= 0xFF) notGsm += c;
        if (!notGsm.empty())
            uncarried += (uncarried.empty() ? "" : "\n") +
                         std::string("The module sends a text-mode message in the GSM 7-bit alphabet, which "
                                     "cannot carry ") +
                         str::NameCharacters(notGsm) + ".";
    }
    if (!uncarried.empty()) {
        TextPlan plan = Refused(uncarried + "\n" + kOfferUcs2);
        plan.offerUcs2 = true;
        return plan;
    }
    if (const std::string tooLong = GsmLengthText(m.text); !tooLong.empty()) return Refused(tooLong);
    // An empty number goes as it stands (the module refuses it).
    if (!number.empty() && !phone::IsValidPhoneNumber(number))
        return Refused(phone::kPhoneNumberLettersText);
    TextPlan plan;
    plan.charset = m.dorvane ? "AT+CSCS=\"GSM\"\r" : "AT+CSCS=\"8859-1\"\r";
    if (m.dorvane) {
        if (!PlanAsPdu(plan, number, 0, m.text, kOddLength)) return plan;
    } else {
        plan.format = "AT+CMGF=1\r";
        plan.cmgs = "AT+CMGS=\"" + number + "\"," + std::to_string(phone::TypeOfNumber(number)) + "\r";
        // Latin-1 throughout (checked above): one byte a character.
        for (char16_t c : m.text)
            plan.body += static_cast<char>(c);
        plan.bodyTimeoutMs = 11000;
    }
    plan.send = true;
    return plan;
}

TextSendFlow::TextSendFlow(AtRequest base, TextPlan plan, storage::Record record)
    : m_base(std::move(base)), m_plan(std::move(plan)), m_recording(record, storage::kCharset | storage::kFormat) {}

std::optional<AtRequest> TextSendFlow::Start() {
    if (!m_plan.send) {
        m_result.box = m_plan.box;
        m_result.status = m_plan.status;
        return std::nullopt;
    }
    return Go(Step::Sim);
}

std::optional<AtRequest> TextSendFlow::Go(Step step) {
    m_step = step;
    switch (step) {
    case Step::Sim:
        return simstate::Request(m_base);
    case Step::Record:
        if (auto q = m_recording.Start(m_base)) return q;
        return Go(Step::Charset);
    case Step::Charset:
        return StepRequest(m_base, m_plan.charset, 4000);
    case Step::Format:
        return StepRequest(m_base, m_plan.format, 3000);
    case Step::Send:
        return CmgsRequest(m_base, m_plan.cmgs, m_plan.body, m_plan.bodyTimeoutMs);
    case Step::Done:
        break;
    }
    return std::nullopt;
}

std::optional<AtRequest> TextSendFlow::End(int code) {
    m_step = Step::Done;
    m_result.code = code;
    // One line on the page; what happened and what to do in the box.
    m_result.status = StatusHeadline(code);
    m_result.box = code >= 0 ? std::string() : TextStatus(code, m_plan.port);
    return std::nullopt;
}

std::optional<AtRequest> TextSendFlow::OnReply(const AtReply& reply) {
    const bool sending = m_step == Step::Send;
    if (sending) m_result.written = reply.prompted;
    if (const int lost = LostCode(reply, sending)) return End(lost);
    if (CutAfterBody(reply, sending)) return End(CmgsCode(reply, m_plan.noPrompt, m_plan.noResult, m_plan.sent));
    if (EndsHere(reply, m_step == Step::Sim, m_plan.port, m_result)) {
        m_step = Step::Done;
        if (!m_result.cancelled) m_result.status = kNotSent; // the SIM's box says why
        return std::nullopt;
    }
    switch (m_step) {
    case Step::Sim:
        m_result.status.clear();
        return Go(Step::Record);
    case Step::Record:
        if (auto next = m_recording.OnReply(m_base, reply)) return next;
        m_result.notRecorded = m_recording.NotRecordedText();
        return Go(Step::Charset);
    case Step::Charset:
        if (reply.outcome == AtOutcome::Ok) return Go(Step::Format);
        m_step = Step::Done;
        m_result.status = kCharsetFailed;
        return std::nullopt;
    case Step::Format:
        return reply.outcome == AtOutcome::Ok ? Go(Step::Send) : End(FormatFailure(reply));
    case Step::Send:
        return End(CmgsCode(reply, m_plan.noPrompt, m_plan.noResult, m_plan.sent));
    case Step::Done:
        break;
    }
    return std::nullopt;
}

// --- the PDU page ---------------------------------------------------------------

PduPlan PlanPdu(std::u16string_view typed) {
    PduPlan plan;
    std::string refused;
    plan.hex = PduHexDigits(typed, refused);
    if (!refused.empty()) {
        plan.box = refused;
        return plan;
    }
    if (plan.hex.size() < 2) {
        plan.box = kPduNotValid;
        return plan;
    }
    const int length = TpduLength(plan.hex);
    if (length == kOddLength) {
        plan.box = PduSendText(kOddLength);
        return plan;
    }
    if (length < 0) {
        plan.box = kPduNotValid;
        return plan;
    }
    // What the codec cannot read, the module would not take either: it is
    // said here, before anything goes.
    CSmsPdu codec;
    if (const int decoded = codec.DecodePdu(plan.hex); decoded != 0) {
        plan.box = "The PDU does not decode: " + std::string(smspdu::ResultText(decoded)) + " (" +
                   std::to_string(decoded) + ").\nNothing was sent.";
        return plan;
    }
    plan.tpduLength = length;
    plan.send = true;
    return plan;
}

PduSendFlow::PduSendFlow(AtRequest base, PduPlan plan, storage::Record record)
    : m_base(std::move(base)), m_plan(std::move(plan)), m_recording(record, storage::kFormat) {}

std::optional<AtRequest> PduSendFlow::Start() {
    if (!m_plan.send) {
        m_result.box = m_plan.box;
        return std::nullopt;
    }
    return Go(Step::Sim);
}

std::optional<AtRequest> PduSendFlow::Go(Step step) {
    m_step = step;
    switch (step) {
    case Step::Sim:
        return simstate::Request(m_base);
    case Step::Record:
        if (auto q = m_recording.Start(m_base)) return q;
        return Go(Step::Format);
    case Step::Format:
        return StepRequest(m_base, "AT+CMGF=0\r", 3000);
    case Step::Send:
        return CmgsRequest(m_base, TpduCommand(m_plan.tpduLength), m_plan.hex, 8000);
    case Step::Done:
        break;
    }
    return std::nullopt;
}

std::optional<AtRequest> PduSendFlow::End(int code) {
    m_step = Step::Done;
    m_result.code = code;
    m_result.box = PduSendText(code, m_plan.port);
    return std::nullopt;
}

std::optional<AtRequest> PduSendFlow::OnReply(const AtReply& reply) {
    const bool sending = m_step == Step::Send;
    if (sending) m_result.written = reply.prompted;
    if (const int lost = LostCode(reply, sending)) return End(lost);
    if (CutAfterBody(reply, sending)) return End(CmgsCode(reply, kNoPrompt, kNoResult, 1));
    if (EndsHere(reply, m_step == Step::Sim, m_plan.port, m_result)) {
        m_step = Step::Done;
        return std::nullopt;
    }
    switch (m_step) {
    case Step::Sim:
        return Go(Step::Record);
    case Step::Record:
        if (auto next = m_recording.OnReply(m_base, reply)) return next;
        m_result.notRecorded = m_recording.NotRecordedText();
        return Go(Step::Format);
    case Step::Format:
        if (reply.outcome != AtOutcome::Ok) return End(FormatFailure(reply));
        return Go(Step::Send);
    case Step::Send:
        return End(CmgsCode(reply, kNoPrompt, kNoResult, 1));
    case Step::Done:
        break;
    }
    return std::nullopt;
}

} // namespace smssend
