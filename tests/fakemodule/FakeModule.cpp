/*
 * Plays a modem at the master end of a pseudo-terminal, or through a callback without one. Bytes
 * go from Serve, or from Feed, to OnBytes, which echoes them and cuts them into lines; OnLine
 * looks up what is set for a line and Reply writes the answer. Tests change rules and settings
 * from their own threads under m_mutex, which is released before a handler, ticker or write runs,
 * since those lock it again. m_writeMutex keeps one write whole and is taken before m_mutex where
 * both are needed.
 */
#include "tests/fakemodule/FakeModule.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// Changes ASCII letters alone and keeps the length, so a position found in the result also fits
// the original text, as OnLine relies on.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test must come first, or the subtraction would wrap around for a short text.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Bounds m_lineBuf when bytes keep coming without a '\r'.
constexpr size_t kMaxLine = 4096;

// Zero and negative values return at once, so callers pass their settings on unchecked.
void SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

FakeModule::FakeModule() {
    InstallBuiltins();
}

FakeModule::~FakeModule() {
    // The serving thread uses the members, so it has to end before they are destroyed.
    Stop();
    if (!m_linkPath.empty()) unlink(m_linkPath.c_str());
}

bool FakeModule::Start() {
    // A running module is left as it is and counts as started.
    if (m_master >= 0) return true;
    // A serving thread that hung up by itself (SetHangUpOn) has ended or is
    // ending; it must be joined before a new one starts.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    // O_NOCTTY keeps the pty from becoming the process's controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs it starts.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    // The slave cannot be opened until access is granted and the lock is taken off.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return false;
    }
    // Held open for as long as the module runs. Without it the master would report a hang-up
    // whenever the tool closes the port, and the tool could not simply open it again.
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        return false;
    }
    // Raw from the start, so that nothing the module sends before the port
    // is configured is echoed back or held for a line by the tty layer.
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // A full pty then gives EAGAIN instead of blocking, which lets WriteLocked notice a stop or
    // its stall limit.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Stop and SetReading write to this pipe to end a poll early. Non-blocking ends let Serve
    // drain it until it is empty and keep a full pipe from holding up the writer.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(slave);
        close(master);
        return false;
    }
    std::string link;
    {
        // From here on the members own the descriptors, so a later failure closes them through
        // CloseFds.
        std::lock_guard<std::mutex> g(m_mutex);
        m_path = name;
        m_master = master;
        m_slaveHold = slave;
        link = m_linkPath;
    }
    if (!link.empty()) {
        // Replaced in one step: whoever opens the link meanwhile gets the old
        // or the new pty, never nothing.
        std::string tmp = link + ".new";
        // A temporary link left behind earlier would make symlink fail.
        unlink(tmp.c_str());
        if (symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
            unlink(tmp.c_str());
            CloseFds();
            return false;
        }
    }
    m_lineBuf.clear(); // a line cut by the last hang-up is not continued
    // Must be cleared before the thread starts, or Serve would leave its loop at once after an
    // earlier Stop.
    m_stop = false;
    m_thread = std::thread(&FakeModule::Serve, this);
    return true;
}

// The order is flag, wake-up, join, close. Closing before the join would let the thread poll or
// read a descriptor number that may already belong to something else.
void FakeModule::Stop() {
    m_stop = true;
    {
        // The serving thread may close the pipe itself (a scripted hang-up).
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_wake[1] >= 0) {
            // Ends the poll at once instead of after its 200 ms. If the pipe is full, a wake-up is
            // waiting already, so the result does not matter.
            char c = 1;
            [[maybe_unused]] ssize_t r = write(m_wake[1], &c, 1);
        }
    }
    // A scripted hang-up calls this from the serving thread, which cannot join itself. It leaves
    // its loop through m_stop, and a later Start or Stop from another thread joins it.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    CloseFds();
}

