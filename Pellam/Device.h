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

#include "DeviceBlock.h"

#include <cstdint>
#include <memory>
#include <mutex>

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

    // 1-2: multiplexer only; -1 elsewhere.
    virtual int Connect();
    virtual int Disconnect();
    // 3: true when the device can be used.
    virtual bool IsInited();
    // 4: true unless a multiplexer channel is not ready.
    virtual bool IsReady();
    // 5: decimal baud text ("115200"). 0 done; negative refused (see back-end).
    virtual int SetSpeed(const char* baud);
    // 6: copies the speed text last applied into buf (NUL-terminated). 0 done; -1 none.
    virtual int GetSpeed(char* buf, int size);
    // 7: parity letter, data-bit digit, stop-bit digit ("N81"). 0 done; negative refused.
    virtual int SetFormat(const char* fmt);
    // 8: flow letter ("H", "C", "S", other = none). 0 done; negative refused.
    virtual int SetFlow(const char* flow);
    // 9-10: raises / lowers the LINE_* bits of mask the back-end handles. 0 done; negative failed.
    virtual int SetLines(int mask);
    virtual int ClearLines(int mask);
    // 11: *pWord := the line word. 0 done; -1 unsupported.
    virtual int GetLines(int* pWord);
    // 12: waits until the driver has sent everything, at most ms. 0 drained; -1 not drained.
    virtual int DrainTx(int ms);
    // 13: multiplexer only.
    virtual int SetInited(int on);
    // 14: true when a multiplexer channel is connected (file devices: always).
    virtual bool IsConnected();
    // 15: multiplexer only: marks it ready (returns false).
    virtual bool SetReady();
    // 16-18: raw line-word access (file and multiplexer devices).
    virtual int OrLineWord(int bits);
    virtual int AndNotLineWord(int bits);
    virtual int GetLineWord(int* pWord);
    // 19: unused slot.
    virtual int Reserved(int);
    // 20: sent and received bytes per second (serial only). 0 done; -1 unsupported.
    virtual int GetRates(int* pTxRate, int* pRxRate);

    // Last failure text, " - <message>" (empty when none).
    const char* LastError() const { return m_szLastError; }

    std::recursive_mutex m_cs;
    uint8_t m_bInited = 0;
    int32_t m_nType = DEVTYPE_NONE;
    char m_szLastError[128]{};
    char m_szSpeed[32]{};
    std::unique_ptr<DeviceBlock> m_pBlock;

protected:
    // Stores "%s - %s" of an empty prefix and the message, as every failure does.
    void SetLastError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Copies `text` into m_szSpeed (at most 31 characters).
    void StoreSpeed(const char* text);
};
