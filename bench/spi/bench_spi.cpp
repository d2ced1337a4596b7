// The SPI back-end through the fake bridge.
//
// The bridge's own limit is its frame rate: one frame of 2048 bytes each way
// clocked at 15 MHz takes 2048 * 8 / 15e6 s, so at most about 915.5 frames
// per second, each with up to 2044 payload bytes: about 1.87 MB/s each way.
// The fake bridge has no clock, so what is measured here is what the
// back-end (worker, frames, rings, channel) can move; the ratio against the
// bridge's limit says how far the back-end stays out of the way of the
// wire (above 1: the wire, not the back-end, is the bottleneck).
//
//   HostToModule  bytes written with CChannel::Write until the module has
//                 received them all.
//   ModuleToHost  bytes the module sends until CChannel::Read has them all.
//   RoundTrip     "AT\r" through the channel to WaitFor("OK"), as an AT
//                 exchange sees it.
// Counters: MBps, frames_per_s, ratio (payload rate / the frame-rate limit).
#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "Pellam/Spi/Spi.h"
#include "platform/Tick.h"
#include "tests/fakebridge/FakeBridge.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kSpiClockHz = 15e6;
constexpr double kFrameRateLimit = kSpiClockHz / (kSpiFrameBytes * 8.0);
constexpr double kPayloadRateLimit = kFrameRateLimit * kSpiMaxPayload; // bytes per second

struct Rig {
    FakeBridgeDriver driver;
    FakeBridgeChip* chip;
    std::unique_ptr<CChannel> ch;
    Rig() {
        chip = &driver.Add("Dual RS232-HS A", "1-1:A");
        chip->SetRecording(false);
        CChannelConfig cfg;
        cfg.m_nChnlType = CHNLTYPE_SPI;
        cfg.m_szChnlPort = "Dual RS232-HS A";
        cfg.m_szChnlBridgeKey = "1-1:A";
        ch = std::make_unique<CChannel>(&cfg);
    }
};

void Report(benchmark::State& state, double bytes, double frames, double seconds) {
    const double rate = bytes / seconds;
    state.counters["MBps"] = rate / 1e6;
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["ratio"] = rate / kPayloadRateLimit;
}

void HostToModule(benchmark::State& state) {
    Rig rig;
    if (!rig.ch->IsOpen()) {
        state.SkipWithError(rig.ch->GetDeviceError());
        return;
    }
    FakeSpiModule& module = rig.chip->Spi();
    module.Module().SetSink(true);
    const std::string block(static_cast<size_t>(state.range(0)), 'x');
    double bytes = 0, frames = 0, seconds = 0;
    for (auto _ : state) {
        const uint64_t startBytes = module.ReceivedBytes();
        const uint64_t startFrames = module.FrameCount();
        const uint64_t t0 = plat::TickMicros();
        rig.ch->Write(block);
        while (module.ReceivedBytes() - startBytes < block.size())
            rig.ch->WaitData(1);
        const uint64_t t1 = plat::TickMicros();
        seconds += static_cast<double>(t1 - t0) / 1e6;
        bytes += static_cast<double>(block.size());
        frames += static_cast<double>(module.FrameCount() - startFrames);
        state.SetIterationTime(static_cast<double>(t1 - t0) / 1e6);
    }
    Report(state, bytes, frames, seconds);
}
BENCHMARK(HostToModule)->Arg(256 << 10)->UseManualTime()->Unit(benchmark::kMillisecond);

void ModuleToHost(benchmark::State& state) {
    Rig rig;
    if (!rig.ch->IsOpen()) {
        state.SkipWithError(rig.ch->GetDeviceError());
        return;
    }
    FakeSpiModule& module = rig.chip->Spi();
    const std::string block(static_cast<size_t>(state.range(0)), 'y');
    std::vector<char> buf(1 << 20);
    double bytes = 0, frames = 0, seconds = 0;
    for (auto _ : state) {
        const uint64_t startFrames = module.FrameCount();
        const uint64_t t0 = plat::TickMicros();
        module.Module().SendUnsolicited(block);
        size_t got = 0;
        while (got < block.size()) {
            int n = rig.ch->Read(buf.data(), static_cast<int>(buf.size()));
            if (n > 0)
                got += static_cast<size_t>(n);
            else
                rig.ch->WaitData(1);
        }
        const uint64_t t1 = plat::TickMicros();
        seconds += static_cast<double>(t1 - t0) / 1e6;
        bytes += static_cast<double>(block.size());
        frames += static_cast<double>(module.FrameCount() - startFrames);
        state.SetIterationTime(static_cast<double>(t1 - t0) / 1e6);
    }
    Report(state, bytes, frames, seconds);
}
BENCHMARK(ModuleToHost)->Arg(256 << 10)->UseManualTime()->Unit(benchmark::kMillisecond);

void RoundTrip(benchmark::State& state) {
    Rig rig;
    if (!rig.ch->IsOpen()) {
        state.SkipWithError(rig.ch->GetDeviceError());
        return;
    }
    rig.chip->Module().SetEcho(false);
    for (auto _ : state) {
        rig.ch->Write("AT\r", 3);
        if (rig.ch->WaitFor("OK", 5000) < 0) {
            state.SkipWithError("no OK");
            break;
        }
        rig.ch->FlushRx();
    }
}
BENCHMARK(RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
