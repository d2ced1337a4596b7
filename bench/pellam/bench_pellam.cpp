// Device kit benchmarks on the fake module's pseudo-terminal.
//
//   Throughput  the module floods the pty with AT-like lines; bytes per second
//               arriving through CSerial -> RX ring -> CChannel::Read, against
//               a plain read loop on the same pty in the same run (the limit
//               of this machine's pty). Counters: plain_MBps, channel_MBps,
//               ratio (channel / plain).
//   Latency     time from the module's write of "OK\r\n" to WaitFor("OK")
//               returning on a thread already waiting; median and 99th
//               percentile over 1000 exchanges, in microseconds.
//   RoundTrip   "AT\r" written through the channel to WaitFor("OK"), as an
//               AT exchange sees it.
//   IdleWakeups a connected port on which nothing arrives or is sent: the
//               worker's turns per second and the process's CPU share,
//               measured over 3 s once the traffic of the first exchange
//               has settled (serial: the byte rates decay for about 1 s).
//               Counters: wakeups_per_s, cpu_pct.
#include "Pellam/Channel.h"
#include "Pellam/TtyDevice.h"
#include "platform/Tick.h"
#include "platform/Tty.h"
#include "tests/fakemodule/FakeModule.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kFloodBytes = 32u << 20;

std::string FloodPattern() {
    std::string s;
    while (s.size() < 65536)
        s += "\r\n+CREG: 1,\"00C3\",\"0000B2F5\",7\r\n\r\nOK\r\n";
    s.resize(65536);
    return s;
}

// Writes `total` bytes into the module's side of the pty.
std::thread Flood(FakeModule& fm, size_t total) {
    return std::thread([&fm, total] {
        static const std::string pattern = FloodPattern();
        size_t sent = 0;
        while (sent < total) {
            size_t n = std::min(pattern.size(), total - sent);
            if (!fm.WriteRaw(pattern.data(), n)) break;
            sent += n;
        }
    });
}

double SecondsSince(uint64_t startUs) {
    return static_cast<double>(plat::TickMicros() - startUs) / 1e6;
}

// The plain loop: poll and read the slave until `total` bytes arrived.
double PlainReadMBps(FakeModule& fm) {
    int fd = tty::Open(fm.PtyPath(), false);
    if (fd < 0) return 0;
    tty::MakeRaw(fd);
    std::vector<char> buf(1 << 16);
    std::thread writer = Flood(fm, kFloodBytes);
    uint64_t start = plat::TickMicros();
    size_t got = 0;
    while (got < kFloodBytes) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n > 0) got += static_cast<size_t>(n);
    }
    double s = SecondsSince(start);
    writer.join();
    close(fd);
    return static_cast<double>(got) / s / 1e6;
}

std::unique_ptr<CChannel> OpenChannel(FakeModule& fm) {
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_SERIAL;
    cfg.m_szChnlPort = fm.PtyPath();
    // Whole strings, not literals: GCC 12 warns falsely (-Wrestrict) on
    // assigning short literals to strings at -O3.
    cfg.m_szChnlSpeed = std::string("921600");
    cfg.m_szChnlFormat = std::string("N81");
    cfg.m_szChnlFlow = std::string("N");
    return std::make_unique<CChannel>(&cfg);
}

double ChannelReadMBps(FakeModule& fm) {
    auto ch = OpenChannel(fm);
    if (!ch->IsOpen()) return 0;
    std::vector<char> buf(1 << 16);
    std::thread writer = Flood(fm, kFloodBytes);
    uint64_t start = plat::TickMicros();
    size_t got = 0;
    while (got < kFloodBytes) {
        int n = ch->Read(buf.data(), static_cast<int>(buf.size()));
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (ch->WaitData(1000) < 0 && ch->RxCount() == 0)
            break;
    }
    double s = SecondsSince(start);
    writer.join();
    return static_cast<double>(got) / s / 1e6;
}