void FakeModule::CloseFds() {
    // Waits for a write under way, so its descriptor is not closed beneath it. With m_stop set,
    // such a write gives up within about one 50 ms poll.
    std::lock_guard<std::mutex> w(m_writeMutex);
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_master >= 0) close(m_master);
    if (m_slaveHold >= 0) close(m_slaveHold);
    m_master = m_slaveHold = -1;
    for (int& fd : m_wake) {
        if (fd >= 0) close(fd);
        // The -1 marks the descriptor as closed, so calling this again does nothing.
        fd = -1;
    }
}

void FakeModule::CloseMaster() {
    Stop();
}

// Opens a new pty, whose path may differ from the old one. Rules, settings and logs are kept, and
// a link path that is set is pointed at the new pty.
bool FakeModule::Restart() {
    Stop();
    return Start();
}

// Just stores the path; the link itself is made by the next Start.
void FakeModule::SetLinkPath(const std::string& path) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_linkPath = path;
}

std::string FakeModule::PtyPath() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_path;
}

// Prefers the link, which stays the same across restarts, while PtyPath follows the current pty.
std::string FakeModule::PortPath() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_linkPath.empty() ? m_path : m_linkPath;
}

void FakeModule::AttachOutput(std::function<void(const char*, size_t)> out) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_output = std::move(out);
    // WriteLocked refuses output while m_stop is set, so a module stopped before could not answer
    // through the callback.
    m_stop = false;
}

// Handlers, delays and replies run on the caller's thread, and the answers to complete lines have
// been passed on by the time it returns.
void FakeModule::Feed(const char* data, size_t len) {
    OnBytes(data, len);
}

int FakeModule::MasterFd() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_master;
}

// --- rules -------------------------------------------------------------------

void FakeModule::AddRule(Rule rule) {
    std::lock_guard<std::mutex> g(m_mutex);
    for (Rule& r : m_rules) {
        // The kind is part of the match, so an exact and a prefix rule with the same key stand
        // side by side. Setting the same one again replaces it in its place.
        if (r.key == rule.key && r.prefix == rule.prefix) {
            r = std::move(rule);
            return;
        }
    }
    m_rules.push_back(std::move(rule));
}

// The reply is written in verbose form; OnLine turns it into digits when numeric mode is on.
void FakeModule::SetReply(const std::string& command, const std::string& reply) {
    SetReplyParts(command, {reply}, 0);
}

void FakeModule::SetReplyParts(const std::string& command, const std::vector<std::string>& parts,
                               int pauseMs) {
    Rule r;
    // Keys are kept in capitals because FindRule compares them with a line in capitals.
    r.key = Upper(command);
    r.parts = parts;
    r.pauseMs = pauseMs;
    AddRule(std::move(r));
}

void FakeModule::SetPrefixReply(const std::string& prefix, const std::string& reply) {
    Rule r;
    r.key = Upper(prefix);
    r.prefix = true;
    r.parts = {reply};
    AddRule(std::move(r));
}

void FakeModule::SetHandler(const std::string& command, Handler handler, bool prefix) {
    Rule r;
    r.key = Upper(command);
    r.prefix = prefix;
    r.handler = std::move(handler);
    AddRule(std::move(r));
}

void FakeModule::RemoveReply(const std::string& command) {
    std::string key = Upper(command);
    std::lock_guard<std::mutex> g(m_mutex);
    // Takes out the exact and the prefix rule for this key alike.
    m_rules.erase(std::remove_if(m_rules.begin(), m_rules.end(), [&](const Rule& r) { return r.key == key; }),
                  m_rules.end());
}

// Afterwards even a plain "AT" gets ERROR until a rule is added. The ticker and the settings for
// slow, late or unanswered commands stay.
void FakeModule::ClearRules() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_rules.clear();
}

void FakeModule::ResetRules() {
    ClearRules();
    InstallBuiltins();
}

