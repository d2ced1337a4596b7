#include "messaging/core/CallLines.h"

namespace call {

Sorted LineAssembly::Feed(std::string_view bytes, atreply::ResultCodes codes) {
    for (char c : bytes)
        if (c != '\0') m_partial.push_back(c);
    Sorted out;
    auto take = [&](std::size_t n) {
        Sorted s = SortLines(std::string_view(m_partial).substr(0, n), codes);
        out.progress.insert(out.progress.end(), s.progress.begin(), s.progress.end());
        out.unsolicited += s.unsolicited;
        m_partial.erase(0, n);
    };
    const std::size_t lineEnd = m_partial.find_last_of("\r\n");
    if (lineEnd != std::string::npos) take(lineEnd + 1);
    // No line end in sight: what came is shown as it stands.
    if (m_partial.size() >= kMaxLine) take(m_partial.size());
    return out;
}

} // namespace call
