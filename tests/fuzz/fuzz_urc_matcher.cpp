// The receive loop's search for the URC watch slots' texts, and its look
// for login prompts, over a stream cut into reads at random places.
//
// Input: parts separated by 0x01. The first part holds the slot texts, one
// per line (LF; up to twelve, an empty line leaves a slot free); the other
// parts are the blocks read from the port, in order.
// Property: a slot is reported for a block as often as the occurrences of
// its text in the whole stream that count end inside that block; an
// occurrence counts when it is the first, or when a CR or LF lies between the
// end of the last counted one and its own end (each line once). So a text
// split over two reads is found once, NULs hide nothing, and the count does
// not depend on the cut.
#include "terminal/core/ReceiveLoop.h"
#include "tests/fuzz/FuzzSupport.h"
#include "urc/core/UrcSlotTable.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> parts = fuzz::Split(fuzz::Bytes(data, size));

    UrcTexts texts;
    const std::vector<std::string_view> lines = fuzz::Split(parts[0], '\n');
    for (size_t i = 0; i < lines.size() && i < texts.size(); ++i)
        texts[i] = std::string(lines[i]);

    UrcMatcher matcher;
    std::string stream;
    for (size_t b = 1; b < parts.size(); ++b) {
        const std::string_view block = parts[b];
        const size_t blockStart = stream.size();
        stream.append(block);

        const std::vector<int> hits = matcher.Feed(block, texts);
        FUZZ_CHECK(std::is_sorted(hits.begin(), hits.end()));

        for (int i = 0; i < kUrcSlotCount; ++i) {
            const std::string& text = texts[static_cast<size_t>(i)];
            long expected = 0;
            if (!text.empty()) {
                // The counted occurrences of the whole stream so far, by end.
                bool any = false;
                size_t last = 0;
                for (size_t p = stream.find(text); p != std::string::npos; p = stream.find(text, p + 1)) {
                    const size_t end = p + text.size();
                    const bool counts = !any || stream.find_first_of("\r\n", last) < end;
                    if (!counts) continue;
                    any = true;
                    last = end;
                    if (end > blockStart) ++expected;
                }
            }
            const long reported = std::count(hits.begin(), hits.end(), i);
            FUZZ_CHECK(reported == expected);
        }

        const PromptFlags prompts = FindPrompts(block);
        FUZZ_CHECK(!(prompts.username && prompts.password));
        FUZZ_CHECK(prompts.username == (block.find("Username:\r\n") != std::string_view::npos ? 1 : 0));
    }
    return 0;
}