void FakeModule::InstallBuiltins() {
    SetHandler("AT", [](FakeModule& fm, const std::string&) { return fm.Ok(); });
    // Builds one handler per setting. The echo of the command itself has already gone out by then,
    // under the old setting.
    auto echo = [](bool on) {
        return [on](FakeModule& fm, const std::string&) {
            fm.SetEcho(on);
            return fm.Ok();
        };
    };
    SetHandler("ATE0", echo(false));
    // A missing number means 0 in V.250, so "ATE" turns the echo off.
    SetHandler("ATE", echo(false));
    SetHandler("ATE1", echo(true));
    auto verbose = [](bool numeric) {
        return [numeric](FakeModule& fm, const std::string&) {
            // Ok() is built after the switch, so "ATV0" is answered with "0\r" and "ATV1" with the
            // word.
            fm.SetNumeric(numeric);
            return fm.Ok();
        };
    };
    // The argument says whether numeric mode is on, so V0 passes true.
    SetHandler("ATV0", verbose(true));
    SetHandler("ATV1", verbose(false));
    SetHandler("ATZ", [](FakeModule& fm, const std::string&) {
        // The answer already follows the restored profile, since Ok() reads the mode after this.
        fm.RestoreStoredProfile();
        return fm.Ok();
    });
    SetHandler("AT&F", [](FakeModule& fm, const std::string&) {
        fm.RestoreFactoryProfile();
        return fm.Ok();
    });
}

void FakeModule::RestoreFactoryProfile() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_echo = m_factoryEcho;
    m_numeric = m_factoryNumeric;
}

void FakeModule::RestoreStoredProfile() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_echo = m_storedEcho;
    m_numeric = m_storedNumeric;
}

// The caller must hold m_mutex, and the pointer is good only while it does, because a changed rule
// list may move its elements.
const FakeModule::Rule* FakeModule::FindRule(const std::string& upper) const {
    const Rule* best = nullptr;
    for (const Rule& r : m_rules) {
        // An exact match ends the search at once, even when a longer search would find a prefix
        // too.
        if (!r.prefix && r.key == upper) return &r;
        // Among the prefixes the longest wins: for "AT+CPBR=1,2", "AT+CPBR=" beats "AT+C". A line
        // shorter than the key does not match.
        if (r.prefix && upper.compare(0, r.key.size(), r.key) == 0 &&
            (!best || r.key.size() > best->key.size()))
            best = &r;
    }
    return best;
}

// --- knobs -------------------------------------------------------------------

void FakeModule::SetEchoInputEnd(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_echoInputEnd = on;
}
void FakeModule::SetEcho(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_echo = on;
}
bool FakeModule::Echo() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_echo;
}
void FakeModule::SetCharset(const std::string& name) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_charset = name;
}
std::string FakeModule::Charset() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_charset;
}
void FakeModule::SetCharsets(const std::vector<std::string>& taken) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_charsets = taken;
}
std::vector<std::string> FakeModule::Charsets() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_charsets;
}
void FakeModule::SetNumeric(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_numeric = on;
}
bool FakeModule::Numeric() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_numeric;
}
void FakeModule::SetSplit(size_t chunk, int pauseMs) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_splitChunk = chunk;
    m_splitPauseMs = pauseMs;
}
void FakeModule::SetLeadingNuls(int count) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_leadingNuls = count;
}
void FakeModule::SetReplyDelay(int ms) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_replyDelayMs = ms;
}
void FakeModule::SetSlowReply(const std::string& command, int ms, const std::string& urc) {
    std::lock_guard<std::mutex> g(m_mutex);
    // Zero or less takes the delay away again.
    if (ms <= 0)
        m_slow.erase(Upper(command));
    else
        m_slow[Upper(command)] = Slow{ms, urc};
}
void FakeModule::SetLinesAhead(const std::string& command, const std::string& lines) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (lines.empty())
        m_ahead.erase(Upper(command));
    else
        m_ahead[Upper(command)] = lines;
}
void FakeModule::SetSilent(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_silent = on;
}
void FakeModule::SetNeverAnswered(const std::string& command) {
    std::lock_guard<std::mutex> g(m_mutex);
    // An empty command clears the whole list; there is no way to take out a single one.
    if (command.empty())
        m_neverAnswered.clear();
    else
        m_neverAnswered.push_back(Upper(command));
}
void FakeModule::SetLateReply(const std::string& command, const std::string& reply) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (reply.empty())
        m_late.erase(Upper(command));
    else
        m_late[Upper(command)] = reply;
}
void FakeModule::SetSkipToAt(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_skipToAt = on;
}
void FakeModule::SetStoredProfile(bool echo, bool numeric) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_storedEcho = echo;
    m_storedNumeric = numeric;
}
void FakeModule::SetFactoryProfile(bool echo, bool numeric) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_factoryEcho = echo;
    m_factoryNumeric = numeric;
}
void FakeModule::SetRestartOn(const std::string& command, int pauseMs) {
    std::lock_guard<std::mutex> g(m_mutex);
    // An empty command turns this off, since OnLine skips the comparison then.
    m_restartOn = Upper(command);
    m_restartPauseMs = pauseMs;
}
void FakeModule::SetHangUpOn(const std::string& command) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_hangUpOn = Upper(command);
}
void FakeModule::SetSink(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_sink = on;
}
// For use inside a handler: the bytes after the current line, even those from the same read, are
// collected as text until 0x1A or 0x1B arrives. Text left from an unfinished input is dropped.
void FakeModule::BeginTextInput(TextHandler handler) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_textHandler = std::move(handler);
    m_text.clear();
}

