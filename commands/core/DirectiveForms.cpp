#include "commands/core/DirectiveForms.h"

#include "commands/core/WaitDirectives.h"
#include "platform/StrUtil.h"
#include "urc/core/IfDirective.h"
#include "urc/core/UrcDirective.h"

#include <array>

namespace cmdfile {

namespace {

std::vector<std::string_view> Labels(const char* const* keys, std::size_t n) {
    return std::vector<std::string_view>(keys, keys + n);
}

const std::array<DirectiveFamilyDef, 5>& Families() {
    static const std::array<DirectiveFamilyDef, 5> kFamilies = {{
        {DirectiveFamily::If, "ZQ##IIF", "ZQ##IF", Labels(script::kIfRowKeys, 9)},
        {DirectiveFamily::Urc, urc::kWaitForUrc, urc::kWait4Urc,
         std::vector<std::string_view>(std::begin(urc::kRowLabels), std::end(urc::kRowLabels))},
        {DirectiveFamily::UrcCount, urc::kWaitCountForUrc, urc::kWaitCount4Urc,
         std::vector<std::string_view>(std::begin(urc::kRowLabels), std::end(urc::kRowLabels))},
        {DirectiveFamily::Ok, script::kWaitForOk, script::kWait4Ok, Labels(script::kWaitOkRowKeys, 4)},
        {DirectiveFamily::String, script::kWaitForString, script::kWait4String,
         Labels(script::kWaitStringRowKeys, 9)},
    }};
    return kFamilies;
}

// The rows that follow a directive, read as the directives read them: each
// must begin with its label; the value is the rest, unchanged. Reading
// stops at the first row that is missing or carries another label.
std::vector<std::string> ReadBlockRows(const DirectiveFamilyDef& def,
                                       const std::vector<std::string>& following) {
    std::vector<std::string> keys;
    keys.reserve(def.labels.size());
    for (std::string_view l : def.labels)
        keys.emplace_back(l);
    std::vector<const char*> ptrs;
    for (const std::string& k : keys)
        ptrs.push_back(k.c_str());
    return script::ReadRows(following, ptrs.data(), ptrs.size());
}

// What an empty row value becomes in the single row. The exchange of the
// IF and wait-for-string forms needs a time-out and a count of values, and
// refuses a line without them: an empty "Timeout:" writes the default
// time-out (a time-out of 0 would end the wait before any reply, so neither
// the TRUE nor the FALSE line could run), an empty "HowManyValues:" writes
// "0" (no values taken, the OnTRUE line follows an OK), and the line runs.
// Every other empty value is written "" so that it keeps its place: a run of
// "~" counts as one separator.
std::string EmptyValue(const DirectiveFamilyDef& def, std::size_t i) {
    const bool exchange = def.family == DirectiveFamily::If || def.family == DirectiveFamily::String;
    if (exchange && def.labels[i] == std::string_view("Timeout:")) return kDefaultExchangeTimeout;
    if (exchange && def.labels[i] == std::string_view("HowManyValues:")) return "0";
    return "\"\"";
}

} // namespace

const DirectiveFamilyDef& FamilyDef(DirectiveFamily family) {
    for (const DirectiveFamilyDef& d : Families())
        if (d.family == family) return d;
    return Families()[0];
}

std::optional<DirectiveForm> RecognizeDirectiveForm(std::string_view text) {
    struct Test {
        DirectiveFamily family;
        bool singleRow;
    };
    static constexpr Test kOrder[] = {
        {DirectiveFamily::If, true},        {DirectiveFamily::If, false},
        {DirectiveFamily::UrcCount, true},  {DirectiveFamily::Urc, true},
        {DirectiveFamily::UrcCount, false}, {DirectiveFamily::Urc, false},
        {DirectiveFamily::Ok, true},        {DirectiveFamily::Ok, false},
        {DirectiveFamily::String, true},    {DirectiveFamily::String, false},
    };
    for (const Test& t : kOrder) {
        const DirectiveFamilyDef& def = FamilyDef(t.family);
        if (str::StartsWith(text, t.singleRow ? def.singleKeyword : def.multiKeyword))
            return DirectiveForm{&def, t.singleRow};
    }
    return std::nullopt;
}

std::string InvalidArgumentText(std::string_view detail) {
    return "Invalid argument: " + std::string(detail);
}

FormChange ConvertDirectiveForm(std::string_view text, const std::vector<std::string>& following) {
    FormChange c;
    const std::optional<DirectiveForm> form = RecognizeDirectiveForm(text);
    if (!form) return c;
    const DirectiveFamilyDef& def = *form->def;
    const std::size_t n = def.labels.size();

    if (form->singleRow) {
        const std::string keyword(def.singleKeyword);
        std::vector<std::string> values = script::SplitFields(script::ParamText(text, keyword));
        if (values.empty() || values[0].empty()) {
            c.result = FormChange::NoChange;
            return c;
        }
        if (values.size() + 2 <= n) {
            c.result = FormChange::Invalid;
            c.message = InvalidArgumentText("\"" + keyword + "\" takes " + std::to_string(n) +
                                            " values; the line holds " + std::to_string(values.size()) + ".");
            return c;
        }
        values.resize(n); // one missing value is an empty last row; surplus values go
        c.result = FormChange::Converted;
        c.directive = std::string(def.multiKeyword);
        for (std::size_t i = 0; i < n; ++i)
            c.rowsAdded.push_back(std::string(def.labels[i]) + values[i]);
        return c;
    }

    const std::vector<std::string> values = ReadBlockRows(def, following);
    if (values.size() < n) {
        c.result = FormChange::Invalid;
        c.message = InvalidArgumentText("\"" + std::string(def.multiKeyword) + "\" needs its " +
                                        std::to_string(n) + " rows right after it, and row " +
                                        std::to_string(values.size() + 1) + " does not begin with \"" +
                                        std::string(def.labels[values.size()]) + "\". Nothing was changed.");
        return c;
    }
    std::string line = std::string(def.singleKeyword) + " ";
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& v = values[i];
        if (v.find('~') != std::string::npos) {
            c.result = FormChange::Invalid;
            c.message = InvalidArgumentText("the value of \"" + std::string(def.labels[i]) +
                                            "\" holds \"~\", which a single row cannot carry. Nothing was "
                                            "changed.");
            return c;
        }
        if (i > 0) line += "~";
        line += str::Trim(v).empty() ? EmptyValue(def, i) : v;
    }
    c.result = FormChange::Converted;
    c.directive = std::move(line);
    c.rowsRemoved = n;
    return c;
}

FormChange ConvertDirectiveForm(std::vector<CommandEntry>& commands, std::size_t index) {
    if (index >= commands.size()) return FormChange{};
    std::vector<std::string> following;
    for (std::size_t i = index + 1; i < commands.size(); ++i)
        following.push_back(commands[i].text);
    FormChange c = ConvertDirectiveForm(commands[index].text, following);
    if (c.result != FormChange::Converted) return c;
    commands[index].text = c.directive;
    const auto first = commands.begin() + static_cast<long>(index) + 1;
    commands.erase(first, first + static_cast<long>(c.rowsRemoved));
    std::vector<CommandEntry> rows;
    for (const std::string& r : c.rowsAdded)
        rows.push_back(CommandEntry{r, false, false, false});
    commands.insert(commands.begin() + static_cast<long>(index) + 1, rows.begin(), rows.end());
    return c;
}

} // namespace cmdfile
