// The network analyzer's parsers on the replies of the reply book, and on
// a large operator-name table and scan (what a real module may send).
#include "tests/fakemodule/NetworkBook.h"
#include "tools/core/NetMoni.h"
#include "tools/core/NetOperatorScan.h"
#include "tools/core/NetRegistration.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_MoniServing(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(net::MoniServingText(netbook::kMoniServing3G));
}
BENCHMARK(BM_MoniServing);

void BM_MoniTable2G(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(net::ParseMoniTable(netbook::kMoniTable2G, 1));
}
BENCHMARK(BM_MoniTable2G);

void BM_MoniTable3G(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(net::ParseMoniTable(netbook::kMoniTable3G, 2));
}
BENCHMARK(BM_MoniTable3G);

void BM_CopsScan(benchmark::State& state) {
    // Passes the same second argument, 7, as the large scan below, so the two timings differ only
    // by the reply.
    for (auto _ : state)
        benchmark::DoNotOptimize(net::ParseCopsScan(netbook::kCopsScan, 7));
}
BENCHMARK(BM_CopsScan);

// A scan of 100 operators.
void BM_CopsScanLarge(benchmark::State& state) {
    std::string reply = "\r\n+COPS: ";
    // For i = 9 this appends (1,"Operator 9","Op9","20009",1) and a comma; the last field cycles
    // through 0 to 7.
    for (int i = 0; i < 100; ++i)
        reply += "(1,\"Operator " + std::to_string(i) + "\",\"Op" + std::to_string(i) + "\",\"" +
                 std::to_string(20000 + i) + "\"," + std::to_string(i % 8) + "),";
    // The last entry already ends in a comma, so this leading one yields the empty field ",,"
    // between the operators and the two range lists.
    reply += ",(0-4),(0-2)\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(net::ParseCopsScan(reply, 7));
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(reply.size()));
}
BENCHMARK(BM_CopsScanLarge);

// A 60 KB operator-name table, looked up at its end.
void BM_CopnLookup(benchmark::State& state) {
    std::string reply = "\r\n";
    // Codes run from 100000 to 101999. The key looked up below is the last row's (i = 1999), so a
    // new row count needs a new key.
    for (int i = 0; i < 2000; ++i)
        reply +=
            "+COPN: \"" + std::to_string(100000 + i) + "\",\"Operator number " + std::to_string(i) + "\"\r\n";
    reply += "\r\nOK\r\n";
    // Built once before the loop, so the timing covers the lookup alone; the byte rate below
    // therefore uses the table's size, not the reply's.
    const std::string table = net::CopnTable(reply);
    for (auto _ : state)
        benchmark::DoNotOptimize(net::CopnLookup(table, "101999"));
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(table.size()));
}
BENCHMARK(BM_CopnLookup);

} // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
