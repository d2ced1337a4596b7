// Fuzz target: the conversion of a directive between its single-row and
// multi-row forms, as the command tree's menu runs it on lines of a custom
// file.
//
// Input: the directive item's text, then the texts of the items after it,
// parts separated by 0x01.
//
// Properties: a conversion never fails on any input; rows become one line
// that converts back to the same rows, each value trimmed and an empty one
// written "" (the default time-out and 0 for the count of values of the IF
// and wait-for-string forms); a line becomes rows whose line converts back to
// rows again the same (one round makes the form stable); a refusal or no
// change leaves the commands as they were.
#include "commands/core/DirectiveForms.h"
#include "platform/StrUtil.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string EmptyWritten(const cmdfile::DirectiveFamilyDef& def, size_t i) {
    const bool exchange =
        def.family == cmdfile::DirectiveFamily::If || def.family == cmdfile::DirectiveFamily::String;
    if (exchange && def.labels[i] == "Timeout:") return cmdfile::kDefaultExchangeTimeout;
    return exchange && def.labels[i] == "HowManyValues:" ? "0" : "\"\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> parts = fuzz::Split(fuzz::Bytes(data, size));
    std::vector<cmdfile::CommandEntry> commands;
    for (std::string_view p : parts)
        commands.push_back({std::string(p), false, false, false});
    const std::vector<cmdfile::CommandEntry> before = commands;

    const auto form = cmdfile::RecognizeDirectiveForm(commands[0].text);
    const cmdfile::FormChange c = cmdfile::ConvertDirectiveForm(commands, 0);
    if (c.result != cmdfile::FormChange::Converted) {
        FUZZ_CHECK(commands == before);
        FUZZ_CHECK((c.result == cmdfile::FormChange::NotDirective) == !form.has_value());
        FUZZ_CHECK((c.result == cmdfile::FormChange::Invalid) == !c.message.empty());
        return 0;
    }
    FUZZ_CHECK(form.has_value());
    const auto& labels = form->def->labels;
    const size_t n = labels.size();
    if (form->singleRow) {
        FUZZ_CHECK(commands.size() == before.size() + n);
        FUZZ_CHECK(commands[0].text == form->def->multiKeyword);
        for (size_t i = 0; i < n; ++i)
            FUZZ_CHECK(str::StartsWith(commands[1 + i].text, labels[i]));
        // Back to one line, and to rows again: the same rows.
        std::vector<cmdfile::CommandEntry> rows = commands;
        FUZZ_CHECK(cmdfile::ConvertDirectiveForm(commands, 0).result == cmdfile::FormChange::Converted);
        FUZZ_CHECK(cmdfile::ConvertDirectiveForm(commands, 0).result == cmdfile::FormChange::Converted);
        for (size_t i = 1; i <= n; ++i) {
            const std::string value = rows[i].text.substr(labels[i - 1].size());
            const std::string again = commands[i].text.substr(labels[i - 1].size());
            FUZZ_CHECK(again == (value.empty() ? EmptyWritten(*form->def, i - 1) : value));
        }
    } else {
        FUZZ_CHECK(commands.size() + n == before.size());
        std::vector<cmdfile::CommandEntry> line = commands;
        FUZZ_CHECK(cmdfile::ConvertDirectiveForm(line, 0).result == cmdfile::FormChange::Converted);
        for (size_t i = 0; i < n; ++i) {
            const std::string value = str::Trim(before[1 + i].text.substr(labels[i].size()));
            const std::string expected =
                std::string(labels[i]) + (value.empty() ? EmptyWritten(*form->def, i) : value);
            FUZZ_CHECK(line[1 + i].text == expected);
        }
    }
    return 0;
}
