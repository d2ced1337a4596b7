/*
 * Plays a USB bridge and the SPI module behind it, in memory. Bytes the host writes are gathered
 * into one command at a time; a complete 2048-byte transfer is exchanged with the module, and the
 * answer goes into a queue that reads drain. The module's AT side is fed on a thread of its own,
 * so its answer to a frame travels in a later one. The driver owns the chips and hands out handles
 * that only point to them, so it must outlive the handles. A chip calls its module with its own
 * mutex held; the module must not call back into the chip.
 */
#include "tests/fakebridge/FakeBridge.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// A frame is 4 header bytes and up to 2044 payload bytes.
constexpr int kFrame = 2048;
constexpr int kMaxPayload = 2044;
// Masks in the low pin byte: the ready line is an input of the bridge, the select line an output.
constexpr uint8_t kReadyPin = 0x10;
constexpr uint8_t kSelectPin = 0x20;

std::string Hex2(unsigned a, unsigned b) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x %02x", a & 0xFF, b & 0xFF);
    return buf;
}

} // namespace

// ------------------------------------------------------------- FakeSpiModule

FakeSpiModule::FakeSpiModule() {
    m_module.AttachOutput([this](const char* data, size_t len) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_out.append(data, len);
    });
    // Started after the output is attached, so the answer to the first bytes has somewhere to go.
    m_thread = std::thread(&FakeSpiModule::Serve, this);
}

FakeSpiModule::~FakeSpiModule() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Set under the mutex, so that Serve cannot miss it between testing its condition and
        // going to sleep.
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FakeSpiModule::Serve() {
    std::unique_lock<std::mutex> g(m_mutex);
    for (;;) {
        m_changed.wait(g, [this] { return m_stop || !m_in.empty(); });
        // Stopping comes before pending input: bytes still waiting are dropped.
        if (m_stop) return;
        std::string bytes;
        // Takes all that has gathered, so the payloads of several frames may be fed as one piece.
        bytes.swap(m_in);
        // The module's output callback locks this same mutex. Feeding with it held would deadlock
        // if the answer came on this thread, and would block exchanges meanwhile.
        g.unlock();
        m_module.Feed(bytes.data(), bytes.size());
        g.lock();
    }
}

void FakeSpiModule::Exchange(const uint8_t* host, uint8_t* reply) {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::memset(reply, 0, kFrame);
        if (!m_malformed.empty()) {
            // One malformed length is spent per frame, ahead of the module's own bytes, which stay
            // pending. Only 12 bits of the length go out: 300 is sent as 0x2C, 0x01.
            const int len = m_malformed.front();
            m_malformed.pop_front();
            reply[0] = static_cast<uint8_t>(len & 0xFF);
            reply[1] = static_cast<uint8_t>((len >> 8) & 0x0F);
            reply[3] = m_malformedStatus;
            std::memset(reply + 4, 'X', kFrame - 4);
        } else {
            // With 3000 bytes pending, 2044 go out now: byte 0 is 0xFC and byte 1 is 0x17, the
            // length's high bits 0x07 plus 0x10 for more to come. The next frame carries the other
            // 956, with the 0x10 bit clear.
            const size_t n = std::min(m_out.size(), static_cast<size_t>(kMaxPayload));
            reply[0] = static_cast<uint8_t>(n & 0xFF);
            reply[1] = static_cast<uint8_t>(((n >> 8) & 0x0F) | (m_out.size() > n ? 0x10 : 0x00));
            reply[3] = m_status;
            std::memcpy(reply + 4, m_out.data(), n);
            m_out.erase(0, n);
        }
        HostFrame f;
        // Twelve bits can announce up to 4095. The length is kept as announced, but the payload is
        // cut to 2044 so that the copy stays inside the frame.
        f.length = host[0] | ((host[1] & 0x0F) << 8);
        f.flags = host[3];
        f.payload.assign(reinterpret_cast<const char*>(host + 4),
                         static_cast<size_t>(std::min(f.length, kMaxPayload)));
        m_in += f.payload;
        m_receivedBytes += f.payload.size();
        ++m_frameCount;
        // Moved from last, because the payload is still needed for the input and the byte count.
        if (m_recording) m_frames.push_back(std::move(f));
    }
    // Serve and WaitForFrames sleep on the same condition variable, so all are woken; waking one
    // might pick the wrong one.
    m_changed.notify_all();
}