void FakeModule::BeginDataInput(size_t count, DataHandler handler) {
    std::unique_lock<std::mutex> g(m_mutex);
    // With nothing to wait for, no later byte would finish the transfer, so the handler runs now.
    // The lock is released first because the handler and Reply take it themselves.
    if (count == 0) {
        g.unlock();
        std::string reply = handler(*this, "");
        Reply({reply}, 0);
        return;
    }
    m_dataHandler = std::move(handler);
    m_dataLeft = count;
    m_data.clear();
}
size_t FakeModule::DataPending() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_dataLeft;
}
void FakeModule::SetReading(bool on) {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_reading = on;
    }
    // Wakes Serve so that the change counts at once. The value of the byte has no meaning, as
    // Serve throws it away.
    if (m_wake[1] >= 0) {
        char c = 2;
        [[maybe_unused]] ssize_t r = write(m_wake[1], &c, 1);
    }
}
// Zero means no limit.
void FakeModule::SetReadRate(size_t bytesPerSecond) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_readRate = bytesPerSecond;
}
void FakeModule::StoreFile(const std::string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_files[name] = bytes;
}
std::string FakeModule::StoredFile(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_files.find(name);
    // A missing file and an empty one look the same here; HasFile tells them apart.
    return it == m_files.end() ? std::string() : it->second;
}
bool FakeModule::HasFile(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_files.count(name) != 0;
}

std::string FakeModule::Ok() const {
    return Numeric() ? "0\r" : "\r\nOK\r\n";
}
std::string FakeModule::Error() const {
    return Numeric() ? "4\r" : "\r\nERROR\r\n";
}

// Turns a verbose reply into its numeric form by swapping the final code for a digit and dropping
// the opening line break. "\r\n+CPBR: (1-250),40,14\r\n\r\nOK\r\n" becomes "+CPBR:
// (1-250),40,14\r\n0\r", and a bare "\r\nOK\r\n" becomes "0\r". A reply with no code from the
// table, such as "\r\n+CME ERROR: 25\r\n", keeps its text.
std::string FakeModule::InMode(const std::string& verboseReply) const {
    if (!Numeric()) return verboseReply;
    std::string s = verboseReply;
    std::string final;
    // The final result codes and their digits (V.250).
    static const std::pair<const char*, const char*> kCodes[] = {
        {"\r\nOK\r\n", "0\r"},        {"\r\nCONNECT\r\n", "1\r"},     {"\r\nNO CARRIER\r\n", "3\r"},
        {"\r\nERROR\r\n", "4\r"},     {"\r\nNO DIALTONE\r\n", "6\r"}, {"\r\nBUSY\r\n", "7\r"},
        {"\r\nNO ANSWER\r\n", "8\r"},
    };
    for (const auto& [word, digit] : kCodes) {
        // The words include their line breaks, so text that merely ends in the letters "OK" is not
        // taken for a result.
        if (!EndsWith(s, word)) continue;
        s.resize(s.size() - std::string(word).size());
        final = digit;
        break;
    }
    if (s.compare(0, 2, "\r\n") == 0) s.erase(0, 2);
    // Needed when one line break served both the information and the code: "\r\n+X: 1\r\nOK\r\n"
    // loses it together with the word.
    if (!s.empty() && !EndsWith(s, "\r\n")) s += "\r\n";
    return s + final;
}

