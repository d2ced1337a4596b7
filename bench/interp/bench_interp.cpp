// Cost of recognising a directive line and of planning one Send/Execute: both
// run on the GUI thread for every executed line, also for sequencer loops
// with short periods.
#include "terminal/core/DirectiveEngine.h"
#include "terminal/core/DirectiveTable.h"
#include "terminal/core/ScriptState.h"
#include "terminal/core/SendExecutePlanner.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RecognizeLastKeyword(benchmark::State& state) {
    const std::string line = "ZQ##CLEAR_OUTPUT_SCREEN";
    // Only the call inside this loop is timed. DoNotOptimize keeps the unused result alive, so the
    // compiler can't drop the work.
    for (auto _ : state)
        benchmark::DoNotOptimize(RecognizeDirective(line));
}
BENCHMARK(BM_RecognizeLastKeyword);

void BM_RecognizeNoDirective(benchmark::State& state) {
    const std::string line = "AT+CGDCONT=1,\"IP\",\"internet\"";
    for (auto _ : state)
        benchmark::DoNotOptimize(RecognizeDirective(line));
}
BENCHMARK(BM_RecognizeNoDirective);

// The planner takes its sink by reference. Empty overrides keep the cost of updating input fields
// out of the timing.
struct NullSink : ISendInputSink {
    void SetInputLine(std::string_view) override {}
    void SetHexInput(std::string_view) override {}
};

void BM_PlanAtLine(benchmark::State& state) {
    NullSink sink;
    SendExecutePlanner planner(nullptr, sink);
    SendInput in;
    in.inputLine = "AT+CSQ [500 ms]";
    // The 15 characters of inputLine as hex, each followed by a space: "A" is 41, "]" is 5d.
    // Change both strings together or they describe different input.
    in.hexLine = "41 54 2b 43 53 51 20 5b 35 30 30 20 6d 73 5d ";
    in.showAlways = true;
    in.hexView = true;
    in.channelOpen = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(planner.Plan(in));
}
BENCHMARK(BM_PlanAtLine);

void BM_PlanLongSmsBody(benchmark::State& state) {
    NullSink sink;
    SendExecutePlanner planner(nullptr, sink);
    SendInput in;
    // The text ends with Ctrl-Z (0x1A), so an argument of 160 plans 161 bytes.
    in.inputLine = std::string(static_cast<size_t>(state.range(0)), 'x') + "\x1A";
    in.channelOpen = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(planner.Plan(in));
    // Counts the body without its Ctrl-Z, 160 or 4096 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanLongSmsBody)->Arg(160)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
