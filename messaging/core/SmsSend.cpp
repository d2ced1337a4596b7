#include "SmsSend.h"

#include "PhoneNumber.h"
#include "SimState.h"
#include "SmsPdu.h"

namespace smssend {

std::string TextStatus(int code) {
    if (code >= 0) return kSent;
    return "Error (" + std::to_string(code) + ") sending SMS message";
}

std::string PduSendText(int code) {
    if (code >= 0) return kSent;
    if (code == kNoResult) return kPduNotSent;
    return "Error (" + std::to_string(code) + ") while\nsending SMS message\n(PDU mode)";
}

std::string PortLostText(const std::string& port) {
    return "Port " + port + " lost: the SMS message was not sent";
}

std::string MaybeSentText(const std::string& port) {
    return "Port " + port + " lost after the SMS message was written:\nit may have been sent";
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

std::string HexDigitsOnly(std::string_view text) {
    std::string hex;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) hex += c;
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
    if (r.outcome == AtOutcome::Ok && r.Reply().find("+CMGS:") != std::string_view::npos) return sent;
    return noResult;
}

// The format command's failure: the port gone, or no OK.
int FormatFailure(const AtReply& r) {
    return r.outcome == AtOutcome::Lost || r.outcome == AtOutcome::NotSent ? kNotOpen : kNoFormat;
}

// What ends either page's send before its own steps judge a reply: a cancel
// (quietly), or a SIM check whose state cannot send (its box). True when the
// flow ends here.
template <class Result> bool EndsHere(const AtReply& reply, bool simCheck, Result& result) {
    if (reply.outcome == AtOutcome::Cancelled) {
        result.cancelled = true;
        return true;
    }
    return simCheck && simstate::StepEnds(reply, result, [&result](const char* m) { result.box = m; });
}

// A port that went away during a send: kMaybeSent once the message and its
// Ctrl-Z were written (the module may have sent it before the port went),
// kPortLost before that; 0 when the port is still there.
int LostCode(const AtReply& reply, bool sending) {
    if (reply.outcome != AtOutcome::Lost) return 0;
    return sending && reply.prompted ? kMaybeSent : kPortLost;
}

bool HoldsInputEnd(std::string_view text) {
    return text.find_first_of(std::string{atreply::kInputSend, atreply::kInputCancel}) !=
           std::string_view::npos;
}

std::string TpduCommand(int length) {
    return "AT+CMGS=" + std::to_string(length) + "\r";
}

// A text page's message that goes as a PDU (UCS2, or a Dorvane module's 7-bit
// text): encoded in `alphabet`, sent in PDU mode. False (the plan says why)
// when it cannot be encoded; `oddCode` is the path's code for a PDU that is
// not whole octets.
bool PlanAsPdu(TextPlan& plan, const std::string& number, int alphabet, const std::string& text,
               int oddCode) {
    CSmsPdu codec;
    codec.m_nAlphabet = alphabet;
    const std::string pdu = codec.EncodeSubmit(number, text, false);
    if (pdu.empty()) {
        plan.box = std::string("The message cannot be encoded: ") + smspdu::ResultText(codec.m_nEncodeResult);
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

TextPlan PlanText(const TextMessage& m) {
    TextPlan plan;
    plan.charset = m.dorvane ? "AT+CSCS=\"GSM\"\r" : "AT+CSCS=\"8859-1\"\r";
    const std::string number = phone::StripSeparators(m.number);
    if (m.ucs2) {
        if (number.empty()) {
            plan.box = kNoNumber;
            return plan;
        }
        if (!phone::IsValidPhoneNumber(number)) {
            plan.box = phone::kPhoneNumberLettersText;
            return plan;
        }
        if (m.wtext.size() > static_cast<std::size_t>(kMaxUcs2Chars)) {
            plan.box = kUcs2TooLong;
            return plan;
        }
        // -6: the UCS2 path's code for a PDU of odd length.
        if (!PlanAsPdu(plan, number, 2, WideToHex(m.wtext), -6)) return plan;
        plan.noPrompt = kUcs2NoPrompt;
        plan.noResult = kUcs2NoResult;
        plan.sent = 0;
        plan.send = true;
        return plan;
    }

    if (HoldsInputEnd(m.text)) {
        plan.box = kHoldsInputEnd;
        return plan;
    }
    if (m.text.size() > static_cast<std::size_t>(kMaxGsmChars)) {
        plan.box = kGsmTooLong;
        return plan;
    }
    // An empty number goes as it stands (the module refuses it).
    if (!number.empty() && !phone::IsValidPhoneNumber(number)) {
        plan.box = phone::kPhoneNumberLettersText;
        plan.status = TextStatus(kBadNumber);
        return plan;
    }
    if (m.dorvane) {
        if (!PlanAsPdu(plan, number, 0, m.text, kOddLength)) return plan;
    } else {
        plan.format = "AT+CMGF=1\r";
        plan.cmgs = "AT+CMGS=\"" + number + "\"," + std::to_string(phone::TypeOfNumber(number)) + "\r";
        plan.body = m.text;
        plan.bodyTimeoutMs = 11000;
    }
    plan.send = true;
    return plan;
}

TextSendFlow::TextSendFlow(AtRequest base, TextPlan plan)
    : m_base(std::move(base)), m_plan(std::move(plan)) {}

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
    case Step::Charset:
        return StepRequest(m_base, m_plan.charset, 4000);
    case Step::Format:
        return StepRequest(m_base, m_plan.format, 3000);
    case Step::Send: {
        AtRequest r = StepRequest(m_base, m_plan.cmgs, 3000);
        r.body = m_plan.body;
        r.bodyTimeoutMs = m_plan.bodyTimeoutMs;
        return r;
    }
    case Step::Done:
        break;
    }
    return std::nullopt;
}

std::optional<AtRequest> TextSendFlow::End(int code) {
    m_step = Step::Done;
    m_result.code = code;
    m_result.status = TextStatus(code);
    return std::nullopt;
}

std::optional<AtRequest> TextSendFlow::OnReply(const AtReply& reply) {
    if (const int lost = LostCode(reply, m_step == Step::Send)) {
        End(lost);
        m_result.status = m_result.box = lost == kMaybeSent ? MaybeSentText(m_plan.port) : PortLostText(m_plan.port);
        return std::nullopt;
    }
    if (EndsHere(reply, m_step == Step::Sim, m_result)) {
        m_step = Step::Done;
        return std::nullopt;
    }
    switch (m_step) {
    case Step::Sim:
        m_result.status.clear();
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

PduPlan PlanPdu(std::string_view typed) {
    PduPlan plan;
    plan.hex = HexDigitsOnly(typed);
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
    plan.tpduLength = length;
    plan.send = true;
    return plan;
}

PduSendFlow::PduSendFlow(AtRequest base, PduPlan plan) : m_base(std::move(base)), m_plan(std::move(plan)) {}

std::optional<AtRequest> PduSendFlow::Start() {
    if (!m_plan.send) {
        m_result.box = m_plan.box;
        return std::nullopt;
    }
    m_step = Step::Sim;
    return simstate::Request(m_base);
}

std::optional<AtRequest> PduSendFlow::End(int code) {
    m_step = Step::Done;
    m_result.code = code;
    m_result.box = PduSendText(code);
    return std::nullopt;
}

std::optional<AtRequest> PduSendFlow::OnReply(const AtReply& reply) {
    if (const int lost = LostCode(reply, m_step == Step::Send)) {
        End(lost);
        m_result.box = lost == kMaybeSent ? MaybeSentText(m_plan.port) : PortLostText(m_plan.port);
        return std::nullopt;
    }
    if (EndsHere(reply, m_step == Step::Sim, m_result)) {
        m_step = Step::Done;
        return std::nullopt;
    }
    switch (m_step) {
    case Step::Sim:
        m_step = Step::Format;
        return StepRequest(m_base, "AT+CMGF=0\r", 3000);
    case Step::Format: {
        if (reply.outcome != AtOutcome::Ok) return End(FormatFailure(reply));
        m_step = Step::Send;
        AtRequest r = StepRequest(m_base, TpduCommand(m_plan.tpduLength), 3000);
        r.body = m_plan.hex;
        r.bodyTimeoutMs = 8000;
        return r;
    }
    case Step::Send:
        return End(CmgsCode(reply, kNoPrompt, kNoResult, 1));
    case Step::Done:
        break;
    }
    return std::nullopt;
}

} // namespace smssend
