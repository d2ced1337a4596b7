/*
 * Holds one cut-off command in a mutex-guarded slot and, apart from that, drains a channel until
 * the command's final result has come. Record fills the slot, Take moves the entry out, and
 * WaitForFinalResult works on the entry handed to it, so no slot lock is held while it waits.
 */
#include "exchange/core/Unanswered.h"

#include "Pellam/Channel.h"

#include <algorithm>
#include <vector>

void UnansweredCommand::Record(Entry entry) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_entry = std::move(entry);
    m_entry.valid = true;
}

void UnansweredCommand::Clear() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_entry = Entry{};
}

UnansweredCommand::Entry UnansweredCommand::Take() {
    std::lock_guard<std::mutex> g(m_mutex);
    Entry e = std::move(m_entry);
    // Moving a bool only copies it, so without this reset `valid` would stay set and a second Take
    // would return a hollow entry.
    m_entry = Entry{};
    return e;
}

bool WaitForFinalResult(CChannel& channel, const UnansweredCommand::Entry& entry, long long capMs,
                        const std::function<bool()>& cancelled) {
    if (!entry.valid) return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = std::min(entry.until, Clock::now() + std::chrono::milliseconds(capMs));
    std::string text;
    std::vector<char> buf;
    for (;;) {
        if (cancelled && cancelled()) return false;
        if (!channel.IsOpen() || channel.IsLost()) return false;
        const int unread = channel.RxCount();
        if (unread > 0) {
            buf.resize(static_cast<std::size_t>(unread));
            const int got = channel.Read(buf.data(), unread);
            for (int i = 0; i < got; ++i)
                if (buf[static_cast<std::size_t>(i)] != '\0')
                    text.push_back(buf[static_cast<std::size_t>(i)]);
            if (atreply::FindFinalLine(text, 0, entry.codes).state == atreply::ReplyEnd::Final) return true;
            // Only the last line may still become a final result: the whole
            // lines before it hold none.
            if (text.size() > 4096) {
                // The last two bytes are left out of the search so that a line just ended by CR LF
                // is kept: with 5000 bytes it starts at index 4997.
                const std::size_t cut = text.find_last_of('\n', text.size() - 3);
                if (cut != std::string::npos) text.erase(0, cut + 1);
            }
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        // At most 20 ms a turn, so a cancel or a lost port is soon noticed.
        channel.WaitData(static_cast<int>(std::min<long long>(left, 20)));
    }
}
