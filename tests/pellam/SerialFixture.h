// Shared set-up of the tests that run the serial back-end on the fake module.
#pragma once

#include "Pellam/Channel.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FakePort.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A channel of type serial on `port` with the given settings.
inline std::unique_ptr<CChannel> OpenSerial(const std::string& port, const char* speed = "115200",
                                            const char* format = "N81", const char* flow = "N") {
    CChannelConfig cfg = FakePortConfig(port, CHNLTYPE_SERIAL, flow);
    cfg.m_szChnlSpeed = speed;
    cfg.m_szChnlFormat = format;
    return std::make_unique<CChannel>(&cfg);
}

// Everything unread, consumed.
inline std::string ReadAll(CChannel& ch) {
    std::string out;
    char buf[4096];
    int n;
    while ((n = ch.Read(buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

class SerialOnFake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fm.Start());
        ch = OpenSerial(fm.PtyPath());
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    }
    // Writes `cmd` + CR and waits for `expect`; returns WaitFor's result.
    int Exchange(const std::string& cmd, const char* expect, unsigned timeoutMs = 5000) {
        ch->FlushRx();
        std::string line = cmd + "\r";
        EXPECT_EQ(ch->Write(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
        return ch->WaitFor(expect, timeoutMs);
    }

    FakeModule fm;
    std::unique_ptr<CChannel> ch;
};
