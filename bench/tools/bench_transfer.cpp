// How fast a file goes to the module: transfer::Send (chunks under the
// exchange lock, flow control on the transmit ring, the serial back-end's
// worker) against a plain write loop on the same pseudo-terminal, both into
// the fake module in sink mode. The figure that matters is the ratio
// (counter "of_plain"): a pty has no line speed, so it shows what the tool
// itself costs on top of the port.
#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "platform/ExchangeLock.h"
#include "tests/fakemodule/FakeModule.h"
#include "tools/core/FileTransfer.h"
#include "tools/core/FirmwareFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kFileBytes = 10 * 1024 * 1024;

std::string MakeFile() {
    char tmpl[] = "/tmp/quva-bench-transfer-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    std::string block(65536, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 13);
    for (std::size_t done = 0; done < kFileBytes; done += block.size())
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    ::close(fd);
    return tmpl;
}

const std::string& File() {
    static const std::string path = MakeFile();
    return path;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Bytes per second of a plain blocking write loop on the pty, `chunk`
// bytes per write.
double PlainRate(std::size_t chunk) {
    FakeModule fm;
    if (!fm.Start()) std::abort();
    fm.SetSink(true);
    const int fd = ::open(fm.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    const int in = ::open(File().c_str(), O_RDONLY);
    std::string buf(chunk, '\0');
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(fd, buf.data() + off, static_cast<std::size_t>(n - off));
            if (w > 0) off += w;
        }
    }
    if (!fm.WaitForReceived(kFileBytes, 120000)) std::abort();
    const double s = Seconds(start);
    ::close(in);
    ::close(fd);
    return kFileBytes / s;
}

double TransferRate() {
    FakeModule fm;
    if (!fm.Start()) std::abort();
    fm.SetSink(true);
    CChannelConfig cfg;
    cfg.m_nChnlType = CHNLTYPE_SERIAL;
    cfg.m_szChnlPort = fm.PtyPath();
    cfg.m_szChnlSpeed = "921600";
    cfg.m_szChnlFormat = "N81";
    cfg.m_szChnlFlow = "N";
    CChannel channel(&cfg);
    if (!channel.IsOpen()) std::abort();
    CCriticalSection lock;
    transfer::Hooks hooks;
    hooks.lock = &lock;
    transfer::Flags flags;
    const auto start = std::chrono::steady_clock::now();
    auto port = transfer::ChannelPort(channel);
    if (transfer::Send(*port, File(), transfer::Options(), hooks, flags) != transfer::kDone) std::abort();
    if (!fm.WaitForReceived(kFileBytes, 120000)) std::abort();
    return kFileBytes / Seconds(start);
}

void BM_TransferAgainstPlainLoop(benchmark::State& state) {
    double plain = 0, plainBig = 0, tool = 0;
    for (auto _ : state) {
        plain = PlainRate(256);
        plainBig = PlainRate(65536);
        tool = TransferRate();
    }
    state.counters["plain256_MBps"] = plain / 1e6;
    state.counters["plain64k_MBps"] = plainBig / 1e6;
    state.counters["transfer_MBps"] = tool / 1e6;
    state.counters["of_plain64k"] = tool / plainBig;
}
BENCHMARK(BM_TransferAgainstPlainLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirmwareHeader(benchmark::State& state) {
    std::uint8_t bytes[196] = {196, 0, '1', '0', '.', '2', '7', '.', '3', '4', '1'};
    bytes[68] = 1;
    for (auto _ : state) {
        firmware::Header h;
        benchmark::DoNotOptimize(firmware::ParseHeader(bytes, sizeof bytes, 4096, h));
        benchmark::DoNotOptimize(firmware::CompareVersions("10.20.345", h.targetVersion));
    }
}
BENCHMARK(BM_FirmwareHeader);

} // namespace

BENCHMARK_MAIN();
