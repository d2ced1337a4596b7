// CDevice: the root of the device back-ends.
//
// A device owns a DeviceBlock and (for every back-end but the multiplexer
// placeholder) a worker thread that moves bytes between its port, file or
// bridge and the block's rings. The channel (Channel.h) reaches the device
// only through the virtual operations below and the block.
//
// Conventions of the operations: int results are 0 on success and negative
// on failure (-1 when the base class or back-end does not support the
// operation); bool results are as documented per operation.
#pragma once

#include "Pellam/DeviceBlock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Device type codes (CDevice::m_nType).
enum : int32_t {
    DEVTYPE_DISK = 0,
    DEVTYPE_SERIAL = 1,
    DEVTYPE_CMUX = 4,
    DEVTYPE_USB = 6,
    DEVTYPE_SPI = 7,
    DEVTYPE_NONE = 8,
};

class CDevice {
public:
    CDevice();
    // Subclasses stop and join their worker in their own destructor, before
    // this one frees the block.
    virtual ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // The operations, in the order of the back-end table. Unless a back-end
    // says otherwise, the base versions return -1 (int) or the value named.

    // Multiplexer state. Returns 0 done; -1 elsewhere.
    virtual int Connect();
    virtual int Disconnect();
    // True when the device can be used (base: true).
    virtual bool IsInited();
    // False only for a multiplexer channel that is not ready (base: true).
    virtual bool IsReady();
    // Speed from a decimal text ("115200"). Returns 0 done; negative refused.
    virtual int SetSpeed(const char* baud);
    // Copies the speed text last applied into buf (NUL-terminated, cut to
    // size). Returns 0 done; -1 the device has none.
    virtual int GetSpeed(char* buf, int size);
    // Parity letter, data-bit digit, stop-bit digit ("N81"). Returns 0 done; negative refused.
    virtual int SetFormat(const char* fmt);
    // Flow letter ("H", "C", "S", anything else none). Returns 0 done; negative refused.
    virtual int SetFlow(const char* flow);
    // Raises / lowers the LINE_* bits of mask that the back-end handles; the
    // line word follows even when the driver refuses. Returns 0 done; negative failed.
    virtual int SetLines(int mask);
    virtual int ClearLines(int mask);
    // *pWord := the line word. Returns 0 done; -1 unsupported.
    virtual int GetLines(int* pWord);
    // Tells `changed` each time an input line (CTS, DSR, DCD, RI) changes,
    // from a thread of the device's own: changed(true) for a change;
    // changed(false) once, when the device stops telling (the driver cannot
    // report changes after all, or the port failed). An empty function ends
    // it; once this returns, the old one is not called any more. Returns
    // false, and tells nothing, when the device cannot report changes at all
    // (base). The caller reads the lines when told.
    virtual bool WatchLines(std::function<void(bool)> changed);
    // Waits until everything queued was sent, at most ms. Returns 0 drained; -1 not drained.
    virtual int DrainTx(int ms);
    // Multiplexer: stores what IsInited returns. Returns 0 done; -1 elsewhere.
    virtual int SetInited(int on);
    // Multiplexer: connected flag; file devices: true (base: false).
    virtual bool IsConnected();
    // Multiplexer: marks it ready. Returns false.
    virtual bool SetReady();
    // Raw line-word access (file and multiplexer devices). Returns 0 done; -1 elsewhere.
    virtual int OrLineWord(int bits);
    virtual int AndNotLineWord(int bits);
    virtual int GetLineWord(int* pWord);
    // Unused. Returns -1.
    virtual int Reserved(int);
    // Sent and received bytes per second (serial only). Returns 0 done; -1 unsupported.
    virtual int GetRates(int* pTxRate, int* pRxRate);
    // Drops what the port's driver still holds for sending (bytes already
    // taken from the TX ring, not yet on the line). Returns the bytes it
    // dropped (base: 0, the device holds nothing outside the ring); -1 the
    // driver refused; -2 dropped, but the driver cannot say how many (so how
    // many of the bytes it took went out is not known).
    virtual int DropOutput();
    // Bytes were just queued in the TX ring; called by the channel under the
    // device lock. The base wakes the worker (the block's TX wake), which
    // sends them in its next turn; a back-end that can hand them to its port
    // at once, without blocking, does so here and leaves the worker asleep.
    virtual void TxQueued();

    // Last failure text, " - <message>" (empty when none).
    const char* LastError() const { return m_szLastError; }
    // Why the port could not be opened or set up, in the system's words and
    // for the engineer ("No such file or directory", a speed the port
    // refuses); empty when no back-end step gave one.
    const char* LastReason() const { return m_szLastReason; }

    std::recursive_mutex m_cs;
    uint8_t m_bInited = 0;
    int32_t m_nType = DEVTYPE_NONE;
    char m_szLastError[128]{};
    char m_szSpeed[32]{};
    std::unique_ptr<DeviceBlock> m_pBlock;
    char m_szLastReason[128]{};

protected:
    // Stores "%s - %s" of an empty prefix and the message, as every failure does.
    void SetLastError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Stores the text LastReason returns (cut to fit).
    void SetLastReason(const std::string& reason);
    // Copies `text` into m_szSpeed (at most 31 characters).
    void StoreSpeed(const char* text);
};
