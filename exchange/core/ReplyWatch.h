// ReplyWatch: the end of the reply to a command that went to the module
// outside the exchange helper (a plain line the terminal wrote, whose reply
// the receive thread reads and shows). It watches the bytes as they are read
// for the reply's final result line, or a prompt for input (the module then
// waits for what comes next), judged as an exchange judges them.
//
// One watch at a time: Arm starts one (ending any earlier one) before the
// command is written; Feed takes the bytes in the order read and tells, once,
// that the watch's reply has ended. Thread-safe: Arm and Disarm on one
// thread, Feed on another.
#pragma once

#include "exchange/core/AtReply.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class ReplyWatch {
public:
    // A reply that grows past this without an end ends the watch: whatever
    // the module streams, it is not that command's answer any more.
    static constexpr std::size_t kLimit = 1 << 20;

    ReplyWatch();
    ~ReplyWatch();
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;

    // Starts watching for the end of the next reply; the number of the watch
    // (never 0).
    std::uint64_t Arm(atreply::ResultCodes codes);
    // No watch any more.
    void Disarm();
    // The number of the watch that is armed (0: none).
    std::uint64_t Armed() const;
    // Bytes as read, in order. The number of the watch whose reply they end
    // (told once; 0 while it goes on, or when none is armed).
    std::uint64_t Feed(std::string_view bytes);

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 0;
    std::uint64_t m_armed = 0;
    std::string m_text; // read since the watch began, NULs taken out
    std::unique_ptr<atreply::ReplyJudge> m_judge;
};