bool FakeSpiModule::Ready(bool selected) const {
    std::lock_guard<std::mutex> g(m_mutex);
    // A malformed length still to be sent counts as data, or a host that waits for the ready line
    // would not come to fetch it.
    return !m_holdReady && (selected || !m_out.empty() || !m_malformed.empty());
}

void FakeSpiModule::HoldReady(bool low) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_holdReady = low;
}

void FakeSpiModule::SetLineStatus(uint8_t status) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_status = status;
}

void FakeSpiModule::SendMalformedLengths(const std::vector<int>& lengths, uint8_t status) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_malformedStatus = status;
    m_malformed.insert(m_malformed.end(), lengths.begin(), lengths.end());
}

std::vector<FakeSpiModule::HostFrame> FakeSpiModule::Frames() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_frames;
}

bool FakeSpiModule::WaitForFrames(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_mutex);
    // Counts the kept frames, which do not grow while recording is off; FrameCount does.
    return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_frames.size() >= count; });
}

size_t FakeSpiModule::Pending() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_out.size();
}

uint64_t FakeSpiModule::ReceivedBytes() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_receivedBytes;
}

uint64_t FakeSpiModule::FrameCount() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_frameCount;
}

void FakeSpiModule::SetRecording(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_recording = on;
}

// ------------------------------------------------------------- FakeBridgeChip

FakeBridgeChip::FakeBridgeChip(std::string key) : m_key(std::move(key)) {}

void FakeBridgeChip::SetSilence(unsigned what) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_silence = what;
}

void FakeBridgeChip::FailCall(const std::string& call, int status, int times, int skip) {
    std::lock_guard<std::mutex> g(m_mutex);
    // Replaces an earlier setting for the same name, with whatever was left of its counts.
    m_failures[call] = {status, times, skip};
}

int FakeBridgeChip::FailuresToCome(const std::string& call) const {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_failures.find(call);
    // With skip 2 and times 3 this starts at 5 and drops by one with each such call, reaching 0
    // after the last failure.
    return it == m_failures.end() || it->second.times <= 0 ? 0 : it->second.skip + it->second.times;
}

void FakeBridgeChip::SetWriteLimit(uint32_t n) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_writeLimit = n;
}

void FakeBridgeChip::HoldTransfers(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_holdTransfers = on;
}

bool FakeBridgeChip::InTransfer() const {
    std::lock_guard<std::mutex> g(m_mutex);
    // Parse empties the command buffer when a command is complete, so a 0x35 at its front means a
    // transfer still short of bytes.
    return !m_cmd.empty() && m_cmd[0] == 0x35;
}

bool FakeBridgeChip::InDataTransfer() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return DataFrameBegun();
}

bool FakeBridgeChip::DataFrameBegun() const {
    // Command, two length bytes, then the frame: payload length low, high.
    return m_cmd.size() >= 5 && m_cmd[0] == 0x35 && (m_cmd[3] | ((m_cmd[4] & 0x0F) << 8)) > 0;
}

void FakeBridgeChip::SetStaleBytes(const std::string& bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_stale = bytes;
}

void FakeBridgeChip::Unplug() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_unplugged = true;
}

void FakeBridgeChip::SetOldChip(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_oldChip = on;
}

void FakeBridgeChip::SetRecording(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_recording = on;
    m_spi.SetRecording(on);
}

std::string FakeBridgeChip::Written() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_written;
}

std::vector<std::string> FakeBridgeChip::Calls() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_calls;
}

bool FakeBridgeChip::IsOpen() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_open;
}

int FakeBridgeChip::Opens() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_opens;
}

bool FakeBridgeChip::Selected() const {
    std::lock_guard<std::mutex> g(m_mutex);
    // The level counts only while the pin is set as an output.
    return (m_low & kSelectPin) && (m_lowDir & kSelectPin);
}

// Being unplugged overrides the knobs and spends none of them. Otherwise skips are used up before
// failures: skip 1 and times 2 give ok, fail, fail, then ok again.
int FakeBridgeChip::Fails(const std::string& call) {
    if (m_unplugged) return bridge::kDeviceNotFound;
    auto it = m_failures.find(call);
    if (it == m_failures.end() || it->second.times <= 0) return bridge::kOk;
    if (it->second.skip > 0) {
        --it->second.skip;
        return bridge::kOk;
    }
    --it->second.times;
    return it->second.status;
}

