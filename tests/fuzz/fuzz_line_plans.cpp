// What "Add New" makes of an input line, and the words "ZQ##RUN_ZOVRA"
// starts a second instance with.
//
// Input: one line.
// Properties: a stored command holds no control byte (they are tokens),
// has no blank at either end and gets rows only as a directive keyword
// alone; the run's words are none empty, none with a blank, at most three
// when accepted;
// the words accepted for a new instance are no option of the toolkit and
// follow the end of its options, the refused ones come with a reason.
#include "terminal/core/AddNewCommand.h"
#include "terminal/core/RestartPlan.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line = fuzz::Bytes(data, size);

    if (const auto c = addnew::PlanNewCommand(line)) {
        FUZZ_CHECK(c->text.find_first_of("\x1A\x1B\r\n") == std::string::npos);
        FUZZ_CHECK(c->tokens == (line.find_first_of("\x1A\x1B\r\n") != std::string_view::npos));
        FUZZ_CHECK(c->text.empty() || (c->text.front() != ' ' && c->text.back() != ' '));
        FUZZ_CHECK(!c->text.empty());
        if (!c->rows.empty()) {
            FUZZ_CHECK(!c->tokens);
            bool keyword = false;
            for (const addnew::DirectiveTemplate& t : addnew::Templates())
                keyword = keyword || (c->text == t.keyword && c->rows.size() == t.rows.size());
            FUZZ_CHECK(keyword);
        }
    }

    const std::vector<std::string> words = restart::RunWords(line);
    for (const std::string& w : words) {
        FUZZ_CHECK(!w.empty());
        FUZZ_CHECK(w.find(' ') == std::string::npos);
    }
    // Words a new instance gets are never an option of the toolkit, and they
    // always follow the end of its options.
    std::string why;
    if (restart::CheckRunWords(words, why)) {
        FUZZ_CHECK(why.empty());
        FUZZ_CHECK(words.size() <= 3); // a fourth word is refused, never dropped
        for (const std::string& w : words) {
            FUZZ_CHECK(w[0] != '-');
            for (unsigned char c : w)
                FUZZ_CHECK(c >= 0x20 && c != 0x7F);
        }
        const std::vector<std::string> args = restart::RunArgs(words);
        FUZZ_CHECK(!args.empty() && args[0] == "--");
        FUZZ_CHECK(args.size() == words.size() + 1);
    } else {
        FUZZ_CHECK(!why.empty());
    }
    return 0;
}
