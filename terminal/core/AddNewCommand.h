// What "Add New" stores for a line of the input line.
//
// The line becomes a new command at the end of the selected custom root.
// Control bytes in it (0x1A, 0x1B, CR, LF; the Ins buttons put them there)
// are stored as the tokens "<CTRL-Z>", "<ESC>", "<CR>", "<LF>" and the item
// is marked as one whose tokens are turned back into bytes when it is sent.
// A line that is exactly the keyword of a multi-row directive also gets the
// directive's parameter rows, each a key followed by an empty value (two
// double quotes) or 0, for the engineer to fill in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace addnew {

// The parameter rows of a multi-row directive, in order: key and value.
struct TemplateRow {
    const char* key;
    const char* value;
};
struct DirectiveTemplate {
    const char* keyword;
    std::vector<TemplateRow> rows;
};
// "ZQ##WAIT_4_URC", "ZQ##WAIT_4_OK", "ZQ##IF", "ZQ##WAIT_4_STRING".
const std::vector<DirectiveTemplate>& Templates();

struct NewCommand {
    std::string text;              // trimmed; control bytes as tokens
    bool tokens = false;           // the line held control bytes
    std::vector<std::string> rows; // parameter rows to add after it ("Timeout:0", ...)
};

// Nothing (nullopt) for an empty line, a line of blanks only, or the line
// "My Commands" (after trimming).
std::optional<NewCommand> PlanNewCommand(std::string_view line);

} // namespace addnew
