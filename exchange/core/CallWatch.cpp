#include "exchange/core/CallWatch.h"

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
