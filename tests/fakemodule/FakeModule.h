// FakeModule: a scripted AT module on a pseudo-terminal.
//
// The real serial back-end opens PtyPath() exactly as it would open a USB
// modem port, so every layer above runs end to end. The module answers each
// command line (the bytes up to a CR) from a table of rules:
//
//   1. an exact rule for the whole line (compared without regard to case),
//   2. else the prefix rule with the longest matching prefix,
//   3. else "ERROR".
//
// A rule's answer is either fixed bytes (written in the given parts, with a
// pause between parts) or a handler that computes the bytes and may change
// the module's state. Built-in rules: "AT" answers OK; "ATE0"/"ATE"/"ATE1"
// switch the echo; "ATV0"/"ATV1" switch numeric result codes; "ATZ"
// restores the stored profile (SetStoredProfile: echo on and verbose codes
// unless set otherwise), "AT&F" the factory's (SetFactoryProfile: the same
// unless set otherwise; the stored profile stays). Replies are written in verbose
// form ("\r\nOK\r\n"); with numeric codes a final "\r\nOK\r\n" becomes "0\r",
// "\r\nERROR\r\n" becomes "4\r", and so do the words of a call ("CONNECT" 1,
// "NO CARRIER" 3, "NO DIALTONE" 6, "BUSY" 7, "NO ANSWER" 8), and the
// information text loses its leading CR LF.
//
// Knobs: echo of every received byte (on at start, like a real module),
// a stored profile for ATZ and restarts, a restart command with its
// start-up lines, commands never answered or answered late, residue before
// "AT" passed over,
// replies split into chunks with a pause (one byte per chunk paces a slow
// module), NUL bytes before replies, a delay before replies, silence,
// unsolicited lines on request, a vendor's own lines ahead of a command's
// answer, text input after a prompt (an SMS body up to
// Ctrl-Z), a counted data input after a prompt (a file announced with its
// size), reading that slows down or stops, a hang-up on a given command, unplugging and plugging in again
// (CloseMaster, Restart, with a fixed link path), and named profiles that
// load a table at once (Profiles.cpp; add yours there). Everything received
// is logged.
//
// Thread-safe: tests call it from their own thread while it serves on its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeModule {
public:
    // Computes the reply to `line` (the command without its CR). May call
    // the module's setters (they take effect for the next reply).
    using Handler = std::function<std::string(FakeModule& fm, const std::string& line)>;
    // Receives the text typed after a prompt (without the Ctrl-Z) and returns
    // the reply; `cancelled` is true when it ended with ESC.
    using TextHandler = std::function<std::string(FakeModule& fm, const std::string& text, bool cancelled)>;
    // Receives exactly the bytes announced for a data transfer and returns
    // the reply.
    using DataHandler = std::function<std::string(FakeModule& fm, const std::string& data)>;

    FakeModule();
    ~FakeModule();
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;

    // Creates the pseudo-terminal (raw mode) and starts serving. Returns false
    // when no pty could be made.
    bool Start();
    // Stops serving and closes the pty. Called by the destructor.
    void Stop();
    // The slave path ("/dev/pts/N") to open as the port; empty before Start.
    std::string PtyPath() const;
    // The master descriptor (for floods and benchmarks), -1 when closed.
    int MasterFd() const;
    // Closes the master side under whoever has the port open: the port hangs
    // up as if the module was unplugged. Serving stops; rules, knobs and the
    // log stay.
    void CloseMaster();
    // The module is plugged in again after CloseMaster: a new pseudo-terminal
    // (a new PtyPath; the link follows when one is set). False when no pty
    // could be made.
    bool Restart();
    // A fixed name for the port, as a udev rule gives a real one: Start and
    // Restart make `path` a symbolic link to the current pseudo-terminal, so
    // the tool can open "the same port" again after a hang-up. Call before
    // Start; the link is removed with the module.
    void SetLinkPath(const std::string& path);
    // The path to open as the port: the link when one is set, else PtyPath().
    std::string PortPath() const;
    // Serves without a pty, for a module behind another link (the SPI
    // bridge): what it sends goes to `out` (called from the thread that fed
    // the command, or from a handler's), and what it receives comes through
    // Feed. Call instead of Start.
    void AttachOutput(std::function<void(const char* data, size_t len)> out);
    // Bytes received over that link, handled as bytes read from the pty are.
    void Feed(const char* data, size_t len);

    // --- the table ---------------------------------------------------------
    // The whole line `command` gets `reply` (exact bytes, verbose form).
    void SetReply(const std::string& command, const std::string& reply);
    // As SetReply, written in parts with `pauseMs` between them.
    void SetReplyParts(const std::string& command, const std::vector<std::string>& parts, int pauseMs);
    // Every line that begins with `prefix` (case ignored) gets `reply`.
    void SetPrefixReply(const std::string& prefix, const std::string& reply);
    // Exact (prefix = false) or prefix rule computed by a handler.
    void SetHandler(const std::string& command, Handler handler, bool prefix = false);
    // Removes the rule(s) for `command`, exact and prefix.
    void RemoveReply(const std::string& command);
    // Drops every rule, the built-in ones too.
    void ClearRules();
    // Restores the built-in rules only.
    void ResetRules();

    // Loads a named table (see Profiles.cpp). False when the name is unknown.
    bool UseProfile(const std::string& name);
    // Adds or replaces a profile for this process.
    static void RegisterProfile(const std::string& name, std::function<void(FakeModule&)> apply);
    static std::vector<std::string> ProfileNames();

    // --- knobs ---------------------------------------------------------------
    void SetEcho(bool on);
    bool Echo() const;
    // Whether the echo of a text input includes the Ctrl-Z or ESC that ends
    // it (on at start; some modules leave it out).
    void SetEchoInputEnd(bool on);
    void SetNumeric(bool on);
    bool Numeric() const;
    // Writes every reply in chunks of `chunk` bytes with `pauseMs` between
    // them (chunk 0: in one write).
    void SetSplit(size_t chunk, int pauseMs);
    // Sends `count` NUL bytes before every reply.
    void SetLeadingNuls(int count);
    // Waits `ms` before every reply.
    void SetReplyDelay(int ms);
    // A slow command: the line `command` (case ignored) is answered only
    // `ms` after it came (an operator scan takes its time), and with `urc`
    // not empty that text goes out halfway through the wait, as an
    // unsolicited line arrives while a command is under way. Meanwhile the
    // module answers nothing else (what comes waits in the port). A `ms` of
    // 0 removes the rule.
    void SetSlowReply(const std::string& command, int ms, const std::string& urc = "");
    // Lines of the module's own (a vendor's "\r\nPB DONE\r\n", "^XBOOT")
    // that go out when the line `command` (case ignored) arrives: after its
    // echo and before its answer, as from a module that finishes starting
    // while it answers. "" removes them.
    void SetLinesAhead(const std::string& command, const std::string& lines);
    // Silent: logs and echoes, but answers nothing.
    void SetSilent(bool on);
    // A command the module takes and never answers: the line `command`
    // (case ignored) is logged and echoed, and no reply ever comes. Each
    // call adds one; "" forgets them all.
    void SetNeverAnswered(const std::string& command);
    // A command answered late: the line `command` (case ignored) gets no
    // reply at once; `reply` (verbose form) goes out when the next command
    // line comes, just before that line's own reply, as from a module that
    // finishes the first command before it takes the next. An empty `reply`
    // removes the rule.
    void SetLateReply(const std::string& command, const std::string& reply);
    // What is left on the line before a command: off (at start), the whole
    // line up to its CR is the command; on, the bytes before the line's first
    // "AT" (either case) are passed over, as by a V.250 interpreter that
    // looks for the "AT" prefix, so "spandspAT" is taken as "AT". The log
    // (Commands) keeps the line as received.
    void SetSkipToAt(bool on);
    // The stored profile that "ATZ" and a restart come back to: the echo and
    // the form of the result codes (echo on and verbose at start, as from
    // the factory).
    void SetStoredProfile(bool echo, bool numeric);
    // Comes back to the stored profile now, as "ATZ" does.
    void RestoreStoredProfile();
    // The factory's profile that "AT&F" comes back to (echo on and verbose
    // at start); "AT&F" leaves the stored profile as it is.
    void SetFactoryProfile(bool echo, bool numeric);
    // Comes back to the factory's profile now, as "AT&F" does.
    void RestoreFactoryProfile();
    // The lines a module sends when it has started again (verbose framing).
    static constexpr const char* kStartUpLines = "\r\nRDY\r\n\r\n+CPIN: READY\r\n\r\nSMS Ready\r\n";
    // A restart: the line `command` (case ignored; "AT+CFUN=1,1") is
    // answered OK, then the module starts again: it comes back to its stored
    // profile and, `pauseMs` after the OK, sends kStartUpLines, all before it
    // takes the next command. "" (at start): no command restarts it.
    void SetRestartOn(const std::string& command, int pauseMs = 100);
    // When the command line `command` (case ignored) arrives, the module
    // logs it and hangs up (CloseMaster) instead of answering; "" never.
    void SetHangUpOn(const std::string& command);
    // From now on the received bytes up to Ctrl-Z (submit) or ESC (cancel)
    // go to `handler` instead of the command parser. Meant to be called from
    // a handler that has just written a prompt such as "\r\n> ".
    void BeginTextInput(TextHandler handler);
    // From now on the next `count` received bytes are data for `handler`
    // (not echoed, not parsed as commands); its reply is written once the
    // last one has come. Meant to be called from a handler that has just
    // written a prompt such as "\r\n>>> ". A count of 0 calls it at once.
    void BeginDataInput(size_t count, DataHandler handler);
    // Bytes still awaited by the data input (0 when none runs).
    size_t DataPending() const;
    // Reading: off, the module stops taking bytes from the port (the tool's
    // writes back up as behind a module that stops reading); a rate above
    // 0 takes at most that many bytes per second (a slow module).
    void SetReading(bool on);
    void SetReadRate(size_t bytesPerSecond);
    // The character set the module is set to, in which it reads and writes
    // the text of names and messages ("IRA" at start, as 27.007 has it;
    // the cellular profiles answer "AT+CSCS?" and "AT+CSCS=?" from it and
    // change it with "AT+CSCS="), and the sets it takes.
    void SetCharset(const std::string& name);
    std::string Charset() const;
    void SetCharsets(const std::vector<std::string>& taken);
    std::vector<std::string> Charsets() const;
    // Files stored by "AT#M2MWRITE" (the "module-files" profile), by name.
    void StoreFile(const std::string& name, const std::string& bytes);
    std::string StoredFile(const std::string& name) const;
    bool HasFile(const std::string& name) const;
    // The final result code in the current mode: "\r\nOK\r\n" or "0\r".
    std::string Ok() const;
    std::string Error() const;
    // Rewrites a verbose reply for the current mode (see the header comment).
    std::string InMode(const std::string& verboseReply) const;

    // --- traffic -------------------------------------------------------------
    // Writes bytes now, as an unsolicited result code would arrive.
    bool SendUnsolicited(const std::string& bytes);
    // The same in two writes: the first `cut` bytes, then `between()` runs
    // (a test waits there until the tool has read them, so the code arrives
    // split across two reads whatever the timing), then the rest.
    bool SendUnsolicitedSplit(const std::string& bytes, size_t cut, const std::function<void()>& between);
    // Writes all bytes, waiting while the pty is full; false when closed,
    // when `giveUp` is set while it waits (a flood whose reader went away),
    // or when the pty took no byte for kWriteStallMs (nobody reads the port:
    // a writer never waits for ever).
    bool WriteRaw(const void* data, size_t len, const std::atomic<bool>* giveUp = nullptr);
    static constexpr int kWriteStallMs = 30000;
    // Everything received so far (every byte, in order).
    std::string Received() const;
    // The command lines received so far, in order (without CR, leading
    // LF/NUL removed), and how many there are.
    std::vector<std::string> Commands() const;
    size_t CommandCount() const;
    // Forgets the received bytes and lines.
    void ClearLog();
    // Waits until `line` was received (exact, case ignored), at most
    // `timeoutMs`. True when it was.
    bool WaitForCommand(const std::string& line, int timeoutMs) const;
    // Waits until at least `count` bytes were received in all. True when so.
    bool WaitForReceived(size_t count, int timeoutMs) const;
    // Waits until at least `count` bytes the tool wrote wait in the port,
    // not yet read by the module (a handler that holds its answer sees the
    // tool's next lines queue up), at most `timeoutMs`. True when so.
    bool WaitUnread(size_t count, int timeoutMs) const;
    // Waits until the module has read every byte sent to it and answered
    // (a delayed reply included), at most `timeoutMs`. True when it has.
    bool WaitIdle(int timeoutMs) const;
    // Logs received bytes without echoing or parsing them (for bulk data).
    void SetSink(bool on);
    // Asked on the serving thread every 200 ms or so (and after what it
    // read): what it returns goes out at once, as the module's own lines.
    // A module that does something in its own time (a call the other side
    // ends) uses it. One ticker; an empty function removes it.
    void SetTicker(std::function<std::string(FakeModule& fm)> tick);

