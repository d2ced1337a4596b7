/*
 * Picks the next item whose text matches, going down or up the flattened tree.
 */
#include "commands/core/TreeFind.h"

#include "commands/core/CommandFileFormat.h"

namespace cmdfile {

long FindInOrder(const std::vector<std::string>& texts, const std::vector<bool>& selectable, long start,
                 std::string_view what, const FindOptions& options) {
    const long n = static_cast<long>(texts.size());
    if (n == 0) return -1;
    // An index past the end counts as no selection, so the search runs from one end.
    if (start >= n) start = -1;
    std::string needle = options.matchCase ? std::string(what) : UpperForSearch(what);
    auto matches = [&](long i) {
        // Items beyond the end of the selectable list count as selectable.
        if (i < long(selectable.size()) && !selectable[size_t(i)]) return false;
        const std::string& t = texts[size_t(i)];
        if (options.matchCase) return options.wholeWord ? t == needle : t.find(needle) != std::string::npos;
        std::string u = UpperForSearch(t);
        return options.wholeWord ? u == needle : u.find(needle) != std::string::npos;
    };
    const long step = options.down ? 1 : -1;
    if (start < 0) {
        for (long i = options.down ? 0 : n - 1; i >= 0 && i < n; i += step)
            if (matches(i)) return i;
        return -1;
    }
    for (long k = 1; k < n; ++k) {
        // The second modulo keeps upward steps in range: n = 5, start 1, k = 3 gives -2, then 3.
        long i = ((start + step * k) % n + n) % n;
        if (matches(i)) return i;
    }
    return -1;
}

} // namespace cmdfile
