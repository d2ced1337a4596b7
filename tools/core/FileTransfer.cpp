/*
 * Sends a regular file as raw bytes through a Port and builds the texts that tell the user how it
 * ended. Send runs one Transfer on the calling thread: Run waits for room in the transmit ring,
 * reads a chunk, queues it, looks for a stop and reports, then waits until the ring is empty.
 * Flags is the state shared with other threads: the transfer publishes its counts there and
 * HandedNow turns them into the bytes gone so far. Nothing here resets Flags, so each transfer
 * needs a fresh one.
 */
#include "tools/core/FileTransfer.h"

#include "Pellam/Channel.h"
#include "platform/ExchangeLock.h"
#include "platform/StrUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace transfer {

namespace {

class ChannelAsPort : public Port {
public:
    explicit ChannelAsPort(CChannel& c) : m_c(c) {}
    int Write(const char* data, int len) override { return m_c.Write(data, len); }
    int TxFree() override { return m_c.TxFree(); }
    int FlushTx() override {
        int dropped = 0;
        m_c.FlushTx(&dropped);
        return dropped;
    }
    bool Lost() override { return m_c.IsLost(); }

private:
    CChannel& m_c;
};

class Transfer {
public:
    Transfer(Port& port, const Options& o, const Hooks& h, Flags& f) : m_port(port), m_o(o), m_h(h), m_f(f) {}

    int Run(const std::string& path);

private:
    // 0 when the transfer may go on, else the end code that stops it.
    int Watch();
    // Waits while the ring is too full; `until` free bytes end the wait.
    int WaitForFree(int until);
    // Writes one chunk; 0 or an end code.
    int Queue(const char* data, int n);
    // Brings Flags::handed up to date: what was queued, less what the ring
    // still holds (nothing when the port can no longer say, or once the ring
    // was emptied without sending).
    void NoteHanded() { m_f.handed = HandedNow(m_f, m_port.TxFree(), m_o.capacity); }
    // Drops what the ring holds (counted first).
    void DropQueued();
    void Report(bool last);
    std::int64_t Now() const;
    void Sleep(int ms) const;

    Port& m_port;
    // Options, hooks and flags are held by reference and must outlive Run; Send keeps the Transfer
    // on its own stack for that.
    const Options& m_o;
    const Hooks& m_h;
    Flags& m_f;
    // m_queued is the sending thread's own count, copied to Flags::queued after a write.
    // m_nextReport is the byte count from which the next progress call is due, and m_step is the
    // distance between two of them.
    std::uint64_t m_total = 0, m_queued = 0, m_nextReport = 0, m_step = 1;
};

std::int64_t Transfer::Now() const {
    if (m_h.nowMs) return m_h.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Transfer::Sleep(int ms) const {
    if (m_h.sleep)
        m_h.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// When several conditions hold at once, cancel wins over abort and abort over a lost port. The
// code matters to Run, which drops the queue for the first two.
int Transfer::Watch() {
    if (!m_f.run.load() || (m_h.cancelled && m_h.cancelled())) return kCancelled;
    if (m_f.abort.load()) return kAborted;
    if (m_port.Lost()) return kPortClosed;
    return 0;
}

void Transfer::DropQueued() {
    // What left the ring, then what the ring and the driver dropped: the
    // rest is what went out.
    NoteHanded();
    const int dropped = m_port.FlushTx();
    // With 1000 bytes queued and 300 dropped, handed becomes 700. The count can include bytes that
    // had left the ring for the driver, so handed may go down here. The min keeps the unsigned
    // subtraction from wrapping.
    if (dropped >= 0)
        m_f.handed = m_queued - std::min<std::uint64_t>(static_cast<std::uint64_t>(dropped), m_queued);
    else
        m_f.atMost = true;
    // From here on HandedNow returns handed as it stands. The flushed ring looks empty, and its
    // free space would otherwise make the dropped bytes count as sent.
    m_f.dropped = true;
}

void Transfer::Report(bool last) {
    if (last)
        m_f.handed = m_queued;
    else
        NoteHanded();
    if (!m_h.progress) return;
    const std::uint64_t sent = m_f.handed.load();
    if (!last && sent < m_nextReport) return;
    m_h.progress(sent, m_total);
    // Moves the mark past what was reported, so a jump over several steps gives one call. This
    // ends only because m_step is above zero.
    while (m_nextReport <= sent)
        m_nextReport += m_step;
}

int Transfer::WaitForFree(int until) {
    // Starting below any usable value makes the first look count as movement, which starts the
    // stall clock.
    int lastFree = -1;
    std::int64_t lastMove = 0;
    for (;;) {
        if (const int stop = Watch()) return stop;
        const int free = m_port.TxFree();
        if (free < 0) return kPortClosed;
        if (free > lastFree) lastMove = Now(); // bytes left the ring (or the wait began)
        lastFree = free;
        // Tested before the time limit, so a ring that has reached the level never counts as
        // stalled.
        if (free >= until) return 0;
        if (Now() - lastMove >= m_o.stallMs) return kStalled;
        Report(false);
        Sleep(m_o.pollMs);
    }
}

int Transfer::Queue(const char* data, int n) {
    CSingleLock hold(m_h.lock, true);
    const int w = m_port.Write(data, n);
    if (w != n) {
        // The part the channel took counts: it may have left already.
        if (w > 0) m_f.queued = m_queued += static_cast<std::uint64_t>(w);
        // Dropped here because Run does not flush for either code returned below.
        DropQueued();
        return w < 0 || m_port.Lost() ? kPortClosed : kShortWrite;
    }
    m_queued += static_cast<std::uint64_t>(n);
    m_f.queued = m_queued;
    return 0;
}

int Transfer::Run(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO. The type is then checked on the
    // descriptor, so the file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return kFileError;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kFileError;
    }
    // The size serves progress only; the loop below reads to the end of the file, whatever size
    // was seen here.
    m_total = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t chunks = m_total / std::uint64_t(m_o.chunk) + 1;
    // For 1000000 bytes in chunks of 256 there are 3907 chunks, so a step is (3907 / 20 + 1) * 256
    // = 50176 bytes, about twenty reports. The added 1 keeps the step above zero for a small file.
    m_step = (chunks / std::uint64_t(m_o.reports > 0 ? m_o.reports : 1) + 1) * std::uint64_t(m_o.chunk);
    Report(false);
    std::vector<char> buf(static_cast<std::size_t>(m_o.chunk));
    int code = kDone;
    for (;;) {
        // Two levels let the ring drain well before writing resumes. A negative TxFree also passes
        // this test, and WaitForFree then turns it into kPortClosed.
        if (m_port.TxFree() <= m_o.pauseFree && (code = WaitForFree(m_o.resumeFree)) != 0) break;
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            code = kFileError;
            break;
        }
        if (n == 0) break;
        if ((code = Queue(buf.data(), static_cast<int>(n))) != 0) break;
        // Needed because a file that never fills the ring would otherwise not notice Cancel until
        // it was all queued.
        if ((code = Watch()) != 0) break;
        Report(false);
    }
    ::close(fd);
    // Waits for an empty ring, so capacity must be what TxFree gives then; a larger value would
    // end in kStalled.
    if (code == kDone) code = WaitForFree(m_o.capacity);
    if (code == kCancelled || code == kAborted || code == kStalled) DropQueued();
    if (code == kDone) Report(true);
    return code;
}

} // namespace

