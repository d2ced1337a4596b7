#include "messaging/core/Storages.h"

#include "exchange/core/ExchangeFlow.h"

namespace storage {

std::optional<std::string> FirstQuotedName(std::string_view reply) {
    for (std::size_t q = reply.find('"'); q != std::string_view::npos; q = reply.find('"', q + 1)) {
        std::size_t e = q + 1;
        while (e < reply.size() && reply[e] >= 'A' && reply[e] <= 'Z')
            ++e;
        if (e < reply.size() && reply[e] == '"') return std::string(reply.substr(q, e + 1 - q));
    }
    return std::nullopt;
}

bool Record::Needed() const {
    if (recorded == nullptr) return false;
    if (lock == nullptr) return !*recorded;
    std::lock_guard<std::mutex> g(*lock);
    return !*recorded;
}

void Record::Store(std::string* slot, const std::string& name) const {
    if (slot == nullptr) return;
    if (lock == nullptr) {
        *slot = name;
        return;
    }
    std::lock_guard<std::mutex> g(*lock);
    *slot = name;
}

void Record::MarkRecorded() const {
    if (recorded == nullptr) return;
    if (lock == nullptr) {
        *recorded = true;
        return;
    }
    std::lock_guard<std::mutex> g(*lock);
    *recorded = true;
}

namespace {
AtRequest Query(const AtRequest& base, const char* command) {
    return StepRequest(base, command, kQueryTimeoutMs);
}
} // namespace

std::optional<AtRequest> Recording::Start(const AtRequest& base) {
    if (!m_record.Needed()) {
        m_step = Step::Done;
        m_result = 1;
        return std::nullopt;
    }
    m_step = Step::PhonebookQuery;
    return Query(base, "AT+CPBS?\r");
}

std::optional<AtRequest> Recording::End(int result, bool made) {
    m_step = Step::Done;
    m_result = result;
    if (made) m_record.MarkRecorded();
    return std::nullopt;
}

std::optional<AtRequest> Recording::OnReply(const AtRequest& base, const AtReply& reply) {
    if (m_step == Step::Done) return std::nullopt;
    if (reply.outcome == AtOutcome::Cancelled) return End(m_step == Step::PhonebookQuery ? -3 : -5, false);
    const bool phonebook = m_step == Step::PhonebookQuery;
    if (reply.outcome != AtOutcome::Ok) return End(phonebook ? -3 : -5, true);
    const std::optional<std::string> name = FirstQuotedName(reply.Reply());
    if (!name) return End(phonebook ? -4 : -6, true);
    m_record.Store(phonebook ? m_record.phonebook : m_record.messages, *name);
    if (!phonebook) return End(0, true);
    m_step = Step::MessageQuery;
    return Query(base, "AT+CPMS?\r");
}

} // namespace storage
