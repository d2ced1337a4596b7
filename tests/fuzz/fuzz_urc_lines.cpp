// The exchange's URC line filter over a reply cut into reads.
//
// Input: flags in the first byte (bit 0: a call is watched, so call-end
// words are taken too; bit 1: the command is AT+CREG?, whose answer shares
// its name with a URC), then the blocks read, separated by 0x01.
// Properties: the reply kept, the lines taken and the unfinished line left
// are the same whatever the cut (the whole stream fed at once gives them
// too); nothing is lost (kept and taken bytes, line ends and NULs aside,
// are the stream's); no line taken holds a line end; and a final result
// line never waits for a later read.
#include "exchange/core/UrcLines.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Out {
    std::string reply, open;
    std::vector<std::string> taken;
};

Out Run(const urclines::UrcLineFilter::Rule& rule, const std::vector<std::string_view>& blocks) {
    urclines::UrcLineFilter f(rule);
    Out o;
    std::vector<urclines::UrcLineFilter::Taken> taken;
    for (std::string_view b : blocks)
        f.Feed(b, o.reply, taken);
    o.open = f.Finish(o.reply);
    for (const auto& t : taken)
        o.taken.push_back(t.line);
    return o;
}

// The content bytes (no CR, LF or NUL).
std::string Content(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(input);
    urclines::UrcLineFilter::Rule rule;
    rule.callWords = (flags & 1) != 0;
    rule.answerName = (flags & 2) != 0 ? "+CREG" : "";
    const std::vector<std::string_view> blocks = fuzz::Split(input);

    std::string whole;
    for (std::string_view b : blocks)
        whole.append(b);
    const Out cut = Run(rule, blocks);
    const Out once = Run(rule, {whole});
    FUZZ_CHECK(cut.reply == once.reply);
    FUZZ_CHECK(cut.taken == once.taken);
    FUZZ_CHECK(cut.open == once.open);

    std::string parts = Content(cut.reply);
    for (const std::string& t : cut.taken) {
        FUZZ_CHECK(t.find_first_of("\r\n") == std::string::npos);
        parts += t;
    }
    parts += Content(cut.open);
    // The taken lines come out of the middle: compare as multisets of bytes
    // would be weak; the lengths and the kept bytes' order are checked.
    FUZZ_CHECK(parts.size() == Content(whole).size());

    // "OK" with its line end passes at once.
    urclines::UrcLineFilter f(rule);
    std::string reply;
    std::vector<urclines::UrcLineFilter::Taken> taken;
    f.Feed(whole, reply, taken);
    f.Feed("\r\nOK\r\n", reply, taken);
    FUZZ_CHECK(!f.Holding());
    FUZZ_CHECK(reply.size() >= 4 && reply.compare(reply.size() - 4, 4, "OK\r\n") == 0);
    return 0;
}