// --- traffic -----------------------------------------------------------------

bool FakeModule::WriteLocked(const char* data, size_t len, const std::atomic<bool>* giveUp) {
    int fd;
    std::function<void(const char*, size_t)> out;
    {
        // Copied out so that m_mutex is free during a long wait, when tests still need it for the
        // settings and Stop for the wake-up.
        std::lock_guard<std::mutex> g(m_mutex);
        fd = m_master;
        out = m_output;
    }
    // A callback takes the place of the pty. It runs under m_writeMutex, so it must not make the
    // module write again.
    if (out) {
        if (m_stop) return false;
        out(data, len);
        return true;
    }
    // The module holds its own slave, so a pty nobody reads stays open and
    // full: the wait ends when the caller gives up or nothing moved for the
    // stall limit.
    auto lastProgress = std::chrono::steady_clock::now();
    while (len > 0) {
        if (fd < 0 || m_stop || (giveUp != nullptr && giveUp->load())) return false;
        ssize_t n = write(fd, data, len);
        // The pty may take just part of the data; any progress restarts the stall limit.
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        // EAGAIN means a full pty and EINTR an interrupted call; both are tried again, other
        // errors end the write.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(kWriteStallMs))
            return false;
        pollfd p{fd, POLLOUT, 0};
        // A short wait, so that a stop or `giveUp` is noticed within about 50 ms.
        poll(&p, 1, 50);
    }
    return true;
}

// Bytes of one call stay together, but another thread's write may come between two calls, such as
// two chunks of a Reply.
bool FakeModule::WriteRaw(const void* data, size_t len, const std::atomic<bool>* giveUp) {
    std::lock_guard<std::mutex> w(m_writeMutex);
    return WriteLocked(static_cast<const char*>(data), len, giveUp);
}

// Sends the bytes unchanged, so text that depends on numeric mode has to go through InMode first.
bool FakeModule::SendUnsolicited(const std::string& bytes) {
    return WriteRaw(bytes.data(), bytes.size());
}

bool FakeModule::SendUnsolicitedSplit(const std::string& bytes, size_t cut,
                                      const std::function<void()>& between) {
    // A cut beyond the end puts everything in the first write.
    cut = std::min(cut, bytes.size());
    if (!WriteRaw(bytes.data(), cut)) return false;
    // No lock is held here, so `between` may use the module itself, even to send.
    if (between) between();
    return WriteRaw(bytes.data() + cut, bytes.size() - cut);
}

std::string FakeModule::Received() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received;
}

std::vector<std::string> FakeModule::Commands() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_commands;
}

size_t FakeModule::CommandCount() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_commands.size();
}

void FakeModule::ClearLog() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_received.clear();
    m_commands.clear();
}

// Looks through the log first, so a command received earlier satisfies it; call ClearLog
// beforehand to wait for a new one. Capitals and small letters count as equal.
bool FakeModule::WaitForCommand(const std::string& line, int timeoutMs) const {
    std::string key = Upper(line);
    std::unique_lock<std::mutex> g(m_mutex);
    return m_logChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        for (const std::string& c : m_commands)
            if (Upper(c) == key) return true;
        return false;
    });
}

// `count` is the total since the last ClearLog, not the number of bytes still to come.
bool FakeModule::WaitForReceived(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_logChanged.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                 [&] { return m_received.size() >= count; });
}

