// CChannel: the AT I/O channel, the device kit's only interface to the rest
// of the program.
//
// A channel is built from a CChannelConfig, creates and owns the device the
// configuration selects, and offers byte-stream operations on the device's
// two rings: read, write, flush, count, search, wait for a text, and the
// modem lines. It adds no framing: callers append "\r" to AT commands and look
// for reply texts themselves.
//
// Results, uniformly:
//   int operations   0 or a count on success; -1 when the channel is not
//                    usable (no device, or the device did not initialise);
//                    -2 time-out or bad argument; further codes per operation.
//   bool operations  false on success, true on failure (IsOpen and
//                    IsDeviceInited excepted: true means yes).
// "Usable" is "a device exists and is inited"; only IsOpen also asks that the
// construction completed.
//
// A lost port (IsLost: hung up, unplugged, or a read or write failed for
// good) stays usable for what was read before the loss: Read, RxCount, Find
// and FlushRx work as before. Write refuses (-3), and the waits end at once
// (-1) once what is unread does not hold their text.
//
// Threads: any thread may call any operation. Each operation is consistent
// with the device's worker (it takes the device lock, never waits while
// holding it). A sequence of operations (write a command, wait for its
// reply, read it) is protected only by the caller's exchange lock.
#pragma once

#include "Pellam/ChannelConfig.h"
#include "Pellam/Device.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

class PortReader;

class CChannel {
public:
    // Builds the device the configuration selects and applies terminators,
    // speed, format and flow. Never throws; check IsOpen() afterwards and, when
    // it is false, GetDeviceError() for the reason. The configuration is only
    // read here.
    explicit CChannel(const CChannelConfig* config);
    // Destroys the device, which stops and joins its worker.
    ~CChannel();
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;

    // True when construction completed and the device is usable.
    bool IsOpen();
    // Copies up to len unread bytes into buf and removes them from the ring
    // (no NUL is added). Returns the count, 0 when nothing is unread or len <= 0,
    // -1 not usable. Only the channel's reading thread calls it (see
    // SetReadingThread).
    int Read(char* buf, int len, bool bLog = false);
    // Queues up to len bytes for sending; never blocks. Returns the count
    // queued (less than len when the TX ring is nearly full), 0 when len is 0
    // or the ring is full, -1 not usable, -2 len < 0, -3 the port is lost
    // (nothing queued).
    int Write(const char* data, int len, bool bLog = false);
    // Write(data.data(), data.size()).
    int Write(std::string_view data, bool bLog = false);
    // Unread bytes (capped by ChnlRxQueLimit when above 0), -1 not usable.
    int RxCount();
    // Free TX ring bytes, -1 not usable.
    int TxFree();
    // Drops every unread byte. false done, true not usable.
    bool FlushRx();
    // Wipes the bytes of both rings that are no longer in use (sent to the
    // port, or read): what a secret (a SIM PIN command and its echo) left
    // there. Unsent and unread bytes stay.
    void WipeDone();
    // Drops every queued byte not yet sent: the TX ring's and what the
    // port's driver still holds for sending. false done, true not usable.
    // `dropped` (when given) gets how many bytes that was, both counted at
    // once under the lock, or -1 when the driver cannot say (see
    // CDevice::DropOutput) or the channel is not usable.
    bool FlushTx(int* dropped = nullptr);
    // Offset of the first occurrence of text in the unread bytes, counted from
    // the first unread byte; consumes nothing; exact byte comparison.
    // -1 not usable, -2 empty text, -3 fewer unread bytes than the text is
    // long, -4 not found.
    int Find(const char* text, bool bLog = false);
    // Waits until text is among the unread bytes, at most timeoutMs plus the
    // configured modifier (the first search is immediate; a limit of 0 searches
    // nothing). Returns the offset as Find, -1 not usable or the port lost
    // (the unread bytes do not hold the text), -2 time-out.
    int WaitFor(const char* text, unsigned int timeoutMs);
    // As WaitFor for two texts; each pass tries text1 first, so text1 wins when
    // both are present. *pSecond := true only when text2 matched (it is not
    // written otherwise). Returns the offset, -1 not usable or the port lost,
    // -2 time-out.
    int WaitForEither(const char* text1, const char* text2, unsigned int timeoutMs, bool* pSecond);
    // Unread bytes, waiting up to ms for the worker to add some when there are
    // none (a ms of exactly 1 becomes 1 + modifier, at most 100). Returns the
    // count (0 possible after a wake-up), -1 time-out, not usable, or the port
    // lost with nothing unread, -2 wait failure.
    int WaitData(int ms);
    // `notify` is called each time the device's worker adds received bytes
    // or finds the port gone, from the worker, under the device lock: it may
    // only note that there is something to read (wake a thread), never call
    // back into the channel. An empty function ends the notices; after this
    // call returns, the old one is not called any more. Nothing happens on a
    // channel that is not usable.
    void SetRxNotify(std::function<void()> notify);
    // True once the device's worker found the port gone; *reason (when given)
    // then gets why: "hang-up" or the system's text for the error. False for
    // a channel that is not usable.
    bool IsLost(std::string* reason = nullptr);
    // WaitData(ms + modifier).
    int WaitRx(int ms);
    // Modem lines. false and *pOn := 0 or 1 on success; true when not usable
    // or the device cannot report its lines.
    bool GetCts(int* pOn);
    bool GetDsr(int* pOn);
    bool GetDcd(int* pOn);
    bool GetRi(int* pOn);
    bool GetDtr(int* pOn);
    bool GetRts(int* pOn);
    // The device's WatchLines: `changed` is told, on a thread of the
    // device's, when an input line changed (true) or the telling ended
    // (false). False (nothing told) when the channel is not usable or the
    // device cannot tell; an empty function ends the telling.
    bool WatchLines(std::function<void(bool)> changed);
    // Raise (true) or lower (false) DTR / RTS. false done; true when not
    // usable, refused in server mode, or the device reported a failure.
    bool SetDtr(bool on);
    bool SetRts(bool on);
    // The device's speed text into buf. The device's result (0 done), -1 not usable.
    int GetSpeed(char* buf, int size);
    // The device's last failure text (" - <message>"), "" when there is no device.
    const char* GetDeviceError();
    // Hands changed speed, format and flow texts to the device, then empties
    // both rings. false done, true not usable or a text was refused. Called by
    // the constructor.
    bool Configure(const char* speed, const char* format, const char* flow);
    // Stores non-empty, changed terminator texts (at most 31 characters kept).
    // false done, true not usable. Called by the constructor.
    bool SetLnTerminator(const char* write, const char* read);
    // The device's IsInited() when usable, else false.
    bool IsDeviceInited();

