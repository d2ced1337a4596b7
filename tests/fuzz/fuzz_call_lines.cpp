// The call watch's line assembly: what the watch reads during a call, cut
// into reads wherever the reads cut it.
//
// Input: flags in the first byte (bits 0-1: the reply mode, verbose, numeric
// or either), then the blocks read, separated by 0x01.
// Property: the progress of the call and the lines shown are the same
// whatever the cut: fed block by block they equal the whole stream fed at
// once, and what is left over (a line still arriving) is the same.
#include "messaging/core/CallLines.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(input);
    const atreply::ResultCodes codes = (flags & 3) == 0   ? atreply::ResultCodes::Verbose
                                       : (flags & 3) == 1 ? atreply::ResultCodes::Numeric
                                                          : atreply::ResultCodes::Either;
    const std::vector<std::string_view> blocks = fuzz::Split(input);

    call::LineAssembly cut;
    call::Sorted byBlocks;
    std::string whole;
    for (std::string_view block : blocks) {
        whole.append(block);
        const call::Sorted s = cut.Feed(block, codes);
        byBlocks.progress.insert(byBlocks.progress.end(), s.progress.begin(), s.progress.end());
        byBlocks.unsolicited += s.unsolicited;
        FUZZ_CHECK(cut.Partial().size() < call::LineAssembly::kMaxLine);
        FUZZ_CHECK(cut.Partial().find_first_of("\r\n") == std::string::npos);
    }
    call::LineAssembly once;
    const call::Sorted all = once.Feed(whole, codes);
    if (whole.size() < call::LineAssembly::kMaxLine) {
        FUZZ_CHECK(byBlocks.progress == all.progress);
        FUZZ_CHECK(byBlocks.unsolicited == all.unsolicited);
        FUZZ_CHECK(cut.Partial() == once.Partial());
    }
    return 0;
}