void FakeModule::Serve() {
    // Named, so that a benchmark counting the tool's threads can leave it out.
    pthread_setname_np(pthread_self(), "fake-module");
    std::vector<char> buf(65536);
    while (!m_stop) {
        int fd;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            fd = m_master;
        }
        bool reading;
        size_t rate;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            reading = m_reading;
            rate = m_readRate;
        }
        // Not reading: the port is not polled for input, so what the tool
        // writes stays in the pty until it is full.
        pollfd p[2] = {{reading ? fd : -1, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The time limit also paces the ticker, which would otherwise wait for input.
        int r = poll(p, 2, 200);
        if (r < 0 && errno != EINTR) break;
        if (m_stop) break;
        if (p[1].revents & POLLIN) {
            char drain[16];
            // Takes all wake-up bytes, as one left over would make the next poll return at once.
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (p[0].revents & POLLIN) {
            {
                // Reading may have stopped while this thread waited (the wake
                // and the bytes can come together): leave them in the pty.
                std::lock_guard<std::mutex> g(m_mutex);
                if (!m_reading) continue;
            }
            // A slow module takes a tenth of its rate every 100 ms.
            const size_t want = rate > 0 ? std::max<size_t>(1, std::min(buf.size(), rate / 10)) : buf.size();
            ssize_t n = read(fd, buf.data(), want);
            if (n > 0) {
                // These bytes have left the pty but are not yet answered. The counter lets
                // WaitIdle see that work is still going on.
                ++m_handling;
                OnBytes(buf.data(), static_cast<size_t>(n));
                --m_handling;
            }
            if (rate > 0) SleepMs(100);
        } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Cannot happen while the module holds its own slave; do not spin.
            SleepMs(20);
        }
        std::function<std::string(FakeModule&)> tick;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            // Copied so that the ticker runs without m_mutex, which InMode and the other calls it
            // makes need.
            tick = m_ticker;
        }
        if (tick) {
            const std::string own = tick(*this);
            if (!own.empty()) SendUnsolicited(own);
        }
    }
}

void FakeModule::SetTicker(std::function<std::string(FakeModule&)> tick) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_ticker = std::move(tick);
}

// Counts what the tool has written and the module has not read, which is useful with reading
// switched off. The state is looked at once even with a timeout of 0.
bool FakeModule::WaitUnread(size_t count, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd, unread = 0;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            fd = m_master;
        }
        if (fd >= 0 && ioctl(fd, FIONREAD, &unread) == 0 && static_cast<size_t>(unread) >= count) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        SleepMs(2);
    }
}

bool FakeModule::WaitIdle(int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // One quiet look is not enough: Serve may have taken bytes from the pty and not yet raised
    // m_handling. Three in a row, 5 ms apart, are asked for.
    int quietLooks = 0;
    while (quietLooks < 3) {
        int fd, unread = 0;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            fd = m_master;
        }
        // Without a pty, or when the query fails, nothing counts as unread, and m_handling alone
        // decides.
        if (fd >= 0 && ioctl(fd, FIONREAD, &unread) != 0) unread = 0;
        quietLooks = (m_handling.load() == 0 && unread == 0) ? quietLooks + 1 : 0;
        if (std::chrono::steady_clock::now() > end) return false;
        SleepMs(5);
    }
    return true;
}

// Returns how many bytes belonged to the transfer, 0 when none is running. The caller treats the
// rest as ordinary input: with 10 bytes awaited and 12 given, the last 2 are parsed as commands.
// `log` is false for bytes that OnBytes has logged already.
size_t FakeModule::TakeData(const char* data, size_t len, bool log) {
    DataHandler dataHandler;
    std::string dataBytes;
    size_t take = 0;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_dataLeft == 0) return 0;
        take = std::min(len, m_dataLeft);
        if (log) m_received.append(data, take);
        m_data.append(data, take);
        m_dataLeft -= take;
        if (m_dataLeft == 0) {
            // Taken out before it is called, so that the handler can begin another transfer
            // without its new handler being overwritten.
            dataHandler = std::move(m_dataHandler);
            m_dataHandler = nullptr;
            dataBytes.swap(m_data);
        }
    }
    m_logChanged.notify_all();
    if (dataHandler) Reply({dataHandler(*this, dataBytes)}, 0);
    return take;
}