std::uint64_t HandedNow(const Flags& flags, int txFree, int capacity) {
    const std::uint64_t handed = flags.handed.load();
    if (flags.dropped.load() || txFree < 0) return handed;
    // With a capacity of 1048575 and 1048319 free, 256 bytes are held; of 1024 queued, 768 have
    // gone.
    const std::uint64_t held = txFree < capacity ? std::uint64_t(capacity - txFree) : 0;
    const std::uint64_t queued = flags.queued.load();
    const std::uint64_t now = held < queued ? queued - held : 0;
    // Taking the greater value keeps the count from falling back while a chunk is on the ring but
    // not yet in queued.
    return now > handed ? now : handed;
}

std::unique_ptr<Port> ChannelPort(CChannel& channel) {
    return std::make_unique<ChannelAsPort>(channel);
}

std::int64_t FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

int Send(Port& port, const std::string& path, const Options& options, const Hooks& hooks, Flags& flags) {
    Transfer t(port, options, hooks, flags);
    const int code = t.Run(path);
    // Set after Run on success and failure alike, so a thread that sees it can take handed as
    // final.
    flags.ended = true;
    return code;
}

std::string EndText(int code, const std::string& what, const std::string& fileText, const std::string& port) {
    const std::string head = str::Format("%s: %s", what.c_str(), fileText.c_str());
    const std::string module = port.empty() ? "the module" : "the module on " + port;
    switch (code) {
    case kDone:
        return "";
    case kCancelled:
        return head + " cancelled: the file was not sent whole to " + module +
               ".\r\nSend it again when needed.";
    case kFileError:
        return head + " not sent whole: the file could not be read.\r\nCheck the file, then send it again.";
    case kPortClosed:
        return head + " not sent whole: the port" + (port.empty() ? "" : " " + port) +
               " was closed or lost.\r\nReconnect, then send the file again.";
    case kStalled:
        return head + " not sent whole: " + module +
               " stopped taking data; what was not sent has been dropped.\r\nCheck the module (its flow "
               "control lines, whether it is busy), then send the file again.";
    // Takes kShortWrite and kAborted, which have no text of their own.
    default:
        return head + " not sent whole to " + module + ".\r\nSend it again.";
    }
}

std::string DoneLine(const std::string& what, const std::string& fileText, std::uint64_t sent) {
    return str::Format("%s: %s, %llu bytes sent\r\n", what.c_str(), fileText.c_str(),
                       static_cast<unsigned long long>(sent));
}

std::string DataModeHint(std::uint64_t announced, std::uint64_t sent) {
    return str::Format("The module was told to expect %llu bytes and got about %llu: it may still be "
                       "waiting for file data, and takes whatever is typed next as part of the file.\r\n"
                       "To leave that, send the missing bytes (any bytes) or reset the module, then "
                       "check the file on the module before using it.",
                       static_cast<unsigned long long>(announced), static_cast<unsigned long long>(sent));
}

std::string LineEndedText(const std::string& what, const std::string& fileText) {
    return str::Format("%s: %s cancelled; a line end (CR) was sent to close the module's command line, "
                       "so that the next command starts on a line of its own\r\n",
                       what.c_str(), fileText.c_str());
}

} // namespace transfer
