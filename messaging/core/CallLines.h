// The lines a call's watch reads on its own, put together across reads.
//
// The watch reads whatever the module sent since its last look, cut
// wherever the reads cut it. Whole lines are sorted (call progress on one
// side, everything else on the other) as soon as their line end came; the
// start of a line still arriving waits for the next read. A line that grows
// past kMaxLine without a line end is handed over as it stands, so a module
// that never ends its line cannot fill the memory. Qt-free.
#pragma once

#include "messaging/core/Calls.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace call {

class LineAssembly {
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;
    // The whole lines that `bytes` completes (NULs dropped), sorted in the
    // reply mode `codes`.
    Sorted Feed(std::string_view bytes, atreply::ResultCodes codes);
    // The start of a line still arriving.
    const std::string& Partial() const { return m_partial; }
    void Clear() { m_partial.clear(); }

private:
    std::string m_partial;
};

} // namespace call
