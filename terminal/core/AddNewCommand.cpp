#include "terminal/core/AddNewCommand.h"

#include "platform/StrUtil.h"
#include "terminal/core/SendExecutePlanner.h"

namespace addnew {

const std::vector<DirectiveTemplate>& Templates() {
    static const std::vector<DirectiveTemplate> templates = {
        {"ZQ##WAIT_4_URC", {{"URC:", "\"\""}, {"Timeout:", "0"}, {"OnURC:", "\"\""}, {"OnTimeout:", "\"\""}}},
        {"ZQ##WAIT_4_OK",
         {{"ATCommand:", "\"\""}, {"Timeout:", "0"}, {"OnOK:", "\"\""}, {"OnTimeout:", "\"\""}}},
        {"ZQ##IF",
         {{"ATCommand:", "\"\""},
          {"Timeout:", "0"},
          {"Prefix:", "\"\""},
          {"HowManyValues:", "0"},
          {"Condition:", "\"\""},
          {"OnTRUE:", "\"\""},
          {"OnFALSE:", "\"\""},
          {"OnERROR:", "\"\""},
          {"OnTIMEOUT:", "\"\""}}},
        {"ZQ##WAIT_4_STRING",
         {{"ATCommand:", "\"\""},
          {"Timeout:", "0"},
          {"Prefix:", "\"\""},
          {"HowManyValues:", "0"},
          {"Condition:", "\"\""},
          {"OnStringFound:", "\"\""},
          {"OnStringNotFound:", "\"\""},
          {"OnERROR:", "\"\""},
          {"OnTIMEOUT:", "\"\""}}},
    };
    return templates;
}

std::optional<NewCommand> PlanNewCommand(std::string_view line) {
    if (line.empty() || str::Trim(line) == "My Commands") return std::nullopt;
    NewCommand c;
    c.tokens = line.find_first_of("\x1A\x1B\r\n") != std::string_view::npos;
    if (c.tokens) {
        // A CR LF pair becomes the two tokens in a row; no template rows.
        c.text = str::Trim(sendexec::ControlBytesToTokens(line));
        return c;
    }
    c.text = str::Trim(line);
    if (c.text.empty()) return std::nullopt; // blanks only: no command to store
    for (const DirectiveTemplate& t : Templates()) {
        if (c.text != t.keyword) continue;
        for (const TemplateRow& r : t.rows)
            c.rows.push_back(std::string(r.key) + r.value);
        break;
    }
    return c;
}

} // namespace addnew