private:
    struct Rule {
        std::string key; // upper case
        bool prefix = false;
        std::vector<std::string> parts;
        int pauseMs = 0;
        Handler handler;
    };

    void Serve();
    void OnBytes(const char* data, size_t len);
    // Feeds a running data input; returns the bytes it took.
    size_t TakeData(const char* data, size_t len, bool log);
    void OnLine(const std::string& line);
    void Reply(const std::vector<std::string>& parts, int pauseMs);
    bool WriteLocked(const char* data, size_t len, const std::atomic<bool>* giveUp = nullptr);
    void InstallBuiltins();
    void AddRule(Rule rule);
    const Rule* FindRule(const std::string& upper) const;
    void CloseFds();

    mutable std::mutex m_mutex; // state, rules, log
    mutable std::condition_variable m_logChanged;
    std::mutex m_writeMutex; // one writer on the master at a time
    std::vector<Rule> m_rules;
    std::string m_path;
    std::string m_linkPath;
    std::function<void(const char*, size_t)> m_output; // set: no pty, replies go here
    int m_master = -1;
    int m_slaveHold = -1; // keeps the pty alive between clients
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_handling{0}; // bytes being answered by the serving thread

    bool m_echo = true;
    bool m_echoInputEnd = true;
    bool m_numeric = false;
    bool m_silent = false;
    std::vector<std::string> m_neverAnswered;      // upper case
    std::map<std::string, std::string> m_late;     // by upper-case command line
    std::string m_lateOut;                         // a late reply that waits for the next command
    bool m_skipToAt = false;
    bool m_storedEcho = true;
    bool m_storedNumeric = false;
    bool m_factoryEcho = true;
    bool m_factoryNumeric = false;
    std::string m_restartOn; // upper case
    int m_restartPauseMs = 100;
    std::string m_hangUpOn; // upper case
    bool m_sink = false;
    size_t m_splitChunk = 0;
    int m_splitPauseMs = 0;
    int m_leadingNuls = 0;
    int m_replyDelayMs = 0;
    struct Slow {
        int ms = 0;
        std::string urc;
    };
    std::map<std::string, Slow> m_slow; // by upper-case command line
    std::map<std::string, std::string> m_ahead; // SetLinesAhead, by upper-case command line
    TextHandler m_textHandler;
    std::string m_text;
    std::function<std::string(FakeModule&)> m_ticker;
    DataHandler m_dataHandler;
    size_t m_dataLeft = 0;
    std::string m_data;
    bool m_reading = true;
    size_t m_readRate = 0;
    std::map<std::string, std::string> m_files;
    std::string m_charset = "IRA";
    std::vector<std::string> m_charsets{"GSM", "IRA", "8859-1", "UCS2"};

    std::string m_lineBuf;
    std::string m_received;
    std::vector<std::string> m_commands;
};
