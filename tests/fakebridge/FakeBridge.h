// A fake FTDI USB-to-SPI bridge with an SPI module behind it, installed
// behind the bridge seam (platform/FtdiBridge.h), so that the real SPI
// back-end, its worker and the channel run end to end without hardware.
//
//   FakeSpiModule    the module: takes the host's 2048-byte frames, answers
//                    with its own, drives the ready line. Its AT answers come
//                    from a FakeModule (the same tables, profiles, knobs and
//                    command log as the module on a pty), served without a
//                    pty: the payload of the host's frames is fed to it, and
//                    what it sends waits for the next frames.
//   FakeBridgeChip   one bridge interface: parses the MPSSE command stream
//                    the host writes (also across writes), queues what the
//                    chip answers, records every byte and call, and can be
//                    told to fail, stay silent or take writes in pieces.
//   FakeBridgeDriver the list of chips; installs itself as the bridge driver
//                    for its lifetime.
//
// Thread-safe: the back-end's worker calls the chip while tests set knobs
// and read the records.
#pragma once

#include "platform/FtdiBridge.h"
#include "tests/fakemodule/FakeModule.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeSpiModule {
public:
    FakeSpiModule();
    ~FakeSpiModule();
    FakeSpiModule(const FakeSpiModule&) = delete;
    FakeSpiModule& operator=(const FakeSpiModule&) = delete;

    // The AT side: table, profiles, echo and the other knobs, command log.
    FakeModule& Module() { return m_module; }

    // One frame, full duplex: `reply` (2048 bytes) is made before the host's
    // bytes (2048) are looked at, as on the wire.
    void Exchange(const uint8_t* host, uint8_t* reply);
    // The ready line: high while the host selects the module or the module
    // has bytes to send, unless held low.
    bool Ready(bool selected) const;

    // --- knobs
    // Holds the ready line low (a module that never becomes ready).
    void HoldReady(bool low);
    // Byte 3 of every reply: RI bit 4 (1 = ringing), DCD bit 5, CTS bit 6,
    // DSR bit 7 (active low). 0x00 at start: CTS, DSR and DCD on.
    void SetLineStatus(uint8_t status);
    // The next replies announce these lengths (0..4095) over filler bytes
    // and carry none of the module's pending bytes; their status byte is
    // `status` (the replies around them keep the line status set above).
    void SendMalformedLengths(const std::vector<int>& lengths, uint8_t status);

    // --- records
    struct HostFrame {
        int length = 0;      // as announced
        uint8_t flags = 0;   // byte 3
        std::string payload; // the announced bytes (at most 2044)
    };
    std::vector<HostFrame> Frames() const;
    // Waits until at least `count` frames arrived; true when they did.
    bool WaitForFrames(size_t count, int timeoutMs) const;
    // Bytes the module has sent that no frame carried yet.
    size_t Pending() const;
    // Payload bytes received, and frames exchanged, in all.
    uint64_t ReceivedBytes() const;
    uint64_t FrameCount() const;
    // Off: frames are counted but not kept (long runs, benchmarks).
    void SetRecording(bool on);

private:
    void Serve(); // feeds the AT side on its own thread, as a pty would

    FakeModule m_module;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_out; // from the module, for the next replies
    std::string m_in;  // for the AT side
    std::vector<HostFrame> m_frames;
    std::deque<int> m_malformed;
    uint8_t m_malformedStatus = 0x00;
    uint8_t m_status = 0x00;
    bool m_holdReady = false;
    bool m_recording = true;
    uint64_t m_receivedBytes = 0;
    uint64_t m_frameCount = 0;
    bool m_stop = false;
    std::thread m_thread;
};

class FakeBridgeChip {
public:
    FakeBridgeChip(std::string key);

    FakeSpiModule& Spi() { return m_spi; }
    FakeModule& Module() { return m_spi.Module(); }
    const std::string& Key() const { return m_key; }

