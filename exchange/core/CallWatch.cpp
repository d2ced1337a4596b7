#include "exchange/core/CallWatch.h"

#include <cctype>

unsigned CallWatch::Watch(Sink sink) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_sink = std::make_shared<Sink>(std::move(sink));
    return ++m_id;
}

void CallWatch::Unwatch(unsigned id) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (id == m_id) m_sink.reset();
}

bool CallWatch::Watched() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sink != nullptr;
}

bool CallWatch::Deliver(const std::string& word) {
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        sink = m_sink;
    }
    if (!sink || !*sink) return false;
    (*sink)(word);
    return true;
}

bool CallWatch::OwnsCallWords(std::string_view command) {
    if (command.size() < 3) return false;
    const auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    if (up(command[0]) != 'A' || up(command[1]) != 'T') return false;
    const char c = up(command[2]);
    return c == 'D' || c == 'A';
}