int FakeBridgeChip::Open() {
    std::lock_guard<std::mutex> g(m_mutex);
    // A failed open leaves the pins, queue and records of the last session as they were.
    if (int st = Fails("open")) return st;
    if (m_open) return bridge::kDeviceNotOpened; // claimed by the one who has it
    m_open = true;
    ++m_opens;
    // A new session starts outside MPSSE mode, with pins as inputs and no half-taken command. The
    // knobs are kept across opens.
    m_mpsse = m_loopback = false;
    m_low = m_lowDir = m_high = m_highDir = 0;
    m_cmd.clear();
    // The stale bytes are copied, so each later open finds them again, and answers the last
    // session left unread are gone.
    m_queue.assign(m_stale.begin(), m_stale.end());
    m_written.clear();
    m_calls = {"open"};
    return bridge::kOk;
}

int FakeBridgeChip::Reset() {
    std::lock_guard<std::mutex> g(m_mutex);
    // Recorded before the knob is asked, so a failing call shows up in the records too.
    m_calls.push_back("reset");
    if (int st = Fails("reset")) return st;
    return bridge::kOk;
}

int FakeBridgeChip::QueueStatus(uint32_t* count) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (int st = Fails("queue")) return st;
    if (count != nullptr) *count = static_cast<uint32_t>(m_queue.size());
    return bridge::kOk;
}

int FakeBridgeChip::Read(void* buf, uint32_t n, uint32_t* got) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (got != nullptr) *got = 0;
    if (int st = Fails("read")) return st;
    // Does not wait for more: an empty queue gives a count of 0 and still kOk.
    uint32_t take = std::min<uint32_t>(n, static_cast<uint32_t>(m_queue.size()));
    uint8_t* out = static_cast<uint8_t*>(buf);
    for (uint32_t i = 0; i < take; ++i) {
        out[i] = m_queue.front();
        m_queue.pop_front();
    }
    if (got != nullptr) *got = take;
    return bridge::kOk;
}

int FakeBridgeChip::Write(const void* buf, uint32_t n, uint32_t* written) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (written != nullptr) *written = 0;
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    // A write belongs to a transfer if it continues a half-taken 0x35 or, with no command pending,
    // begins with one.
    const bool frame =
        m_mpsse && n > 0 && ((!m_cmd.empty() && m_cmd[0] == 0x35) || (m_cmd.empty() && p[0] == 0x35));
    // This knob is asked first; when it fails the write, the counts of the "write" knob are left
    // alone.
    if (frame)
        if (int st = Fails("write-frame")) return st;
    if (int st = Fails("write")) return st;
    uint32_t take = m_writeLimit > 0 ? std::min(n, m_writeLimit) : n;
    // Judged by what came in before this write, so the write that begins a frame is still taken.
    // With a limit of 100, the first 100 bytes of a data frame go in and the next write takes 0,
    // still with kOk.
    if (m_holdTransfers && DataFrameBegun()) take = 0;
    if (m_recording) m_written.append(reinterpret_cast<const char*>(p), take);
    // Outside MPSSE mode the bytes are accepted and recorded, but not run as commands.
    if (m_mpsse)
        for (uint32_t i = 0; i < take; ++i)
            Parse(p[i]);
    if (written != nullptr) *written = take;
    return bridge::kOk;
}

int FakeBridgeChip::Setting(const std::string& call, const std::string& record) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.push_back(record);
    return Fails(call);
}

int FakeBridgeChip::SetBitMode(uint8_t mask, uint8_t mode) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.push_back("bitmode " + Hex2(mask, mode));
    // Each mode other than reset uses the second knob. A failure returns before the engine's mode,
    // loopback and pending command are touched.
    if (int st = Fails(mode == bridge::kBitModeReset ? "bitmode-reset" : "bitmode-mpsse")) return st;
    // Either way the engine drops a command it had half taken.
    m_mpsse = mode == bridge::kBitModeMpsse;
    m_loopback = false;
    m_cmd.clear();
    return bridge::kOk;
}

int FakeBridgeChip::Purge(int which) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.push_back("purge " + std::to_string(which));
    if (int st = Fails("purge")) return st;
    // Only the receive side holds anything to drop; a half-taken command survives a purge.
    if (which & bridge::kPurgeRx) m_queue.clear();
    return bridge::kOk;
}