    // --- knobs
    // What the chip leaves unanswered: kSilentPins (the pin read 0x81),
    // kSilentBadCommand (an invalid command), kSilentFrames (the data of a
    // clocked transfer), or kSilentAll.
    enum : unsigned { kSilentPins = 1, kSilentBadCommand = 2, kSilentFrames = 4, kSilentAll = 7 };
    void SetSilence(unsigned what);
    // After `skip` calls named `call` that work, the next `times` fail with
    // `status`. Names: "open", "reset", "queue", "read", "write",
    // "write-frame" (a write that starts or continues a clocked transfer;
    // such a write is also a "write"), "usb", "chars", "timeouts",
    // "latency", "flow", "bitmode-reset", "bitmode-mpsse", "purge", "close".
    void FailCall(const std::string& call, int status, int times = 1, int skip = 0);
    // The calls named `call` still to work and to fail before its knob is
    // spent (0 once every failure it was given has been returned).
    int FailuresToCome(const std::string& call) const;
    // Each write takes at most `n` bytes (0: all).
    void SetWriteLimit(uint32_t n);
    // On: once a clocked transfer whose frame carries payload has begun,
    // further writes take nothing (the transfer stays half taken until it is
    // turned off). The empty frames that poll the module pass.
    void HoldTransfers(bool on);
    // A clocked transfer has begun and not all its bytes have come.
    bool InTransfer() const;
    // As InTransfer, for a frame whose header announces payload bytes.
    bool InDataTransfer() const;
    // Bytes the chip holds when it is opened (left by an earlier user).
    void SetStaleBytes(const std::string& bytes);
    // The bridge is unplugged: every call fails with kDeviceNotFound.
    void Unplug();
    // A chip without the 60 MHz clock: it refuses 0x8A like any invalid command.
    void SetOldChip(bool on);
    // Off: written bytes and frames are not kept (long runs, benchmarks).
    void SetRecording(bool on);

    // --- records
    // Every byte written since the last open.
    std::string Written() const;
    // The calls other than reads and writes, in order: "open", "reset",
    // "usb 16384 16384", "chars 0 0 0 0", "timeouts 0 5000", "latency 1",
    // "flow off", "bitmode 00 00", "bitmode 00 02", "purge 3", "close".
    std::vector<std::string> Calls() const;
    bool IsOpen() const;
    int Opens() const;
    bool Selected() const; // the select line (ADBUS5) as driven now

    // --- the handle's operations (bridge::Handle through FakeBridgeDriver)
    int Open();
    int Reset();
    int QueueStatus(uint32_t* count);
    int Read(void* buf, uint32_t n, uint32_t* got);
    int Write(const void* buf, uint32_t n, uint32_t* written);
    int Setting(const std::string& call, const std::string& record);
    int SetBitMode(uint8_t mask, uint8_t mode);
    int Purge(int which);
    int Close();

private:
    int Fails(const std::string& call); // under m_mutex: the status a knob gives, or 0
    void Parse(uint8_t byte);           // under m_mutex
    bool DataFrameBegun() const;        // under m_mutex
    void Queue(const uint8_t* p, size_t n);

    const std::string m_key;
    FakeSpiModule m_spi;
    mutable std::mutex m_mutex;
    struct Failure {
        int status = 0;
        int times = 0;
        int skip = 0;
    };
    std::map<std::string, Failure> m_failures;
    unsigned m_silence = 0;
    uint32_t m_writeLimit = 0;
    bool m_holdTransfers = false;
    std::string m_stale;
    bool m_unplugged = false;
    bool m_oldChip = false;
    bool m_recording = true;

    bool m_open = false;
    int m_opens = 0;
    bool m_mpsse = false;
    bool m_loopback = false;
    uint8_t m_low = 0, m_lowDir = 0, m_high = 0, m_highDir = 0;
    std::vector<uint8_t> m_cmd;  // a command whose bytes have not all come
    std::deque<uint8_t> m_queue; // what the host can read
    std::string m_written;
    std::vector<std::string> m_calls;
};

class FakeBridgeDriver : public bridge::Driver {
public:
    // Installs itself as the bridge driver; the destructor restores the real one.
    FakeBridgeDriver();
    ~FakeBridgeDriver() override;

    // Adds a bridge interface to the end of the list.
    FakeBridgeChip& Add(const std::string& description, const std::string& key,
                        const std::string& problem = "");
    FakeBridgeChip& Chip(size_t index) { return *m_chips.at(index).chip; }
    // The library calls fail with `status` (0: they work).
    void FailVersion(int status) { m_versionStatus = status; }
    void FailList(int status) { m_listStatus = status; }
    // The keys opened so far, in order.
    std::vector<std::string> OpenedKeys() const;

    int LibraryVersion(uint32_t* version) override;
    int List(std::vector<bridge::Entry>* entries) override;
    int Open(const std::string& key, std::unique_ptr<bridge::Handle>* out, std::string* reason) override;

private:
    struct Item {
        bridge::Entry entry;
        std::unique_ptr<FakeBridgeChip> chip;
    };
    std::vector<Item> m_chips;
    int m_versionStatus = 0;
    int m_listStatus = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};
