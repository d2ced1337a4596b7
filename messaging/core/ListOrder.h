// The look and the order of the messaging lists (SMS inbox, phonebook, last
// dialled numbers): colours by row position, the sorted column tinted, and
// the sort of a clicked column. Qt-free; the list control applies it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace listorder {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Colours of a filled list by row position (counted from 0 as shown, so a
// sort repaints by the new positions): text; background of the sorted
// column; background of the others.
Rgb TextColour(int row);
Rgb BackColour(int row, bool sortedColumn);

// Column 0 ("#") holds storage indexes and sorts by number.
inline constexpr int kNumberColumn = 0;
// The number a "#" cell sorts by: its leading decimal number after blanks
// and an optional sign, saturated; 0 for a cell without one.
long long CellNumber(std::string_view text);
// <0, 0 or >0 as `a` sorts before, with or after `b` in `column`: column 0
// by number, the others by text without regard to case (Latin-1 letters
// too).
int CompareCells(std::string_view a, std::string_view b, int column);
// The order of the rows once sorted by `column`: indexes into `cells` (the
// column's texts, in the rows' first order). Equal cells keep their first
// order in either direction, so every sort is the same whatever came before.
std::vector<std::size_t> SortOrder(const std::vector<std::string>& cells, int column, bool ascending);

} // namespace listorder
