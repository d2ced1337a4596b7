#include "SmsInbox.h"

#include "SimState.h"
#include "SmsPdu.h"

#include <string>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The characters of the alpha field.
bool IsAlphaChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ' ' ||
           c == '.' || c == ',' || c == ';' || c == '/';
}

// One to three digits at `p` followed by `end`: their value, `p` moved past
// `end`; -1 when they are not there (four digits do not fit).
int Digits(std::string_view s, std::size_t& p, char end) {
    std::size_t q = p;
    int value = 0;
    while (q < s.size() && IsDigit(s[q]) && q - p < 4)
        value = value * 10 + (s[q++] - '0');
    const std::size_t n = q - p;
    if (n < 1 || n > 3 || q >= s.size() || s[q] != end) return -1;
    p = q + 1;
    return value;
}

// The entry whose header begins at `p` ("+CMGL: "); its end in `end`.
bool MatchEntry(std::string_view s, std::size_t p, bool dorvane, CmglItem& item, std::size_t& end) {
    p += 7; // "+CMGL: "
    const int index = Digits(s, p, ',');
    if (index < 0) return false;
    if (p + 1 >= s.size() || !IsDigit(s[p]) || s[p + 1] != ',') return false;
    std::string status(1, s[p]);
    p += 2;
    if (dorvane) {
        // The alpha field without quotes may hold commas and digits: it
        // takes all it can, up to the last comma before the line end.
        std::size_t runEnd = p;
        while (runEnd < s.size() && IsAlphaChar(s[runEnd]))
            ++runEnd;
        const std::size_t comma = s.substr(p, runEnd - p).rfind(',');
        if (comma == std::string_view::npos) return false;
        std::size_t q = p + comma + 1;
        if (Digits(s, q, '\r') < 0) return false;
        p = q;
    } else {
        if (p >= s.size() || s[p] != '"') return false;
        ++p;
        while (p < s.size() && IsAlphaChar(s[p]))
            ++p;
        if (p + 1 >= s.size() || s[p] != '"' || s[p + 1] != ',') return false;
        p += 2;
        if (Digits(s, p, '\r') < 0) return false;
    }
    if (p >= s.size() || s[p] != '\n') return false;
    ++p;
    std::size_t hexEnd = p;
    while (hexEnd < s.size() && IsHex(s[hexEnd]))
        ++hexEnd;
    if (hexEnd == p) return false;
    item.index = index;
    item.status = std::move(status);
    item.pdu = std::string(s.substr(p, hexEnd - p));
    end = hexEnd;
    return true;
}

} // namespace

std::vector<CmglItem> ParseCmgl(std::string_view reply, bool dorvane) {
    std::vector<CmglItem> items;
    std::size_t p = 0;
    while ((p = reply.find("+CMGL: ", p)) != std::string_view::npos) {
        CmglItem item;
        std::size_t end = 0;
        if (MatchEntry(reply, p, dorvane, item, end)) {
            items.push_back(std::move(item));
            p = end;
        } else {
            ++p;
        }
    }
    return items;
}

SmsListEntry MakeSmsListEntry(const CmglItem& item) {
    SmsListEntry e;
    e.m_nIndex = item.index;
    e.m_strStatus = item.status;
    e.m_strPdu = item.pdu;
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

std::vector<SmsListEntry> SmsListFromReply(std::string_view reply, bool dorvane) {
    std::vector<SmsListEntry> entries;
    for (const CmglItem& item : ParseCmgl(reply, dorvane))
        entries.push_back(MakeSmsListEntry(item));
    return entries;
}

std::string inbox::RefusedText(const char* what, std::string_view command, std::string_view finalLine) {
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n'))
        command.remove_suffix(1);
    return std::string(what) + ": " + std::string(command) + " answered " + std::string(finalLine);
}

// --- the exchanges ----------------------------------------------------------

InboxFlow::InboxFlow(AtRequest base, bool dorvane, int deleteIndex, storage::Record record)
    : m_base(std::move(base)), m_dorvane(dorvane), m_deleteIndex(deleteIndex), m_recording(record) {}

std::optional<AtRequest> InboxFlow::Start() {
    return Go(Step::Sim);
}

std::optional<AtRequest> InboxFlow::Go(Step step) {
    std::optional<AtRequest> q = Request(step);
    if (q) m_command = q->command;
    return q;
}

std::optional<AtRequest> InboxFlow::Request(Step step) {
    m_step = step;
    switch (step) {
    case Step::Sim:
        return simstate::Request(m_base);
    case Step::Delete:
        return StepRequest(m_base, "AT+CMGD=" + std::to_string(m_deleteIndex) + "\r", 4000);
    case Step::Record:
        if (auto q = m_recording.Start(m_base)) return q;
        return Request(Step::Storage);
    case Step::Storage:
        return StepRequest(m_base, "AT+CPMS=\"SM\"\r", 3000);
    case Step::ServiceCentre:
        return StepRequest(m_base, "AT+CSCA?\r", 3000);
    case Step::Format:
        return StepRequest(m_base, "AT+CMGF=0\r", 3000);
    case Step::List:
        return StepRequest(m_base, "AT+CMGL=4\r", 15000);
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
        if (simstate::StepEnds(reply, m_result, [this](const char* m) { m_result.message = m; })) {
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
        m_result.recordResult = m_recording.Result();
        if (reply.outcome == AtOutcome::Cancelled) return Fail(reply, nullptr);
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
        m_result.entries = SmsListFromReply(reply.Reply(), m_dorvane);
        m_result.listed = true;
        m_step = Step::Done;
        return std::nullopt;
    case Step::Done:
        break;
    }
    return std::nullopt;
}
