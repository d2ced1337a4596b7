// The file transfer: streams a whole file to the module as raw bytes
// through the connection's channel. It runs on the calling thread: in the
// program that is the exchange worker, as one operation (CTransferOperation
// in tools/ModuleFiles.cpp), which holds the exchange lock from the first
// chunk to the last. The transfer reads nothing: whatever the module sends
// meanwhile is shown and logged by the port's one reader, as it comes.
//
// The file goes in chunks of 256 bytes. Each chunk is queued on the channel
// (holding `Hooks::lock` when one is given). The pace is the port's: writing
// pauses while the transmit ring has 0x40000 bytes or fewer free and goes on
// once 0x90000 are free again. That wait watches Cancel, the abort flag and
// the port, and ends when no byte has left the ring for `stallMs` (a module
// that stopped reading). The transfer ends only once the last byte has left the ring, so
// "done" means sent, and whatever follows (a launch command) is not queued
// behind the file.
//
// Cancel and abort drop what is still queued (nothing more reaches the
// module). Progress counts the bytes that have left the ring, about twenty
// times per file; Flags::handed counts them at every step, for whoever must
// say at any moment how much of the file went. The run flag and the abort
// flag are atomics: Cancel may come from any thread, at any time.
//
// Qt-free; the port, the clock and the sleep are seams for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CChannel;
class CCriticalSection;

namespace transfer {

// How a transfer ended.
enum EndCode {
    kDone = 0,       // the whole file was sent
    kFileError = 1,  // the file cannot be read (or is no regular file)
    kShortWrite = 2, // the channel queued fewer bytes than the chunk held
    kAborted = 3,    // the abort flag was raised
    kCancelled = 4,  // Cancel
    kPortClosed = 5, // the channel closed or the port was lost
    kStalled = 6,    // no byte left the transmit ring for the time limit
};

// What the transfer needs of the channel.
class Port {
public:
    virtual ~Port() = default;
    virtual int Write(const char* data, int len) = 0; // count queued; < 0 refused
    virtual int TxFree() = 0;                         // free ring bytes; < 0 not usable
    // Drops what is queued and not sent: the bytes dropped (the ring's and
    // what the port's driver held), or -1 when the port cannot say how many
    // of them its driver dropped.
    virtual int FlushTx() = 0;
    virtual bool Lost() = 0;
};
// The channel as a Port. The channel must outlive the transfer.
std::unique_ptr<Port> ChannelPort(CChannel& channel);

struct Options {
    int chunk = 256;
    int pauseFree = 0x40000;  // writing waits while this many bytes or fewer are free
    int resumeFree = 0x90000; // and goes on once this many are
    int capacity = 0xFFFFF;   // free bytes of an empty transmit ring
    int pollMs = 10;          // how often a wait looks again
    int stallMs = 30000;      // no byte left the ring for this long: kStalled
    int reports = 20;         // progress reports per file (about)
};

struct Hooks {
    CCriticalSection* lock = nullptr; // held around each chunk (null: the caller holds the lock)
    std::function<bool()> cancelled;  // true: stop as Cancel does (a Disconnect); any thread's flag
    std::function<void(std::uint64_t sent, std::uint64_t total)> progress; // the sending thread
    std::function<void(int ms)> sleep;                                     // default: sleep_for
    std::function<std::int64_t()> nowMs;                                   // default: steady clock
};

struct Flags {
    std::atomic<bool> run{true};    // Cancel clears it
    std::atomic<bool> abort{false}; // raised by the owner to end the transfer as failed
    // The bytes of the file handed to the port so far (they have left the
    // transmit ring), brought up to date after every chunk and every look
    // while writing waits; what a cancel dropped never counts. Any thread
    // may read it (HandedNow adds what left the ring since).
    std::atomic<std::uint64_t> handed{0};
    std::atomic<std::uint64_t> queued{0}; // the bytes put on the ring (counted once they are there)
    // What the ring and the port's driver held was dropped, not sent:
    // `handed` is what left the driver (or, with `atMost`, what left the
    // ring: the driver could not say how much of it it dropped).
    std::atomic<bool> dropped{false};
    std::atomic<bool> atMost{false};
    std::atomic<bool> ended{false};       // Send has returned: `handed` is final
};

// The bytes of the file handed to the port by now, from another thread: what
// was queued less what the ring holds (`txFree` of `capacity` free; < 0 when
// the port cannot say), never less than Flags::handed and never more than
// went (a chunk written but not yet counted as queued is left out).
std::uint64_t HandedNow(const Flags& flags, int txFree, int capacity);

// The number of bytes of `path` (a regular file), or -1.
std::int64_t FileSize(const std::string& path);

// Sends the file; returns the end code. Runs on the calling thread.
int Send(Port& port, const std::string& path, const Options& options, const Hooks& hooks, Flags& flags);

// The box text for an end code ("" for kDone): `what` is the operation
// ("Transfer Data", the application download), `fileText` "File name:<name>",
// `port` the port it went to ("" leaves it out); what happened to the file
// and what to do.
std::string EndText(int code, const std::string& what, const std::string& fileText, const std::string& port);
// The terminal line of a transfer that sent the whole file: "<what>: <fileText>,
// <n> bytes sent".
std::string DoneLine(const std::string& what, const std::string& fileText, std::uint64_t sent);
// What a cancelled application download adds: the module may still wait for
// the rest of the file, and how to leave that.
std::string DataModeHint(std::uint64_t announced, std::uint64_t sent);
// A raw transfer cancelled midway leaves the file's last bytes in the
// module's command line: this line end, sent after the cancel, closes that
// line, so that the next command is taken whole.
constexpr const char* kLineEnd = "\r";
constexpr long long kLineEndAnswerMs = 1000; // how long the module's answer to it is awaited
// The terminal line that says it was sent: "<what>: <fileText> cancelled; ...".
std::string LineEndedText(const std::string& what, const std::string& fileText);

} // namespace transfer
