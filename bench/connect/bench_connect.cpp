// The receive thread's per-block work: matching twelve armed URC texts in a
// block (with the kept tail of the last one) and masking SIM PINs before the
// block is shown.
//
//   MaskPinCommands   ordinary replies (no PIN in them).
//   MaskPinBurst      blocks made only of "AT+CPIN=\"1234\"" lines, the worst
//                     case: bytes per second must not fall with the block size.
//   DisconnectAfterPinBurst  a whole RX ring of such lines reaches the receive
//                     loop in one pass; the Disconnect called as soon as that
//                     pass has begun waits for it (counter disconnect_ms), on
//                     the fake module's pty.
#include "Pellam/Channel.h"
#include "app/core/Connection.h"
#include "exchange/core/IdentifyParse.h"
#include "platform/ExchangeLock.h"
#include "platform/Tick.h"
#include "terminal/core/ReceiveLoop.h"
#include "tests/fakemodule/FakeModule.h"
#include "urc/core/UrcSlotTable.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include <string>

namespace {

UrcTexts TwelveArmed() {
    UrcTexts t;
    const char* texts[] = {"+CREG: 1",  "RING",   "+CMTI: \"SM\"", "NO CARRIER", "+CGREG: 5", "#SYSSTART",
                           "+CEREG: 1", "+CUSD:", "+CLIP:",        "SRING",      "+CMT:",     "\r\nBUSY\r\n"};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = texts[i];
    return t;
}

std::string Block(std::size_t size) {
    std::string b;
    while (b.size() < size)
        b += "\r\n+CSQ: 17,99\r\n\r\nOK\r\n";
    b.resize(size);
    return b;
}

void BM_MatchTwelveSlots(benchmark::State& state) {
    const UrcTexts texts = TwelveArmed();
    const std::string block = Block(static_cast<std::size_t>(state.range(0)));
    UrcMatcher m;
    for (auto _ : state)
        benchmark::DoNotOptimize(m.Feed(block, texts));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchTwelveSlots)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_MaskPinCommands(benchmark::State& state) {
    const std::string block = Block(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ident::MaskPinCommands(block));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MaskPinCommands)->Arg(64)->Arg(4096)->Arg(1 << 20);

std::string PinBurst(std::size_t size) {
    std::string b;
    while (b.size() < size)
        b += "AT+CPIN=\"1234\"\r\n";
    b.resize(size);
    return b;
}

void BM_MaskPinBurst(benchmark::State& state) {
    const std::string block = PinBurst(static_cast<std::size_t>(state.range(0)));
    ident::PinMasker m;
    for (auto _ : state)
        benchmark::DoNotOptimize(m.Mask(block));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MaskPinBurst)->Arg(64)->Arg(4096)->Arg(1 << 20);

// A terminal that only counts what the receive loop hands it.
class CountingSink : public ReceiveSink {
public:
    void AppendReceived(void*, void*, std::string block) override { shown += block.size(); }
    UrcSnapshot UrcSlotsSnapshot() override { return {}; }
    void StopLoopingAndSequencing() override {}
    void PostUrcHit(UrcHit) override {}
    std::atomic<std::size_t> shown{0};
};

class SinkUi : public ConnectionUi {
public:
    explicit SinkUi(ReceiveSink& sink) : m_sink(sink) {}
    ReceiveSink* Sink() override { return &m_sink; }
    void Box(const std::string&) override {}

private:
    ReceiveSink& m_sink;
};

void BM_DisconnectAfterPinBurst(benchmark::State& state) {
    for (auto _ : state) {
        FakeModule fm;
        if (!fm.UseProfile("cellular") || !fm.Start()) {
            state.SkipWithError("no pty");
            return;
        }
        CountingSink sink;
        SinkUi ui(sink);
        CCriticalSection lock;
        CThreadEx1 thread;
        std::atomic<int> connected{0}, stop{0};
        CChannel* channel = nullptr;
        SavedSettings saved;
        ConnectionController conn(ui, thread, lock, {connected, channel, stop, saved});
        ConnectSettings s;
        s.m_strComPort = fm.PtyPath();
        s.m_bSendInitialATCommands = 0;
        conn.OnConnect(s); // the sequence runs on the connect worker
        conn.WaitConnectDone();
        if (connected == 0) {
            state.SkipWithError("connect failed");
            return;
        }
        const std::string burst = PinBurst(RING_MASK - RING_MASK % 16);
        // The disconnect comes while the receive thread works through the burst.
        const uint64_t passes = thread.PassCount();
        fm.WriteRaw(burst.data(), burst.size());
        while (thread.PassCount() == passes)
            std::this_thread::yield();
        const uint64_t start = plat::TickMicros();
        conn.OnDisconnect();
        const double ms = static_cast<double>(plat::TickMicros() - start) / 1000.0;
        state.counters["disconnect_ms"] = ms;
        state.counters["shown_bytes"] = static_cast<double>(sink.shown.load());
    }
}
BENCHMARK(BM_DisconnectAfterPinBurst)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
