// picocom side by side: the fake module and the measurements of
// bench_receive_gui (TypedCommand, TypedLineInFlood, Memory) with picocom, a
// plain serial terminal program, in the tool's place, so that both can be run
// on the same cores of the same machine and compared.
//
//   TypedCommand      "AT" CR typed into picocom: time until "OK" reaches
//                     its terminal.
//   TypedLineInFlood  a line typed every 100 ms while the module floods at
//                     5 MB/s: the key to the line's arrival at the module.
//   Burst             200 MB as fast as the pty takes: the time until all
//                     of it reached picocom's terminal, and picocom's peak
//                     resident memory.
//
// picocom logs what it receives to a file (--logfile), as the tool logs.
// Its terminal is a pseudo-terminal that this program reads as fast as it
// can: no terminal emulator draws, so picocom's figures here are a lower
// bound of what picocom in an xterm shows. Skipped when picocom is not
// installed. Knobs: QUVA_TYPED_RUNS (90), QUVA_FLOOD_SECONDS (10),
// QUVA_MEMORY_MB (200); a smoke run (QUVA_BENCH_SMOKE) takes small ones.
#include "bench/support/FloodLines.h"
#include "bench/support/Picocom.h"
#include "bench/support/Resident.h"
#include "tests/fakemodule/FakeModule.h"

#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchgui::kLineBytes;
using benchgui::Percentile;
using Setup = benchgui::PicocomSetup;
using Flood = benchgui::PicocomFlood;

bool SmokeRun() {
    return std::getenv("QUVA_BENCH_SMOKE") != nullptr;
}

int Knob(const char* name, int fallback, int smoke) {
    const char* e = std::getenv(name);
    const int v = e != nullptr ? std::atoi(e) : 0;
    return v > 0 ? v : SmokeRun() ? smoke : fallback;
}

void PrintFigures(const char* what, const std::vector<double>& v) {
    std::printf("  %-36s p50 %7.1f ms   p99 %7.1f ms   worst %7.1f ms\n", what, Percentile(v, 0.5),
                Percentile(v, 0.99), Percentile(v, 1.0));
}

void BM_TypedCommand(benchmark::State& state) {
    for (auto _ : state) {
        const int runs = Knob("QUVA_TYPED_RUNS", 90, 5);
        std::string why;
        const std::vector<double> visible = benchgui::PicocomTypedCommand(runs, &why);
        if (visible.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["visible_median_ms"] = Percentile(visible, 0.5);
        std::printf("picocom: typed \"AT\" CR, %d runs 100 ms apart:\n", runs);
        PrintFigures("\"OK\" at picocom's terminal", visible);
    }
}
BENCHMARK(BM_TypedCommand)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TypedLineInFlood(benchmark::State& state) {
    for (auto _ : state) {
        const int seconds = Knob("QUVA_FLOOD_SECONDS", 10, 1);
        std::string why;
        const std::vector<double> toPort = benchgui::PicocomTypedLineInFlood(seconds, &why);
        if (toPort.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["to_port_p99_ms"] = Percentile(toPort, 0.99);
        std::printf("picocom: a line typed every 100 ms during a 5 MB/s flood, %zu of %d at the port:\n",
                    toPort.size(), seconds * 10);
        PrintFigures("the key -> the line at the module", toPort);
    }
}
BENCHMARK(BM_TypedLineInFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Burst(benchmark::State& state) {
    for (auto _ : state) {
        Setup s;
        if (!s.ok) {
            state.SkipWithError(s.why);
            return;
        }
        s.fm.SetSink(true);
        const long megabytes = Knob("QUVA_MEMORY_MB", 200, 5);
        const long lines = megabytes * 1000000 / kLineBytes;
        const long before = s.pico->Shown();
        const auto start = Clock::now();
        double seconds = 0;
        {
            Flood flood(s.fm, lines, 0);
            while (s.pico->Shown() - before < lines * kLineBytes &&
                   Clock::now() - start < std::chrono::seconds(1200))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        const long peak = benchgui::PeakResidentKb(s.pico->Pid());
        state.counters["MB_per_s"] = lines * kLineBytes / 1e6 / seconds;
        state.counters["peak_rss_MB"] = peak / 1024.0;
        std::printf("picocom: %ld MB as fast as the pty takes, all at its terminal after %.1f s (%.1f MB/s); "
                    "peak resident %.1f MB\n",
                    megabytes, seconds, lines * kLineBytes / 1e6 / seconds, peak / 1024.0);
    }
}
BENCHMARK(BM_Burst)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // A terminal program that goes away must not take this one with it.
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
