#include "messaging/core/QueueNote.h"

#include "platform/StrUtil.h"

namespace queuenote {

namespace {

constexpr std::string_view kTerminal = "Terminal: ";

// What `e` is, as the note names it. An exchange without a name is the
// terminal's own (a typed command, a directive's).
std::string Named(const ExchangeRunner::Entry& e) {
    if (!e.label.empty()) {
        if (std::string_view(e.label).substr(0, kTerminal.size()) == kTerminal)
            return "the terminal's " + e.label.substr(kTerminal.size());
        return e.label;
    }
    const std::string command = str::TrimRight(e.detail, "\r\n");
    return command.empty() ? std::string("the terminal's exchange") : "the terminal's " + command;
}

const ExchangeRunner::Entry* Find(const std::vector<ExchangeRunner::Entry>& entries, ExchangeRunner::Id id) {
    for (const ExchangeRunner::Entry& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

} // namespace

bool Waits(const std::vector<ExchangeRunner::Entry>& entries, ExchangeRunner::Id id) {
    const ExchangeRunner::Entry* mine = id != 0 ? Find(entries, id) : nullptr;
    return mine != nullptr && !mine->running;
}

std::string WaitingNote(const std::vector<ExchangeRunner::Entry>& entries, ExchangeRunner::Id id,
                        std::string_view action) {
    if (!Waits(entries, id)) return {};
    // What is ahead of it: the jobs of the one order (a turn's own
    // exchanges go with their turn).
    const ExchangeRunner::Entry* first = nullptr;
    int ahead = 0;
    for (const ExchangeRunner::Entry& e : entries) {
        if (e.id == id) break;
        if (e.within != 0) continue;
        if (first == nullptr || (e.running && !first->running)) first = &e;
        ++ahead;
    }
    std::string note = std::string(action) + " waits for its turn";
    if (first == nullptr) return note;
    // The terminal's turn that runs is named by the command the module is
    // answering in it (a WAIT's, rather than the line that set it off).
    const ExchangeRunner::Entry* named = first;
    if (first->turn && first->running && std::string_view(first->label).substr(0, kTerminal.size()) == kTerminal)
        for (const ExchangeRunner::Entry& e : entries)
            if (e.within == first->id && e.running && e.label.empty() && !e.detail.empty()) named = &e;
    note += ", after " + Named(*named);
    if (ahead > 1) note += " and " + std::to_string(ahead - 1) + " more";
    return note;
}

} // namespace queuenote
