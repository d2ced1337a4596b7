// A real channel on the fake module's pty (profile "cellular"), read by a
// ReaderPump: the fixture of the tests that drive the port's one reader and
// its writers without a terminal.
#pragma once

#include "Pellam/Channel.h"
#include "exchange/core/AtExchange.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FakePort.h"
#include "tests/support/ReaderPump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ReadingOnFakeModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fm.UseProfile("cellular"));
        ASSERT_TRUE(fm.Start());
        channel = OpenFakePort(fm.PtyPath());
        ASSERT_TRUE(channel->IsOpen());
        pump = std::make_unique<ReaderPump>(*channel);
    }
    void TearDown() override { CloseChannel(); }
    // The reading ends, then the channel goes.
    void CloseChannel() {
        if (pump) pump->Stop();
        pump.reset();
        channel.reset();
    }
    static AtRequest Request(const std::string& command, long long timeoutMs = 5000) {
        AtRequest r;
        r.command = command + "\r";
        r.timeoutMs = timeoutMs;
        return r;
    }

    FakeModule fm;
    std::unique_ptr<CChannel> channel;
    std::unique_ptr<ReaderPump> pump;
};