void FakeModule::OnBytes(const char* data, size_t len) {
    // Data announced for a transfer: neither echoed nor parsed.
    const size_t took = TakeData(data, len, true);
    data += took;
    len -= took;
    if (len == 0) return;
    bool echo, sink;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_received.append(data, len);
        // Read once for the whole run of bytes, so a command that changes the echo takes effect
        // with the next read.
        echo = m_echo && !m_sink;
        sink = m_sink;
    }
    m_logChanged.notify_all();
    if (sink) return;

    // The echo goes out before the reply to what it echoes, in one write
    // per run of bytes.
    std::string echoed;
    auto flushEcho = [&] {
        if (echo && !echoed.empty()) WriteRaw(echoed.data(), echoed.size());
        echoed.clear();
    };
    for (size_t i = 0; i < len; ++i) {
        char c = data[i];
        TextHandler textHandler;
        std::string text;
        bool cancelled = false;
        bool echoEnd = true;
        {
            // Locked anew for each byte, because a line handled earlier in this loop may have
            // begun a text input.
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_textHandler) {
                // Ctrl-Z (0x1A) ends the text and Esc (0x1B) drops it. Other bytes, '\r' included,
                // belong to the text.
                if (c != 0x1A && c != 0x1B) {
                    m_text += c;
                    echoed += c;
                    continue;
                }
                textHandler = std::move(m_textHandler);
                m_textHandler = nullptr;
                text.swap(m_text);
                cancelled = c == 0x1B;
                echoEnd = m_echoInputEnd;
            }
        }
        if (textHandler) {
            if (echoEnd) echoed += c;
            flushEcho();
            std::string reply = textHandler(*this, text, cancelled);
            Reply({reply}, 0);
            continue;
        }
        echoed += c;
        if (c == '\r') {
            flushEcho();
            std::string line;
            // Emptied before the line is handled, so that the next line starts afresh.
            line.swap(m_lineBuf);
            OnLine(line);
            // The line began a data input: the rest of this read is data
            // (already logged and, with echo on, echoed).
            if (i + 1 < len) i += TakeData(data + i + 1, len - i - 1, false);
        } else if ((c == '\n' || c == '\0') && m_lineBuf.empty()) {
            continue;
        } else if (m_lineBuf.size() < kMaxLine) {
            m_lineBuf += c; // like a module's command buffer, the rest of an over-long line is dropped
        }
    }
    // Sends the echo of a line still being typed; its bytes wait in m_lineBuf for the next read.
    flushEcho();
}

