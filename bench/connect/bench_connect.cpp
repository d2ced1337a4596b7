// The receive thread's per-block work: matching twelve armed URC texts in a
// block (with the kept tail of the last one) and masking SIM PINs before the
// block is shown.
#include "IdentifyParse.h"
#include "UrcSlotTable.h"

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

} // namespace

BENCHMARK_MAIN();
