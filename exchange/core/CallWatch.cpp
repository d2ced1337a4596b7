/*
 * Holds one watcher's two functions in shared pointers guarded by a mutex. Deliver and Answered
 * copy the pointer under the lock and call through the copy, so a sink may call Watch or Unwatch
 * without deadlock. A call already under way can therefore still reach its sink after Unwatch
 * returns.
 */
#include "exchange/core/CallWatch.h"
#include "platform/StrUtil.h"

unsigned CallWatch::Watch(Sink sink, HangUpSink hungUp) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_sink = std::make_shared<Sink>(std::move(sink));
    m_hungUp = std::make_shared<HangUpSink>(std::move(hungUp));
    return ++m_id;
}

void CallWatch::Unwatch(unsigned id) {
    std::lock_guard<std::mutex> g(m_mutex);
    // A stale number is ignored: after Watch returned 1 and then 2, Unwatch(1) leaves the second
    // watcher in place.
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

} // namespace

bool CallWatch::IsHangUp(std::string_view command) {
    command = WithoutLineEnd(command);
    // Compared without a copy: the command may be anything, a SIM PIN too.
    return str::CompareNoCase(command, "ATH") == 0 || str::CompareNoCase(command, "ATH0") == 0 ||
           str::CompareNoCase(command, "AT+CHUP") == 0;
}

bool CallWatch::Answered(std::string_view command) {
    if (!IsHangUp(command)) return false;
    std::shared_ptr<HangUpSink> sink;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        sink = m_hungUp;
    }
    // Watch stores even its default empty `hungUp` behind a non-null pointer, so the function
    // itself is tested too.
    if (!sink || !*sink) return false;
    (*sink)(std::string(WithoutLineEnd(command)));
    return true;
}
