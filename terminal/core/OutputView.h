// Rules of the terminal's output views that need no widget: how much they
// keep (the scroll-back) and when they need their scroll bars.
#pragma once

#include <functional>
#include <string_view>

namespace output_view {

// The views keep the last lines up to the scroll-back (the log file keeps
// everything). The setting "ScrollBackLines" holds it; a stored value out of
// range is named at start and the default used (MainSettings).
constexpr int kDefaultScrollBackLines = 20000;
constexpr int kMinScrollBackLines = 100;
constexpr int kMaxScrollBackLines = 1000000;
int ClampScrollBackLines(int lines);

// Also at most this many characters per view, whatever the line count: a Hex
// line of a large block holds 4096 entries.
constexpr long kMaxViewChars = 16L * 1024 * 1024;
// The Hex view shows each byte as three characters ("%02x "): it keeps the
// dump of at most this many bytes of traffic (its lines' stamps and breaks
// counted too), so that after any amount of traffic both views together stay
// well within 100 MB.
constexpr long kHexViewBytes = 1024L * 1024;
constexpr long kHexViewChars = 3 * kHexViewBytes;
// No bound is set below one full line of either view.
constexpr long kMinViewChars = 64L * 1024;

// What a text needs of the view: its widest line and its number of lines.
struct TextExtent {
    int widest = 0; // widest line measured (see Measure)
    int lines = 0;  // pieces between LFs, an empty last one included
};

// Measures `text` the way the views decide on their scroll bars: the pieces
// separated by LF are counted (an empty last piece too); each non-empty piece
// without one trailing CR is measured with `width` until one is at least
// `stopWidth` wide: from then on pieces are only counted.
TextExtent Measure(std::string_view text, const std::function<int(std::string_view)>& width, int stopWidth);

struct ScrollBars {
    bool horz = false;
    bool vert = false;
};
// A bar is needed when the text is at least as wide (high) as the room the
// view has without bars.
ScrollBars Needed(const TextExtent& e, int lineHeight, int roomWidth, int roomHeight);

} // namespace output_view
