// CIMCSpi: the device for a module whose AT interface is reached over SPI
// through an FTDI USB bridge chip in its multi-protocol (MPSSE) mode.
//
// The module's byte stream travels in fixed 2048-byte SPI frames exchanged
// full-duplex: each frame carries up to 2044 payload bytes each way, the
// payload length, the host's RTS/DTR state and, in the module's reply, its
// CTS/DSR/DCD/RI state. Two more pins pace the exchange: a select line the
// host drives (ADBUS5) and a ready line the module drives (ADBUS4).
//
// Host frame, as written to the bridge (2051 bytes):
//   0x35 0xFF 0x07    clock 2048 bytes out and in, MSB first, falling edge
//   len & 0xFF, (len >> 8) & 0x0F, 0x00, flags (0x40 RTS off, 0x80 DTR off)
//   payload (len <= 2044) from the TX ring, zero fill
// Module reply (2048 bytes clocked in meanwhile):
//   len & 0xFF; bits 0-3 len >> 8 (bit 4 "more pending", unused);
//   a value the host ignores; byte 3 bit 4 RI (1 = ringing), bit 5 DCD,
//   bit 6 CTS, bit 7 DSR (these three active low); payload from byte 4.
//
// The worker runs the frame states of the SpiState enum. Bridge transfers
// happen outside the device lock: the worker takes the lock only to look at
// and change the block (TX bytes are taken with BeginTx and released with
// CompleteTx once the whole frame was written, so a FlushTx meanwhile never
// lets the TX read position pass the write position). Every wait has a
// limit and every poll a pause, so a bridge that stops answering or a
// module that never raises its ready line costs almost no CPU and never
// holds up the channel. A transfer that the USB layer reports failed (the
// bridge unplugged, or failing again and again) marks the port lost.
//
// The speed, format and flow operations have no effect; RTS and DTR travel
// in the next frame; the input lines come from the module's replies.
#pragma once

#include "Pellam/Device.h"
#include "Pellam/Spi/SpiFrame.h"
#include "platform/Event.h"
#include "platform/FtdiBridge.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Worker states.
enum SpiState : int {
    SPI_IDLE = 0,          // decide whether a frame is due
    SPI_IDLE_WAIT = 1,     // the same decision, after a pause
    SPI_WAIT_READY = 2,    // a frame is due: wait for the module's ready line
    SPI_BUILD_FRAME = 3,   // build the host frame
    SPI_SEND_FRAME = 4,    // write it to the bridge
    SPI_RECEIVE_FRAME = 5, // read the reply and unpack it
};

// The time limits and pauses of the back-end. One set for the process;
// tests shorten the long ones (SetTiming) to show what happens at a limit
// without waiting for it.
struct SpiTiming {
    unsigned badCommandAnswerMs = 8000; // set-up: the chip's answer to an invalid command
    unsigned readyAnswerMs = 100;       // the chip's answer to a read of the pins
    unsigned transferStallMs = 500;     // a frame that makes no progress this long is abandoned
    unsigned idleSleepMs = 2;           // between ready-line looks while nothing is due
    unsigned pollPauseMs = 1;           // between polls while a frame waits
    unsigned heartbeatMs = 1000;        // ACBUS0 changes level this often
    unsigned lostPaceMs = 20;           // turns of a worker whose bridge is gone
    int failuresForLost = 8;            // failing turns in a row (no frame's bytes moved and no
                                        // read of the ready line worked in between) that mean
                                        // the bridge is gone
};

// What the worker did, for tests and benchmarks.
struct SpiCounters {
    uint64_t frames = 0;         // exchanged whole
    uint64_t droppedReplies = 0; // replies whose length was out of range
    uint64_t resyncs = 0;        // times the bridge's engine was set up again
    uint64_t turns = 0;
};

// The worker's context.
struct SpiWorkerContext {
    DeviceBlock* block = nullptr;
    std::unique_ptr<bridge::Handle> handle; // null when not open
    int32_t idleSleep = 2;                  // ms after a turn that ends in SPI_IDLE_WAIT
    uint8_t lowPins = 0;                    // last value written to ADBUS0-7
    uint8_t highPins = 0;                   // last value written to ACBUS0-7
    uint32_t nextToggle = 0;                // tick after which ACBUS0 changes next
    uint8_t toggleState = 0;                // the level ACBUS0 gets next
    uint8_t stop = 0;                       // set under the lock by the destructor
    plat::WakeFd wake;                      // ends the worker's pause at once
    int failure = 0;                        // worker only: first failed status of this turn
    SpiCounters counters;                   // under the lock
};

class CIMCSpi : public CDevice {
public:
    // Opens the bridge entry `key` of the bridge list (bridge::Driver::List);
    // `description` names it in messages. With an empty key the one entry
    // with that description is opened (refused when several have it). Then
    // sets the bridge up for SPI and starts the worker; on failure
    // LastError() says which step failed and LastReason() why, when known.
    CIMCSpi(const char* description, const char* key);
    // Stops the worker, then resets the bridge's mode and closes it (closed
    // even when the reset fails).
    ~CIMCSpi() override;

    bool IsInited() override;
    // No effect; 0.
    int SetSpeed(const char* baud) override;
    int SetFormat(const char* fmt) override;
    int SetFlow(const char* flow) override;
    // An empty text; 0.
    int GetSpeed(char* buf, int size) override;
    // RTS and DTR bits of mask in the line word; they travel in the next
    // frame. 0.
    int SetLines(int mask) override;
    int ClearLines(int mask) override;
    // The line word (inputs as the module's last reply gave them). 0.
    int GetLines(int* pWord) override;

    // The pin operations (one MPSSE command each; the worker's, and the
    // constructor's). SetSelectLine: 0, or -1 when the write failed or was
    // short. ReadReadyLine: 0 with *ready, else -1 the command was not
    // written, -2 the queue query failed, -3 the read failed, -4 it did not
    // bring one byte, -5 the chip did not answer within the limit; *ready
    // is 0 on every failure. SetAcbusPin: index 0 or 1; 0, -1 bad index, -2
    // write failed or short.
    int SetSelectLine(bool on);
    int ReadReadyLine(int* ready);
    int SetAcbusPin(int index, bool on);

    SpiCounters Counters();

    static SpiTiming Timing();
    // Installs `timing` for devices built later; nullptr restores the defaults.
    static void SetTiming(const SpiTiming* timing);

private:
    int OpenBridge(const std::string& description, const std::string& key, std::string* reason);
    bool SetUp();
    // Writes all of `bytes` in one call. The status, or kIoError when short.
    int WriteCommand(const uint8_t* bytes, uint32_t n);
    // Reads and drops what the bridge holds.
    int DropQueued(uint32_t count);
    // The bridge back to its start mode and closed (set-up failures).
    void ResetAndClose();
    // Sets the engine up again after a frame was abandoned or the chip
    // stopped answering: whatever half-taken command it held is gone.
    void Resync();
    // Notes the first failed status of the worker's turn; returns `status`.
    int Note(int status);
    void Heartbeat();
    void ThreadProc();

    std::recursive_mutex* m_pLock = nullptr;
    std::unique_ptr<SpiWorkerContext> m_pCtx;
    std::thread m_hThread;
    SpiTiming m_timing;
};
