// The two forms of the directives that carry their parameters either on one
// line or on rows below them, and the conversion from one to the other.
//
//   single row:  ZQ##WAIT_FOR_OK AT+CSQ~5s~"AT"~"ATI"
//   multi row:   ZQ##WAIT_4_OK
//                ATCommand:AT+CSQ
//                Timeout:5s
//                OnOK:"AT"
//                OnTimeout:"ATI"
//
// The rows are ordinary commands of the same root, after the directive.
// Fields are read exactly as the directives themselves read them (the one
// field splitter and row reader of the script language), so a converted
// block does what it did before. Qt-free.
#pragma once

#include "commands/core/CommandFileModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cmdfile {

enum class DirectiveFamily { If, Urc, UrcCount, Ok, String };

// The time-out an IF or wait-for-string line gets when it is made from rows
// whose "Timeout:" is empty: the time a plain command is given to answer.
inline constexpr const char* kDefaultExchangeTimeout = "2s";

struct DirectiveFamilyDef {
    DirectiveFamily family;
    std::string_view singleKeyword; // "ZQ##IIF"
    std::string_view multiKeyword;  // "ZQ##IF"
    std::vector<std::string_view> labels;
};
const DirectiveFamilyDef& FamilyDef(DirectiveFamily family);

struct DirectiveForm {
    const DirectiveFamilyDef* def = nullptr;
    bool singleRow = false; // the text is the single-row form (convert to rows)
};
// Which form a command text begins with, tested in this order (exact case):
// ZQ##IIF, ZQ##IF, ZQ##WAIT&COUNT_FOR_URC, ZQ##WAIT_FOR_URC,
// ZQ##WAIT&COUNT_4_URC, ZQ##WAIT_4_URC, ZQ##WAIT_FOR_OK, ZQ##WAIT_4_OK,
// ZQ##WAIT_FOR_STRING, ZQ##WAIT_4_STRING.
std::optional<DirectiveForm> RecognizeDirectiveForm(std::string_view text);

struct FormChange {
    enum Result {
        NotDirective, // the text is no convertible directive: nothing to do
        NoChange,     // a single row without its first value: nothing to do
        Invalid,      // the block cannot be converted: `message` says why
        Converted,
    } result = NotDirective;
    std::string directive;              // Converted: the directive item's new text
    std::size_t rowsRemoved = 0;        // Converted: items after it that go
    std::vector<std::string> rowsAdded; // Converted: items put right after it
    std::string message;                // Invalid: the text of the box
};

// The conversion of the directive item `text`, followed under its root by
// the items `following` (at least as many as the form has rows, when there
// are). Nothing is changed unless the result is Converted.
//   single -> multi: the values after the keyword and its one separating
//     character, read as the directive reads them. No first value: NoChange.
//     One value missing: the last row is bare. More missing: Invalid.
//     Values past the last row are dropped.
//   multi -> single: the rows must all follow, each with its label (else
//     Invalid); a value holding "~" cannot stand in one line (Invalid). An
//     empty "Timeout:" of the IF and wait-for-string forms is written as
//     kDefaultExchangeTimeout and an empty "HowManyValues:" as 0, which the
//     exchange runs with; any other empty value is written as "" so that the
//     values after it keep their places: a run of "~" would count as one
//     separator.
FormChange ConvertDirectiveForm(std::string_view text, const std::vector<std::string>& following);

// The same on the commands of one root: the command at `index` is the
// directive. Inserted rows carry no marks; the directive keeps its own.
FormChange ConvertDirectiveForm(std::vector<CommandEntry>& commands, std::size_t index);

// The text of the box that refuses a conversion.
std::string InvalidArgumentText(std::string_view detail);

} // namespace cmdfile
