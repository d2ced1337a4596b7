// Recognition of "ZQ##" directive lines and the splitting of their fields.
//
// Input: one line as typed (or read from a command file).
// Properties: a recognised line begins with the literal it matched, and no
// literal earlier in the table matches it; an unrecognised line matches no
// literal; argument offsets stay inside the literal's end; fields and root
// names never keep their separators.
#include "terminal/core/DirectiveTable.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>

namespace {

bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

bool IsSpeedForm(const DirectiveKeyword& k) {
    return k.id == DirectiveId::ReconnectAt && k.value > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line = fuzz::Bytes(data, size);
    const std::vector<DirectiveKeyword>& table = DirectiveKeywords();
    const DirectiveMatch m = RecognizeDirective(line);

    // The first literal (not a speed form) the line begins with.
    size_t first = table.size();
    for (size_t i = 0; i < table.size() && first == table.size(); ++i)
        if (!IsSpeedForm(table[i]) && StartsWith(line, table[i].text)) first = i;

    if (!m.IsDirective()) {
        FUZZ_CHECK(first == table.size());
        FUZZ_CHECK(m.number == 0 && m.speed.empty());
    } else {
        FUZZ_CHECK(StartsWith(line, "ZQ##"));
        FUZZ_CHECK(first < table.size());
        FUZZ_CHECK(m.id == table[first].id);
        FUZZ_CHECK(m.number >= 1 && static_cast<size_t>(m.number) <= table.size());
        const DirectiveKeyword& k = table[static_cast<size_t>(m.number) - 1];
        FUZZ_CHECK(StartsWith(line, k.text));
        FUZZ_CHECK(m.argOffset >= 1 && static_cast<size_t>(m.argOffset) <= std::strlen(k.text) + 1);
        if (!m.speed.empty()) {
            FUZZ_CHECK(m.id == DirectiveId::ReconnectAt && IsSpeedForm(k));
            FUZZ_CHECK(StartsWith(line, "ZQ##RECONNECT_AT " + m.speed));
        }
        FUZZ_CHECK(!DirectiveName(m.id).empty());
    }

    const std::string args = DirectiveArgs(line, m.argOffset);
    FUZZ_CHECK(args.size() <= line.size());
    for (const std::string& field : SplitDirectiveFields(args))
        FUZZ_CHECK(field.find('~') == std::string::npos);
    for (long offset : {0L, 12L, 18L, m.argOffset, static_cast<long>(line.size()) + 1}) {
        for (bool second : {false, true}) {
            const std::string name = DirectiveRootName(line, offset, second, false);
            FUZZ_CHECK(name.find(',') == std::string::npos);
            FUZZ_CHECK(name.empty() || (name.front() != '"' && name.back() != '"'));
        }
        const std::string whole = DirectiveRootName(line, offset, false, true);
        FUZZ_CHECK(whole.size() <= line.size());
    }
    return 0;
}