    // The channel's one reader (exchange/core/PortReader.h): made by the
    // layer that reads, owned by the channel from then on, and deleted
    // before the device goes.
    using ReaderPtr = std::unique_ptr<PortReader, void (*)(PortReader*)>;
    void AttachReader(ReaderPtr reader) { m_reader = std::move(reader); }
    PortReader* Reader() const { return m_reader.get(); }
    // The one thread that reads this channel (its reader sets it when it
    // first reads). In a build with assertions, Read from another thread
    // ends the program with a message: nobody but the reader takes bytes
    // off the port.
    void SetReadingThread(std::thread::id id) { m_readingThread.store(id); }

    // The device (owned), null when none was created. For tests and diagnostics.
    CDevice* Device() { return m_pDevice.get(); }

private:
    bool Usable() const { return m_pDevice != nullptr && m_pDevice->m_bInited == 1; }
    int UnreadLocked() const; // raw unread count; caller holds the lock
    void ClearErrorLocked();
    bool GetLine(uint32_t bit, int* pOn);
    // Waits briefly for bytes beyond `unreadAtSearch` (used between searches).
    void WaitForMore(int unreadAtSearch);
    // The loop of WaitFor and WaitForEither: -1 when not usable, else search()
    // at once and again after each WaitForMore until it returns >= 0 (the
    // result) or -1 (given up, the result), or until the limit passed (-2).
    template <class Search> int WaitLoop(unsigned int timeoutMs, Search search);

    std::unique_ptr<CDevice> m_pDevice;
    std::atomic<std::thread::id> m_readingThread{};
    std::recursive_mutex* m_pLock = nullptr;
    uint8_t m_bOpened = 0;
    char m_szWriteTerminator[32] = "\r";
    char m_szReadTerminator[32] = "\r\n";
    char m_szSpeed[32]{};
    char m_szFormat[32]{};
    char m_szFlow[32]{};
    uint8_t m_bServerMode = 0;
    DeviceBlock* m_pBlock = nullptr;
    int32_t m_nRxQueLimit = 0;
    int32_t m_nTimeoutModifier = 0;
    // Last, so that it goes first: the reader before the device.
    ReaderPtr m_reader{nullptr, nullptr};
};
