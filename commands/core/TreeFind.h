// The find step of the command tree, on the items flattened in depth-first
// order (the order of find-next going down; going up is the reverse).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmdfile {

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false; // the whole item text must equal the search text
    bool down = true;
};

// texts[i] and selectable[i] describe item i in depth-first order; `start` is
// the selected item's index or -1. The start item is never tested; with a
// start item the search wraps and ends when it comes back to it; without one
// it runs from one end to the other. Items that cannot be selected (disabled)
// are passed over, so find-next never stalls on them. Returns the index found
// or -1.
long FindInOrder(const std::vector<std::string>& texts, const std::vector<bool>& selectable, long start,
                 std::string_view what, const FindOptions& options);

} // namespace cmdfile
