// A scripted NetIo for the analyzer engine's tests: replies by command from
// the reply book (or a test's own), every command and pause recorded, and
// callbacks either at once or held until the test releases them (to look at
// the engine while it waits, to cancel it, or to drop it).
#pragma once

#include "tests/fakemodule/NetworkBook.h"
#include "tools/core/NetAnalyzerModel.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ScriptIo : public net::NetIo {
public:
    // Command (without its CR) -> reply after the echo. A reply that ends in
    // "OK\r\n" reports Ok, in "ERROR\r\n" Error; any other (the empty one
    // too) times out.
    std::map<std::string, std::string> replies = {
        {"AT+CREG?", netbook::kCregHome},
        {"AT+COPN", netbook::kCopn},
        {"AT+COPS?", netbook::kCops4G},
        {"AT+COPS=?", netbook::kCopsScan},
        {"AT#WS46=?", netbook::kIoTTest},
        {"AT+WS46=?", netbook::kWs46Test},
        {"AT#WS46?", "\r\n#WS46: 2\r\n\r\nOK\r\n"},
        {"AT+WS46?", "\r\n+WS46: 25\r\n\r\nOK\r\n"},
        {"AT#MONI=0", "\r\nOK\r\n"},
        {"AT#MONI=7", "\r\nOK\r\n"},
        {"AT#MONI", netbook::kMoniServing4G},
        {"AT+COPS=0", "\r\nOK\r\n"},
    };
    // Replies to a command's second, third ... asking (after the first).
    std::map<std::string, std::vector<std::string>> laterReplies;
    bool hold = false; // keep the callbacks until Release
    std::vector<std::string> sent;
    std::vector<long long> timeouts;
    std::vector<bool> shown;
    std::vector<int> pauses;
    int cancels = 0;

    void Exchange(const net::NetRequest& request, std::function<void(net::NetReply)> done) override {
        std::string command = request.command;
        if (!command.empty() && command.back() == '\r') command.pop_back();
        sent.push_back(command);
        timeouts.push_back(request.timeoutMs);
        shown.push_back(request.show);
        std::string reply = "\r\nERROR\r\n";
        const int asked = m_asked[command]++;
        auto later = laterReplies.find(command);
        if (asked > 0 && later != laterReplies.end() && asked - 1 < static_cast<int>(later->second.size()))
            reply = later->second[static_cast<std::size_t>(asked - 1)];
        else if (auto it = replies.find(command); it != replies.end())
            reply = it->second;
        net::NetReply r;
        r.outcome = Ends(reply, "OK\r\n")      ? net::NetOutcome::Ok
                    : Ends(reply, "ERROR\r\n") ? net::NetOutcome::Error
                                               : net::NetOutcome::TimedOut;
        r.reply = reply;
        Deliver([done, r] { done(r); });
    }
    void Wait(int ms, std::function<void()> done) override {
        pauses.push_back(ms);
        Deliver(std::move(done));
    }
    void Cancel() override { ++cancels; }

    // Runs the held callbacks (and those they cause) until none is left.
    void Release() {
        while (!m_held.empty()) {
            auto f = std::move(m_held.front());
            m_held.pop_front();
            f();
        }
    }
    // Runs the oldest held callback only.
    void ReleaseOne() {
        if (m_held.empty()) return;
        auto f = std::move(m_held.front());
        m_held.pop_front();
        f();
    }
    std::size_t Held() const { return m_held.size(); }
    // Forgets what was sent, shown and paused.
    void ClearLog() {
        sent.clear();
        timeouts.clear();
        shown.clear();
        pauses.clear();
    }
    int Count(const std::string& command) const {
        int n = 0;
        for (const std::string& s : sent)
            n += s == command;
        return n;
    }

private:
    static bool Ends(const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
    void Deliver(std::function<void()> f) {
        if (hold)
            m_held.push_back(std::move(f));
        else
            f();
    }
    std::map<std::string, int> m_asked;
    std::deque<std::function<void()>> m_held;
};
