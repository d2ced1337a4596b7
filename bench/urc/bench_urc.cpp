// What URC matching costs the receive thread per MiB received: each block
// read in a pass is matched against a snapshot of the slots (taken under the
// table's lock), with no slot armed and with all twelve armed. The receive
// thread must stay far ahead of any link a module has (USB high speed is
// about 53 MB/s), so a flood never backs up behind the matching.
#include "urc/core/UrcDirective.h"
#include "urc/core/UrcSlotTable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t kMiB = 1 << 20;

// Texts engineers wait for; the framed set begins and ends with CR LF, the
// hardest case for a search on AT traffic, where nearly every line starts so.
const char* const kPlain[kUrcSlotCount] = {
    "\"+CREG: 1\"",  "\"RING\"",   "\"+CMTI: \"SM\"\"", "\"NO CARRIER\"", "\"+CGREG: 5\"", "\"#SYSSTART\"",
    "\"+CEREG: 1\"", "\"+CUSD:\"", "\"+CLIP:\"",        "\"SRING\"",      "\"+CMT:\"",     "\"BUSY\""};
const char* const kFramed[kUrcSlotCount] = {"\"<CR-LF>+CREG: 1<CR-LF>\"",
                                            "\"<CR-LF>RING<CR-LF>\"",
                                            "\"<CR-LF>+CMTI: \"SM\",\"",
                                            "\"<CR-LF>NO CARRIER<CR-LF>\"",
                                            "\"<CR-LF>+CGREG: 5<CR-LF>\"",
                                            "\"<CR-LF>#SYSSTART<CR-LF>\"",
                                            "\"<CR-LF>+CEREG: 1<CR-LF>\"",
                                            "\"<CR-LF>+CUSD:\"",
                                            "\"<CR-LF>+CLIP:\"",
                                            "\"<CR-LF>SRING<CR-LF>\"",
                                            "\"<CR-LF>+CMT:\"",
                                            "\"<CR-LF>BUSY<CR-LF>\""};

enum Armed { kNone = 0, kTwelvePlain = 1, kTwelveFramed = 2 };

void Arm(UrcSlotTable& table, int armed) {
    if (armed == kNone) return;
    for (const char* text : armed == kTwelvePlain ? kPlain : kFramed) {
        UrcArmFields f;
        f.urc = text;
        f.timeout = "30s";
        table.Arm(f);
    }
}

// A MiB of module traffic: replies, with a URC none of the slots waits for
// now and then.
std::string Traffic() {
    std::string b;
    int n = 0;
    while (b.size() < kMiB) {
        b += "\r\n+CSQ: 17,99\r\n\r\nOK\r\n";
        if (++n % 50 == 0) b += "\r\n+CREG: 5\r\n";
    }
    b.resize(kMiB);
    return b;
}

// One MiB in blocks of range(1) bytes, each matched as a pass does it.
void BM_MatchPerMiB(benchmark::State& state) {
    UrcSlotTable table;
    Arm(table, static_cast<int>(state.range(0)));
    const std::string traffic = Traffic();
    const std::size_t block = static_cast<std::size_t>(state.range(1));
    UrcMatcher matcher;
    std::size_t hits = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < traffic.size(); at += block) {
            const std::string_view b = std::string_view(traffic).substr(at, block);
            hits += matcher.Feed(b, table.Snapshot()).size();
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
    state.SetLabel(state.range(0) == kNone
                       ? "no slot armed"
                       : (state.range(0) == kTwelvePlain ? "12 armed" : "12 armed, CR LF framed"));
}
BENCHMARK(BM_MatchPerMiB)
    ->ArgsProduct({{kNone, kTwelvePlain, kTwelveFramed}, {4096, 64 * 1024, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

// The snapshot alone: what an empty table and a full one cost per pass.
void BM_Snapshot(benchmark::State& state) {
    UrcSlotTable table;
    Arm(table, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(table.Snapshot());
}
BENCHMARK(BM_Snapshot)->Arg(kNone)->Arg(kTwelveFramed);

} // namespace

BENCHMARK_MAIN();