// Gathers everything set for the line under one lock and acts on it afterwards. The order is:
// hang-up, the late answer of an earlier command, silence, restart, delay, lines ahead, then the
// answer itself.
void FakeModule::OnLine(const std::string& received) {
    // An empty line is neither logged nor answered.
    if (received.empty()) return;
    Rule rule;
    bool found = false;
    bool silent, hangUp, never = false, restart = false;
    int restartPauseMs = 0;
    std::string lateOut;
    Slow slow;
    std::string line = received;
    std::string ahead;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Logs the line as it came, with any residue in front of "AT".
        m_commands.push_back(received);
        if (m_skipToAt) {
            // What stands before the first "AT" is residue, not the command.
            const std::string upper = Upper(received);
            if (const size_t at = upper.find("AT"); at != std::string::npos) line = received.substr(at);
        }
        const std::string key = Upper(line);
        silent = m_silent;
        hangUp = !m_hangUpOn.empty() && key == m_hangUpOn;
        if (const Rule* r = FindRule(key)) {
            // A copy, because the handler may change the rules while it runs.
            rule = *r;
            found = true;
        }
        if (auto it = m_slow.find(key); it != m_slow.end()) slow = it->second;
        never = std::find(m_neverAnswered.begin(), m_neverAnswered.end(), key) != m_neverAnswered.end();
        restart = !m_restartOn.empty() && key == m_restartOn;
        restartPauseMs = m_restartPauseMs;
        // The answer of a command taken earlier goes first; a late command
        // keeps its own for the next line.
        lateOut.swap(m_lateOut);
        if (auto it = m_late.find(key); it != m_late.end()) {
            // Held back until another line comes in, so the command itself stays unanswered for
            // now.
            m_lateOut = it->second;
            never = true;
        }
        if (auto it = m_ahead.find(key); it != m_ahead.end()) ahead = it->second;
    }
    m_logChanged.notify_all();
    if (hangUp) {
        CloseMaster(); // from the serving thread: it ends after this line
        return;
    }
    // Goes out even when the new command is to get no answer itself.
    if (!lateOut.empty()) Reply({InMode(lateOut)}, 0);
    if (silent || never) return;
    if (restart) {
        // The OK still follows the old mode; the start-up lines come after the stored profile is
        // back, as after a real power-up.
        Reply({Ok()}, 0);
        SleepMs(restartPauseMs);
        RestoreStoredProfile();
        Reply({kStartUpLines}, 0);
        return;
    }
    if (slow.ms > 0) {
        // Waits in slices, so that Stop ends a long wait at once.
        auto waitFor = [this](int ms) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (!m_stop.load() && std::chrono::steady_clock::now() < end)
                SleepMs(10);
        };
        // An unsolicited line goes out halfway through. For 301 ms the waits are 150 and 151, so
        // no millisecond is lost to the division.
        waitFor(slow.urc.empty() ? slow.ms : slow.ms / 2);
        if (!slow.urc.empty()) {
            SendUnsolicited(slow.urc);
            waitFor(slow.ms - slow.ms / 2);
        }
        if (m_stop.load()) return;
    }
    if (!ahead.empty()) SendUnsolicited(ahead);
    if (!found) {
        Reply({Error()}, 0);
        return;
    }
    if (rule.handler) {
        // The handler gets the line in its original case, and its text is sent as returned, so it
        // has to follow the numeric mode itself.
        Reply({rule.handler(*this, line)}, 0);
        return;
    }
    std::vector<std::string> parts = rule.parts;
    // Joined before the conversion, because the final code may be spread over two parts and InMode
    // looks for it at the end. The pauses between parts fall away in numeric mode.
    if (Numeric() && !parts.empty()) {
        std::string whole;
        for (const std::string& p : parts)
            whole += p;
        parts = {InMode(whole)};
    }
    Reply(parts, rule.pauseMs);
}

// Sends the parts with the delays and cuts that are set. The settings are copied at the start, so
// a change made during a slow reply counts from the next one.
void FakeModule::Reply(const std::vector<std::string>& parts, int pauseMs) {
    size_t chunk;
    int chunkPause, nuls, delay;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        chunk = m_splitChunk;
        chunkPause = m_splitPauseMs;
        nuls = m_leadingNuls;
        delay = m_replyDelayMs;
    }
    SleepMs(delay);
    // Sent once per reply, ahead of its first part, even when the reply is empty.
    if (nuls > 0) WriteRaw(std::string(static_cast<size_t>(nuls), '\0').data(), static_cast<size_t>(nuls));
    bool firstPart = true;
    for (const std::string& part : parts) {
        // An empty part is skipped together with its pause.
        if (part.empty()) continue;
        if (!firstPart) SleepMs(pauseMs);
        firstPart = false;
        if (chunk == 0) {
            WriteRaw(part.data(), part.size());
            continue;
        }
        // With a chunk of 4, a part of 10 bytes goes out as 4, 4 and 2, with the pause before the
        // second and third.
        for (size_t at = 0; at < part.size(); at += chunk) {
            if (at > 0) SleepMs(chunkPause);
            WriteRaw(part.data() + at, std::min(chunk, part.size() - at));
        }
    }
}
