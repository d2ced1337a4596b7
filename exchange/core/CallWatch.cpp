#include "exchange/core/CallWatch.h"

#include <cctype>

unsigned CallWatch::Watch(Sink sink, HangUpSink hungUp) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_sink = std::make_shared<Sink>(std::move(sink));
    m_hungUp = std::make_shared<HangUpSink>(std::move(hungUp));
    return ++m_id;
}

void CallWatch::Unwatch(unsigned id) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (id != m_id) return;
    m_sink.reset();
    m_hungUp.reset();
}

bool CallWatch::Watched() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sink != nullptr;
}

bool CallWatch::Deliver(atreply::FinalKind word) {
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        sink = m_sink;
    }
    if (!sink || !*sink) return false;
    (*sink)(word);
    return true;
}

namespace {

std::string_view WithoutLineEnd(std::string_view command) {
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n' || command.back() == ' '))
        command.remove_suffix(1);
    return command;
}

// Compared without a copy: the command may be anything, a SIM PIN too.
bool SameLetters(std::string_view a, std::string_view upper) {
    if (a.size() != upper.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(upper[i])) return false;
    return true;
}

} // namespace

bool CallWatch::IsHangUp(std::string_view command) {
    command = WithoutLineEnd(command);
    return SameLetters(command, "ATH") || SameLetters(command, "ATH0") || SameLetters(command, "AT+CHUP");
}

bool CallWatch::Answered(std::string_view command) {
    if (!IsHangUp(command)) return false;
    std::shared_ptr<HangUpSink> sink;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        sink = m_hungUp;
    }
    if (!sink || !*sink) return false;
    (*sink)(std::string(WithoutLineEnd(command)));
    return true;
}
