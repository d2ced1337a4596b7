// The port's one sorter (exchange/core/LineSorter) on any bytes: the same
// bytes, whole, cut at any places the input names, and one at a time, give
// the same lines to the same places, the same shown bytes and the same reply;
// what is shown is what was read, in order, but for the lines of a hidden
// request; nothing is held without bound. No port, no clock, no wait: it
// runs at libFuzzer's speed.
//
// Input: a flag byte, then parts separated by \x01: the bytes read before
// the request, the command, the bytes read after it (its reply), the input
// written at its prompt, and the bytes read after that; the last part's
// bytes are where the reads are cut (each byte a piece's length).
//   flags bit 0: the request is hidden        bit 1: the module echoes
//   bit 2: results are digits                 bit 3: a call is watched
//   bit 4: an answer is owed                  bit 5: the request awaits a text ("+CREG: 1")
//   bit 6: the command opens an input         bit 7: the input is typed
#include "tests/fuzz/FuzzSupport.h"

#include "exchange/core/LineSorter.h"

#include <string>
#include <vector>

namespace {

struct Run {
    std::vector<reading::Line> lines;
    std::string shown;
    std::vector<atreply::FinalKind> calls;
    bool done = false;
    std::string text;
    std::size_t finalBegin = std::string::npos;
    bool operator==(const Run&) const = default;
};

struct Script {
    unsigned flags = 0;
    std::string_view before, command, after, input, rest;
};

Run Sort(const Script& s, const std::vector<std::size_t>& cuts) {
    reading::LineSorter sorter;
    const auto now = reading::Clock::now();
    sorter.SetEcho((s.flags & 2) != 0 ? reading::Echo::On : reading::Echo::Unknown);
    sorter.SetForm((s.flags & 4) != 0 ? atreply::ResultCodes::Numeric : atreply::ResultCodes::Verbose);
    sorter.SetCallWatched((s.flags & 8) != 0);
    if ((s.flags & 16) != 0) sorter.Owe(now + std::chrono::hours(1), false);
    reading::Sorted out;
    out.recordLines = true;
    std::size_t k = 0;
    auto feed = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t n = cuts.empty() ? bytes.size() : cuts[k++ % cuts.size()];
            n = std::max<std::size_t>(1, std::min(n, bytes.size()));
            sorter.Feed(bytes.substr(0, n), now, out);
            bytes.remove_prefix(n);
        }
    };
    feed(s.before);
    reading::Rule rule;
    rule.command = std::string(s.command) + "\r";
    rule.show = (s.flags & 1) == 0;
    if ((s.flags & 32) != 0) rule.expect = "+CREG: 1";
    rule.prompt = (s.flags & 64) != 0;
    rule.typedInput = (s.flags & 128) != 0;
    sorter.Begin(rule, sorter.Position());
    feed(s.after);
    sorter.Input(s.input);
    feed(s.rest);
    sorter.ReleaseOpen(out);
    Run r;
    const reading::Collected& c = sorter.Request();
    r.done = c.done;
    r.text = c.text;
    r.finalBegin = c.final.begin;
    r.lines = std::move(out.lines);
    r.shown = std::move(out.shown);
    r.calls = std::move(out.callWords);
    return r;
}

// `shown` is `read` in order with some bytes left out.
bool InOrder(std::string_view shown, std::string_view read) {
    std::size_t at = 0;
    for (char c : shown) {
        at = read.find(c, at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in = fuzz::Bytes(data, size);
    Script s;
    s.flags = fuzz::TakeFlags(in);
    const std::vector<std::string_view> parts = fuzz::Split(in);
    auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view(); };
    s.before = part(0);
    s.command = part(1).substr(0, 64);
    s.after = part(2);
    s.input = part(3);
    s.rest = part(4);
    std::vector<std::size_t> cuts;
    for (char c : part(5))
        cuts.push_back(static_cast<unsigned char>(c) % 16 + 1);

    const Run whole = Sort(s, {});
    FUZZ_CHECK(Sort(s, cuts) == whole);
    FUZZ_CHECK(Sort(s, {1}) == whole);
    const std::string read = std::string(s.before) + std::string(s.after) + std::string(s.rest);
    FUZZ_CHECK(InOrder(whole.shown, read));
    // A shown request leaves nothing out.
    if ((s.flags & 1) == 0) FUZZ_CHECK(whole.shown == read);
    // The reply is what was read, in order.
    FUZZ_CHECK(InOrder(whole.text, read));
    for (const reading::Line& l : whole.lines)
        FUZZ_CHECK(l.text.size() <= reading::LineSorter::kMaxLine);
    return 0;
}
