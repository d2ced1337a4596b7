#include "terminal/core/OutputView.h"

#include <algorithm>

namespace output_view {

int ClampScrollBackLines(int lines) {
    return std::clamp(lines, kMinScrollBackLines, kMaxScrollBackLines);
}

TextExtent Measure(std::string_view text, const std::function<int(std::string_view)>& width, int stopWidth) {
    TextExtent e;
    bool decided = false;
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        std::string_view piece =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        ++e.lines;
        if (!decided && !piece.empty()) {
            if (piece.back() == '\r') piece.remove_suffix(1);
            e.widest = std::max(e.widest, width(piece));
            decided = e.widest >= stopWidth;
        }
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return e;
}

ScrollBars Needed(const TextExtent& e, int lineHeight, int roomWidth, int roomHeight) {
    ScrollBars b;
    b.horz = e.widest >= roomWidth;
    b.vert = static_cast<long>(lineHeight) * e.lines >= roomHeight;
    return b;
}

} // namespace output_view
