#include "messaging/core/SmsInbox.h"
#include "exchange/core/AtReply.h"

#include "messaging/core/SimState.h"
#include "messaging/core/SmsPdu.h"

#include <string>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One to three digits that make up the whole of `s`: their value, else -1.
int Digits(std::string_view s) {
    if (s.empty() || s.size() > 3) return -1;
    int value = 0;
    for (char c : s) {
        if (!IsDigit(c)) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The header of an entry: the text after "+CMGL:" up to its line end. Fills
// `item` and returns "" when it fits, else why not (the index is kept when
// it was read).
const char* ReadHeader(std::string_view header, CmglItem& item) {
    std::size_t p = header.find_first_not_of(' ');
    if (p == std::string_view::npos) p = header.size();
    const std::size_t c1 = header.find(',', p);
    const int index = c1 == std::string_view::npos ? -1 : Digits(header.substr(p, c1 - p));
    if (index < 0) return "the index is not one to three digits";
    item.index = index;
    if (c1 + 2 >= header.size() || !IsDigit(header[c1 + 1]) || header[c1 + 2] != ',')
        return "the status is not one digit";
    item.status.assign(1, header[c1 + 1]);
    // The alpha field, quoted or bare, runs to the last comma; the length
    // follows it.
    const std::size_t last = header.rfind(',');
    if (last <= c1 + 2 || Digits(header.substr(last + 1)) < 0)
        return "the length at the end of the line is not one to three digits";
    return "";
}

} // namespace

std::vector<CmglItem> ParseCmgl(std::string_view reply) {
    constexpr std::string_view kLabel = "+CMGL:";
    std::vector<CmglItem> items;
    std::size_t p = 0;
    while ((p = reply.find(kLabel, p)) != std::string_view::npos) {
        const std::size_t headerBegin = p + kLabel.size();
        std::size_t lineEnd = reply.find_first_of("\r\n", headerBegin);
        if (lineEnd == std::string_view::npos) lineEnd = reply.size();
        // The next line, and the PDU's hex digits at its start.
        std::size_t next = lineEnd;
        const bool crlf = reply.substr(lineEnd, 2) == "\r\n";
        next += crlf ? 2 : (lineEnd < reply.size() ? 1 : 0);
        std::size_t hexEnd = next;
        while (hexEnd < reply.size() && IsHex(reply[hexEnd]))
            ++hexEnd;

        CmglItem item;
        item.index = -1;
        item.error = ReadHeader(reply.substr(headerBegin, lineEnd - headerBegin), item);
        if (item.error.empty() && !crlf) item.error = "the line does not end with CR LF";
        if (item.error.empty() && hexEnd == next) item.error = "no PDU follows the line";
        if (item.error.empty()) {
            item.pdu = std::string(reply.substr(next, hexEnd - next));
            p = hexEnd;
        } else {
            // Its lines, for the engineer to see: the header, and the PDU
            // line when hex digits follow (it is no entry of its own).
            item.lines = std::string(reply.substr(p, lineEnd - p));
            if (hexEnd > next) item.lines += "\n" + std::string(reply.substr(next, hexEnd - next));
            p = hexEnd;
        }
        items.push_back(std::move(item));
    }
    return items;
}

SmsListEntry MakeSmsListEntry(const CmglItem& item) {
    SmsListEntry e;
    e.m_nIndex = item.index;
    e.m_strStatus = item.status;
    e.m_strPdu = item.pdu;
    if (!item.error.empty()) {
        e.m_strListError = item.error;
        e.m_strDate = kListErrorDate;
        e.m_strText = std::string(kListErrorDate) + ": " + item.error + "\n" + item.lines;
        for (char c : e.m_strText)
            e.m_wstrText.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        return e;
    }
    CSmsPdu pdu;
    const int result = pdu.DecodePdu(item.pdu);
    if (result != 0) {
        // Shown as what it is, never as a message with whatever the decoder
        // had read before it stopped.
        e.m_nDecodeResult = result < 0 ? result : smspdu::kBadPdu;
        e.m_strDate = "PDU error " + std::to_string(e.m_nDecodeResult);
        e.m_strText = e.m_strDate + ": " + smspdu::ResultText(e.m_nDecodeResult) + "\n" + item.pdu;
        e.m_wstrText.assign(e.m_strText.begin(), e.m_strText.end());
        return e;
    }
    e.m_strNumber = pdu.m_strAddress;
    e.m_strDate = pdu.m_strDate + "," + pdu.m_strTime;
    e.m_strText = pdu.m_strText;
    // The Unicode form holds the 7-bit alphabet's Greek letters and the euro
    // sign too; 8-bit data has only its hex, one character per byte.
    if (!pdu.m_wstrText.empty() || pdu.m_nAlphabet == 2) {
        e.m_wstrText = pdu.m_wstrText;
    } else {
        for (char c : pdu.m_strText)
            e.m_wstrText.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return e;
}

std::vector<SmsListEntry> SmsListFromReply(std::string_view reply) {
    std::vector<SmsListEntry> entries;
    for (const CmglItem& item : ParseCmgl(reply))
        entries.push_back(MakeSmsListEntry(item));
    return entries;
}

std::string inbox::RefusedText(const char* what, std::string_view command, std::string_view finalLine) {
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n'))
        command.remove_suffix(1);
    return std::string(what) + ": " + std::string(command) + " answered " + atreply::NamedResult(finalLine);
}

// --- the exchanges ----------------------------------------------------------

InboxFlow::InboxFlow(AtRequest base, int deleteIndex, storage::Record record)
    : m_base(std::move(base)), m_deleteIndex(deleteIndex), m_recording(record, storage::kStorages | storage::kFormat) {}

std::optional<AtRequest> InboxFlow::Start() {
    return Go(Step::Sim);
}

std::optional<AtRequest> InboxFlow::Go(Step step) {
    std::optional<AtRequest> q = Request(step);
    if (q) m_command = q->command.View();
    return q;
}

std::optional<AtRequest> InboxFlow::Request(Step step) {
    using reading::AnswerForm;
    m_step = step;
    switch (step) {
    case Step::Sim:
        return simstate::Request(m_base);
    case Step::Delete:
        return StepRequest(m_base, "AT+CMGD=" + std::to_string(m_deleteIndex) + "\r", 4000, {});
    case Step::Record:
        if (auto q = m_recording.Start(m_base)) return q;
        return Request(Step::Storage);
    case Step::Storage:
        return StepRequest(m_base, "AT+CPMS=\"SM\"\r", 3000, {AnswerForm::Named("+CPMS")});
    case Step::ServiceCentre:
        return StepRequest(m_base, "AT+CSCA?\r", 3000, {AnswerForm::Named("+CSCA")});
    case Step::Format:
        return StepRequest(m_base, "AT+CMGF=0\r", 3000, {});
    case Step::List:
        // Each entry's header and the PDU's hex digits on the line after it;
        // any other line (a vendor's own) is unsolicited, never an entry.
        return StepRequest(m_base, "AT+CMGL=4\r", 15000,
                           {AnswerForm::Named("+CMGL"), AnswerForm::Of(AnswerForm::Kind::Hex, "+CMGL")});
    case Step::Done:
        break;
    }
    return std::nullopt;
}

std::optional<AtRequest> InboxFlow::Fail(const AtReply& reply, const char* message, const char* refused) {
    m_step = Step::Done;
    if (reply.outcome == AtOutcome::Cancelled) {
        m_result.cancelled = true;
    } else if (reply.outcome == AtOutcome::Lost && !reply.lost.empty()) {
        m_result.message = reply.lost;
    } else if (reply.outcome == AtOutcome::Lost || reply.outcome == AtOutcome::NotSent) {
        m_result.message = inbox::kNotInited;
    } else if (reply.outcome == AtOutcome::Error && refused != nullptr) {
        // An answer is no "no response": the box says what the module said.
        m_result.message = inbox::RefusedText(refused, m_command, reply.finalLine);
    } else {
        // The steps whose text says only that they failed say it for an
        // error result and for no answer alike (the reply is in the terminal).
        m_result.message = message;
    }
    return std::nullopt;
}

std::optional<AtRequest> InboxFlow::OnReply(const AtReply& reply) {
    const bool ok = reply.outcome == AtOutcome::Ok;
    switch (m_step) {
    case Step::Sim:
        if (simstate::StepEnds(reply, m_result, m_base.port, [this](const char* m) { m_result.message = m; })) {
            m_step = Step::Done;
            return std::nullopt;
        }
        return Go(m_deleteIndex >= 0 ? Step::Delete : Step::Record);
    case Step::Delete:
        if (!ok)
            return Fail(reply,
                        reply.outcome == AtOutcome::Error ? inbox::kDeleteRefused : inbox::kNoDeleteAnswer);
        m_result.deleted = true;
        return Go(Step::Record);
    case Step::Record:
        if (auto next = m_recording.OnReply(m_base, reply)) return next;
        if (reply.outcome == AtOutcome::Cancelled || reply.outcome == AtOutcome::Lost ||
            reply.outcome == AtOutcome::NotSent)
            return Fail(reply, nullptr);
        m_result.notRecorded = m_recording.NotRecordedText();
        // The list is read all the same: the record is only what Disconnect gives back.
        return Go(Step::Storage);
    case Step::Storage:
        return ok ? Go(Step::ServiceCentre) : Fail(reply, inbox::kNoStorage, inbox::kStorageRefused);
    case Step::ServiceCentre:
        return ok ? Go(Step::Format) : Fail(reply, inbox::kNoServiceCentre, inbox::kServiceCentreRefused);
    case Step::Format:
        return ok ? Go(Step::List) : Fail(reply, inbox::kNoPduMode);
    case Step::List:
        if (!ok) return Fail(reply, inbox::kNoList);
        m_result.entries = SmsListFromReply(reply.Reply());
        m_result.listed = true;
        m_step = Step::Done;
        return std::nullopt;
    case Step::Done:
        break;
    }
    return std::nullopt;
}
