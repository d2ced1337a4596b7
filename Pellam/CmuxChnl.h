// CCmuxChnl: the placeholder for one channel of a multiplexed module link.
//
// It keeps three state flags and a speed text, has no worker and moves no
// bytes: a channel on it opens, queues written bytes until the TX ring is
// full (then Write returns 0), reads nothing, and every wait times out. Its
// lines are RTS and DTR only, which start raised.
#pragma once

#include "Pellam/Device.h"

class CCmuxChnl : public CDevice {
public:
    CCmuxChnl();
    ~CCmuxChnl() override;

    int Connect() override;    // connected := 1, ready := 0; 0
    int Disconnect() override; // connected := 0; 0
    bool IsInited() override;  // the flag SetInited stored (false at first)
    bool IsReady() override;
    // Stores the text (at most 31 characters); 0.
    int SetSpeed(const char* baud) override;
    int GetSpeed(char* buf, int size) override;
    int SetFormat(const char*) override { return 0; }
    int SetFlow(const char*) override { return 0; }
    // Only RTS and DTR (mask & 0x03); 0.
    int SetLines(int mask) override;
    int ClearLines(int mask) override;
    int GetLines(int* pWord) override;
    int DrainTx(int) override { return 0; }
    int SetInited(int on) override;
    bool IsConnected() override;
    bool SetReady() override;
    int OrLineWord(int bits) override;
    int AndNotLineWord(int bits) override;
    int GetLineWord(int* pWord) override;

private:
    struct Holder {
        DeviceBlock* block = nullptr;
    };
    uint8_t m_bInitedFlag = 0;
    uint8_t m_bConnected = 0;
    uint8_t m_bReady = 0;
    std::unique_ptr<Holder> m_pHolder;
};
