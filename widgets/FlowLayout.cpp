#include "widgets/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <vector>

CFlowLayout::CFlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

CFlowLayout::~CFlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CFlowLayout::AddWidget(QWidget* w, Qt::Alignment alignment) {
    addWidget(w);
    if (alignment) setAlignment(w, alignment);
}

void CFlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int CFlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* CFlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* CFlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations CFlowLayout::expandingDirections() const {
    return {};
}

bool CFlowLayout::hasHeightForWidth() const {
    return true;
}

int CFlowLayout::heightForWidth(int width) const {
    return DoLayout(QRect(0, 0, width, 0), true);
}

QSize CFlowLayout::minimumSize() const {
    QSize s;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty()) s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize CFlowLayout::sizeHint() const {
    int w = 0, h = 0, n = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        w += hint.width() + (n++ > 0 ? m_hSpacing : 0);
        h = std::max(h, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void CFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    DoLayout(rect, false);
}

int CFlowLayout::DoLayout(const QRect& rect, bool testOnly) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    std::vector<std::vector<Placed>> lines(1);
    int x = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize min = item->minimumSize();
        const QSize hint = item->sizeHint().expandedTo(min);
        const int w = std::max(min.width(), std::min(hint.width(), area.width()));
        if (!lines.back().empty() && x + m_hSpacing + w > area.width()) {
            lines.emplace_back();
            x = 0;
        }
        x += (lines.back().empty() ? 0 : m_hSpacing) + w;
        lines.back().push_back({item, QSize(w, hint.height())});
    }
    const QMargins m = contentsMargins();
    if (lines.front().empty()) return m.top() + m.bottom();
    int y = area.top();
    for (const std::vector<Placed>& line : lines) {
        int height = 0;
        for (const Placed& p : line)
            height = std::max(height, p.size.height());
        if (!testOnly) {
            // Items from the first right-aligned one on go to the right end.
            size_t right = line.size();
            for (size_t i = 0; i < line.size(); ++i)
                if (line[i].item->alignment() & Qt::AlignRight) {
                    right = i;
                    break;
                }
            int rightWidth = 0;
            for (size_t i = right; i < line.size(); ++i)
                rightWidth += line[i].size.width() + (i > right ? m_hSpacing : 0);
            int lx = area.left();
            for (size_t i = 0; i < line.size(); ++i) {
                if (i == right) lx = std::max(lx, area.right() + 1 - rightWidth);
                const Placed& p = line[i];
                p.item->setGeometry(QRect(QPoint(lx, y + (height - p.size.height()) / 2), p.size));
                lx += p.size.width() + m_hSpacing;
            }
        }
        y += height + m_vSpacing;
    }
    return y - m_vSpacing - area.top() + m.top() + m.bottom();
}