void BM_ReceiveThroughput(benchmark::State& state) {
    FakeModule fm;
    if (!fm.Start()) {
        state.SkipWithError("no pty");
        return;
    }
    fm.SetSink(true);
    double plain = 0, channel = 0;
    for (auto _ : state) {
        plain = PlainReadMBps(fm);
        channel = ChannelReadMBps(fm);
    }
    state.counters["plain_MBps"] = plain;
    state.counters["channel_MBps"] = channel;
    state.counters["ratio"] = plain > 0 ? channel / plain : 0;
}
BENCHMARK(BM_ReceiveThroughput)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void Percentiles(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

void BM_OkLatency(benchmark::State& state) {
    FakeModule fm;
    if (!fm.Start()) {
        state.SkipWithError("no pty");
        return;
    }
    auto ch = OpenChannel(fm);
    if (!ch->IsOpen()) {
        state.SkipWithError(ch->GetDeviceError());
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        us.clear();
        std::mutex m;
        std::condition_variable cv;
        int round = 0;
        std::atomic<uint64_t> writtenAt{0};
        bool stop = false;
        std::thread module([&] {
            for (int r = 1;; ++r) {
                {
                    std::unique_lock<std::mutex> g(m);
                    cv.wait(g, [&] { return round >= r || stop; });
                    if (stop) return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300)); // the waiter is waiting
                writtenAt = plat::TickMicros();
                fm.WriteRaw("OK\r\n", 4);
            }
        });
        for (int i = 0; i < 1000; ++i) {
            ch->FlushRx();
            {
                std::lock_guard<std::mutex> g(m);
                ++round;
            }
            cv.notify_one();
            if (ch->WaitFor("OK", 5000) < 0) break;
            uint64_t now = plat::TickMicros();
            us.push_back(static_cast<double>(now - writtenAt.load()));
            ch->WaitData(1); // let the line end arrive before the next flush
        }
        {
            std::lock_guard<std::mutex> g(m);
            stop = true;
        }
        cv.notify_one();
        module.join();
    }
    state.counters["exchanges"] = static_cast<double>(us.size());
    Percentiles(state, us);
}
BENCHMARK(BM_OkLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AtRoundTrip(benchmark::State& state) {
    FakeModule fm;
    if (!fm.Start()) {
        state.SkipWithError("no pty");
        return;
    }
    fm.SetEcho(false);
    auto ch = OpenChannel(fm);
    if (!ch->IsOpen()) {
        state.SkipWithError(ch->GetDeviceError());
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        us.clear();
        for (int i = 0; i < 1000; ++i) {
            ch->FlushRx();
            uint64_t start = plat::TickMicros();
            ch->Write("AT\r", 3);
            if (ch->WaitFor("OK\r\n", 5000) < 0) break;
            us.push_back(static_cast<double>(plat::TickMicros() - start));
        }
    }
    Percentiles(state, us);
}
BENCHMARK(BM_AtRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_IdleWakeups(benchmark::State& state) {
    FakeModule fm;
    if (!fm.Start()) {
        state.SkipWithError("no pty");
        return;
    }
    CChannelConfig cfg;
    cfg.m_nChnlType = static_cast<int>(state.range(0));
    cfg.m_szChnlPort = fm.PtyPath();
    cfg.m_szChnlSpeed = std::string("115200");
    cfg.m_szChnlFormat = std::string("N81");
    cfg.m_szChnlFlow = std::string("N");
    CChannel ch(&cfg);
    if (!ch.IsOpen()) {
        state.SkipWithError(ch.GetDeviceError());
        return;
    }
    auto* dev = static_cast<CTtyDevice*>(ch.Device());
    double perSecond = 0, cpuPct = 0;
    for (auto _ : state) {
        ch.Write("AT\r", 3);
        ch.WaitFor("OK", 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        const uint64_t turns = dev->WorkerTurns();
        const double cpu = CpuSeconds();
        const uint64_t start = plat::TickMicros();
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        const double s = SecondsSince(start);
        perSecond = static_cast<double>(dev->WorkerTurns() - turns) / s;
        cpuPct = (CpuSeconds() - cpu) / s * 100.0;
    }
    state.counters["wakeups_per_s"] = perSecond;
    state.counters["cpu_pct"] = cpuPct;
}
BENCHMARK(BM_IdleWakeups)
    ->ArgName("type")
    ->Arg(CHNLTYPE_SERIAL)
    ->Arg(CHNLTYPE_USB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
