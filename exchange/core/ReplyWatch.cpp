#include "exchange/core/ReplyWatch.h"

ReplyWatch::ReplyWatch() = default;
ReplyWatch::~ReplyWatch() = default;

std::uint64_t ReplyWatch::Arm(atreply::ResultCodes codes) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_armed = ++m_next;
    m_text.clear();
    // Judged from the first byte read: the echo is a line of its own that is
    // no final result, and the watch is armed before the command goes.
    atreply::ReadingRule rule;
    rule.codes = codes;
    rule.prompt = true;
    m_judge = std::make_unique<atreply::ReplyJudge>(rule);
    return m_armed;
}

void ReplyWatch::Disarm() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_armed = 0;
    m_text.clear();
    m_judge.reset();
}

std::uint64_t ReplyWatch::Armed() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_armed;
}

std::uint64_t ReplyWatch::Feed(std::string_view bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_armed == 0 || !m_judge || bytes.empty()) return 0;
    for (char c : bytes)
        if (c != '\0') m_text.push_back(c);
    if (!m_judge->Judge(m_text) && m_text.size() <= kLimit) return 0;
    const std::uint64_t ended = m_armed;
    m_armed = 0;
    m_text.clear();
    m_judge.reset();
    return ended;
}