int FakeBridgeChip::Close() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.push_back("close");
    m_open = false; // released whatever the result
    return Fails("close");
}

void FakeBridgeChip::Queue(const uint8_t* p, size_t n) {
    m_queue.insert(m_queue.end(), p, p + n);
}

// Takes one byte at a time, so a command may be split over writes at any point. The length needed
// is worked out afresh for each byte, and the command runs when it is reached.
void FakeBridgeChip::Parse(uint8_t byte) {
    m_cmd.push_back(byte);
    const uint8_t op = m_cmd[0];
    size_t need = 1;
    bool valid = true;
    switch (op) {
    case 0x80:
    case 0x82:
    case 0x86:
        need = 3;
        break;
    case 0x35:
        // The length bytes are read only once both are there. They hold the data count less one:
        // 0xFF, 0x07 is 2047, so 2048 data bytes follow and the command is 2051 bytes long.
        need = m_cmd.size() < 3
                   ? 3
                   : 3 + (static_cast<size_t>(m_cmd[1]) | (static_cast<size_t>(m_cmd[2]) << 8)) + 1;
        break;
    case 0x81:
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x87:
    case 0x8B:
    case 0x8D:
    case 0x97:
        break;
    case 0x8A:
        valid = !m_oldChip;
        break;
    default:
        // An unknown opcode needs one byte, so only that byte is dropped and the next one is taken
        // as a new opcode.
        valid = false;
        break;
    }
    if (m_cmd.size() < need) return;

    if (!valid) {
        if (!(m_silence & kSilentBadCommand)) {
            // A bad command is answered with 0xFA and the opcode itself, so 0xAA gives 0xFA, 0xAA.
            const uint8_t answer[2] = {0xFA, op};
            Queue(answer, 2);
        }
    } else if (op == 0x80) {
        m_low = m_cmd[1];
        m_lowDir = m_cmd[2];
    } else if (op == 0x82) {
        m_high = m_cmd[1];
        m_highDir = m_cmd[2];
    } else if (op == 0x81) {
        if (!(m_silence & kSilentPins)) {
            const bool selected = (m_low & kSelectPin) && (m_lowDir & kSelectPin);
            const uint8_t inputs = m_spi.Ready(selected) ? kReadyPin : 0;
            // Output pins read back as driven, input pins as the module sets them. With select
            // driven high as the only output and the module ready, this gives 0x20 | 0x10 = 0x30.
            const uint8_t pins = static_cast<uint8_t>((m_low & m_lowDir) | (inputs & ~m_lowDir));
            Queue(&pins, 1);
        }
    } else if (op == 0x83) {
        if (!(m_silence & kSilentPins)) {
            const uint8_t pins = static_cast<uint8_t>(m_high & m_highDir);
            Queue(&pins, 1);
        }
    } else if (op == 0x84) {
        m_loopback = true;
    } else if (op == 0x85) {
        m_loopback = false;
    } else if (op == 0x35) {
        const size_t n = m_cmd.size() - 3;
        // Loopback returns the data as sent. Without it only a transfer of exactly one frame
        // reaches the module; other sizes read as zeros.
        std::vector<uint8_t> reply(n, 0);
        if (m_loopback)
            std::memcpy(reply.data(), m_cmd.data() + 3, n);
        else if (n == kFrame)
            m_spi.Exchange(m_cmd.data() + 3, reply.data());
        // Silence drops only the answer: the exchange has taken place, and the module's bytes that
        // it carried are gone.
        if (!(m_silence & kSilentFrames)) Queue(reply.data(), reply.size());
    }
    // Must follow each complete command, valid or not, since an empty buffer marks the next byte
    // as an opcode.
    m_cmd.clear();
}

// ------------------------------------------------------------- FakeBridgeDriver

namespace {

// Forwards to a chip it does not own. Once closed the pointer is null, and operations other than
// Close return kInvalidHandle.
class FakeHandle final : public bridge::Handle {
public:
    explicit FakeHandle(FakeBridgeChip& chip) : m_chip(&chip) {}
    ~FakeHandle() override { Close(); }

