// Helpers of the SPI tests: a fake bridge driver with one bridge entry, a
// channel on it, and the measures the tests share.
#pragma once

#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "Pellam/Spi/Spi.h"
#include "tests/fakebridge/FakeBridge.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace spitest {

inline CChannelConfig SpiConfig(const std::string& description, const std::string& key) {
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_SPI;
    cfg.m_szChnlPort = description;
    cfg.m_szChnlBridgeKey = key;
    cfg.m_szChnlSpeed = "115200";
    cfg.m_szChnlFormat = "N81";
    cfg.m_szChnlFlow = "N";
    return cfg;
}

// Waits (generously) until `pred` holds.
inline bool WaitUntil(const std::function<bool()>& pred, int limitMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU seconds the whole process used while `work` ran.
template <class F> double CpuDuring(F work) {
    const double before = ProcessCpuSeconds();
    work();
    return ProcessCpuSeconds() - before;
}

// Of one second: far above a paced worker, far below one that spins.
constexpr double kSpinBound = 0.5;

// Runs `work` on another thread; true when it returned within the (generous)
// hang guard.
template <class F> bool Returns(F work) {
    auto done = std::async(std::launch::async, work);
    return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// Restores the default time limits at the end of a test that changed them.
struct ScopedSpiTiming {
    explicit ScopedSpiTiming(const SpiTiming& t) { CIMCSpi::SetTiming(&t); }
    ~ScopedSpiTiming() { CIMCSpi::SetTiming(nullptr); }
};

// One bridge entry behind a fake driver; the module answers from `profile`.
class SpiBridge : public ::testing::Test {
protected:
    static constexpr const char* kDescription = "Dual RS232-HS A";
    static constexpr const char* kKey = "1-1:A";

    void SetUp() override { chip = &driver.Add(kDescription, kKey); }
    std::unique_ptr<CChannel> Open() {
        const CChannelConfig cfg = SpiConfig(kDescription, kKey);
        return std::make_unique<CChannel>(&cfg);
    }
    CIMCSpi* Spi(CChannel& ch) { return static_cast<CIMCSpi*>(ch.Device()); }
    FakeSpiModule& Module() { return chip->Spi(); }
    // The host frames that carried payload bytes.
    std::vector<FakeSpiModule::HostFrame> DataFrames() {
        std::vector<FakeSpiModule::HostFrame> out;
        for (auto& f : Module().Frames())
            if (f.length > 0) out.push_back(f);
        return out;
    }

    FakeBridgeDriver driver;
    FakeBridgeChip* chip = nullptr;
};

} // namespace spitest
