// What the command tree needs of the terminal to run an item. The terminal
// implements it; the tree calls it from Enter and ExecuteSelectedItem.
#pragma once

#include <string>

class ICommandSink {
public:
    virtual ~ICommandSink() = default;
    // Puts an item's text (8-bit bytes, control tokens already replaced) into
    // the input line; nothing is sent.
    virtual void PutCommandText(const std::string& text) = 0;
    // Puts the text into the input line and runs it through Send/Execute
    // when a module is connected (the terminal decides; not connected: the
    // text only stays in the input line).
    virtual void ExecuteCommandText(const std::string& text) = 0;
};