    int ResetDevice() override { return m_chip ? m_chip->Reset() : bridge::kInvalidHandle; }
    int GetQueueStatus(uint32_t* count) override {
        return m_chip ? m_chip->QueueStatus(count) : bridge::kInvalidHandle;
    }
    int Read(void* buf, uint32_t n, uint32_t* got) override {
        return m_chip ? m_chip->Read(buf, n, got) : bridge::kInvalidHandle;
    }
    int Write(const void* buf, uint32_t n, uint32_t* written) override {
        return m_chip ? m_chip->Write(buf, n, written) : bridge::kInvalidHandle;
    }
    int SetUsbParameters(uint32_t in, uint32_t out) override {
        return Setting("usb", "usb " + std::to_string(in) + " " + std::to_string(out));
    }
    int SetChars(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override {
        return Setting("chars", "chars " + std::to_string(a) + " " + std::to_string(b) + " " +
                                    std::to_string(c) + " " + std::to_string(d));
    }
    int SetTimeouts(uint32_t r, uint32_t w) override {
        return Setting("timeouts", "timeouts " + std::to_string(r) + " " + std::to_string(w));
    }
    int SetLatencyTimer(uint8_t ms) override { return Setting("latency", "latency " + std::to_string(ms)); }
    int SetFlowControlOff() override { return Setting("flow", "flow off"); }
    int SetBitMode(uint8_t mask, uint8_t mode) override {
        return m_chip ? m_chip->SetBitMode(mask, mode) : bridge::kInvalidHandle;
    }
    int Purge(int which) override { return m_chip ? m_chip->Purge(which) : bridge::kInvalidHandle; }
    int Close() override {
        // A second close does nothing, so closing by hand and then destroying the handle releases
        // the chip once and records one "close".
        if (m_chip == nullptr) return bridge::kOk;
        int st = m_chip->Close();
        m_chip = nullptr;
        return st;
    }

private:
    int Setting(const std::string& call, const std::string& record) {
        return m_chip ? m_chip->Setting(call, record) : bridge::kInvalidHandle;
    }
    FakeBridgeChip* m_chip;
};

} // namespace

FakeBridgeDriver::FakeBridgeDriver() {
    bridge::SetDriver(this);
}

FakeBridgeDriver::~FakeBridgeDriver() {
    // Runs before the chips are destroyed, so the seam no longer leads here by then.
    bridge::SetDriver(nullptr);
}

FakeBridgeChip& FakeBridgeDriver::Add(const std::string& description, const std::string& key,
                                      const std::string& problem) {
    Item item;
    item.entry.description = description;
    item.entry.key = key;
    item.entry.problem = problem;
    item.chip = std::make_unique<FakeBridgeChip>(key);
    std::lock_guard<std::mutex> g(m_mutex);
    m_chips.push_back(std::move(item));
    // The chip lives behind a pointer, so this reference stays valid when later additions move the
    // list's items.
    return *m_chips.back().chip;
}

std::vector<std::string> FakeBridgeDriver::OpenedKeys() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_opened;
}

int FakeBridgeDriver::LibraryVersion(uint32_t* version) {
    if (m_versionStatus != 0) return m_versionStatus;
    if (version != nullptr) *version = 0x010500;
    return bridge::kOk;
}

int FakeBridgeDriver::List(std::vector<bridge::Entry>* entries) {
    // The list is emptied even when the call then fails, so the caller keeps no old entries.
    if (entries != nullptr) entries->clear();
    if (m_listStatus != 0) return m_listStatus;
    std::lock_guard<std::mutex> g(m_mutex);
    if (entries != nullptr)
        for (const Item& i : m_chips)
            entries->push_back(i.entry);
    return bridge::kOk;
}

int FakeBridgeDriver::Open(const std::string& key, std::unique_ptr<bridge::Handle>* out,
                           std::string* reason) {
    if (out != nullptr) out->reset();
    FakeBridgeChip* chip = nullptr;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (Item& i : m_chips)
            if (i.entry.key == key) chip = i.chip.get();
    }
    if (chip == nullptr) return bridge::kDeviceNotFound;
    // Called without the driver's mutex, so the two locks are not nested.
    int st = chip->Open();
    if (st == bridge::kDeviceNotOpened && reason != nullptr)
        *reason = "the interface is in use by another program";
    if (st != bridge::kOk) return st;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Only opens that worked are recorded.
        m_opened.push_back(key);
    }
    if (out != nullptr) *out = std::make_unique<FakeHandle>(*chip);
    return bridge::kOk;
}
