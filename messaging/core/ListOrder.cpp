#include "messaging/core/ListOrder.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace listorder {

Rgb TextColour(int row) {
    return row % 2 == 0 ? Rgb{128, 37, 0} : Rgb{0, 0, 0};
}

Rgb BackColour(int row, bool sortedColumn) {
    if (sortedColumn) return row % 2 == 0 ? Rgb{233, 221, 229} : Rgb{176, 218, 234};
    return row % 2 == 0 ? Rgb{253, 241, 249} : Rgb{196, 238, 254};
}

long long CellNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr long long kMax = std::numeric_limits<long long>::max();
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int d = text[i] - '0';
        n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
    }
    return negative ? -n : n;
}

namespace {
// Latin-1 lower case: ASCII letters and the accented capitals (not the
// multiplication sign 0xD7).
unsigned char Fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    return c;
}
} // namespace

int CompareCells(std::string_view a, std::string_view b, int column) {
    if (column == kNumberColumn) {
        const long long x = CellNumber(a), y = CellNumber(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
        const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::vector<std::size_t> SortOrder(const std::vector<std::string>& cells, int column, bool ascending) {
    std::vector<std::size_t> order(cells.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const int c = CompareCells(cells[x], cells[y], column);
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

} // namespace listorder
