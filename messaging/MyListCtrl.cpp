/*
 * Shows text rows in a table that can be sorted by a header click without losing track of which
 * entry a row stands for. Fill stores a row's key and first position on its column 0 cell, and
 * sorting moves whole cells, so both travel with the row. A sort starts from those first
 * positions, not from the order on screen. Colours depend on the screen position, so they are set
 * again once the rows have moved.
 */
#include "messaging/MyListCtrl.h"

#include "messaging/core/ListOrder.h"

#include <QHeaderView>

#include <algorithm>

namespace {
constexpr int kKeyRole = Qt::UserRole;            // on the row's first cell
constexpr int kFirstOrderRole = Qt::UserRole + 1; // the row's place in its fill

QColor ToColor(const listorder::Rgb& c) {
    return QColor(c.r, c.g, c.b);
}
} // namespace

CMyListCtrl::CMyListCtrl(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setSortingEnabled(false); // our own sort: stable, numeric "#", rows keep their keys
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CMyListCtrl::OnHeaderClicked);
    // Qt's signal carries no row, so the key is looked up at that moment; a cleared selection
    // gives -1.
    connect(this, &QTableWidget::itemSelectionChanged, this,
            [this] { emit SelectionKeyChanged(SelectedKey()); });
}

void CMyListCtrl::SetColumns(const std::vector<Column>& columns) {
    setColumnCount(static_cast<int>(columns.size()));
    QStringList captions;
    for (const Column& c : columns)
        captions << c.caption;
    setHorizontalHeaderLabels(captions);
    const QFontMetrics fm(horizontalHeader()->font());
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        // Room for the caption and the sort mark, whatever the font.
        const int need = fm.horizontalAdvance(columns[i].caption) + 2 * fm.height();
        // A caption 40 pixels wide in a font 15 high needs 40 + 2 * 15 = 70, so a wanted width of
        // 50 becomes 70 and one of 90 stays.
        setColumnWidth(i, std::max(columns[i].width, need));
    }
}

void CMyListCtrl::DeleteAllItems() {
    clearContents();
    setRowCount(0);
}

void CMyListCtrl::Fill(const std::vector<Row>& rows) {
    const QSignalBlocker block(this);
    DeleteAllItems();
    setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            // A row with fewer cells than columns gets empty texts for the rest; cells beyond the
            // last column are ignored.
            const std::string& text =
                c < static_cast<int>(rows[r].cells.size()) ? rows[r].cells[c] : std::string();
            // The length is passed so that a zero byte does not end the text. Latin-1 maps each
            // byte to one character, which lets Text return the same bytes.
            auto* item =
                new QTableWidgetItem(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (c == 0) {
                item->setData(kKeyRole, rows[r].key);
                item->setData(kFirstOrderRole, r);
            }
            setItem(r, c, item);
        }
    }
    m_bColor = true;
    if (m_sortColumn >= 0)
        SortByColumn(m_sortColumn, m_sortAscending);
    else
        Recolour();
    emit SelectionKeyChanged(-1);
}

int CMyListCtrl::KeyOf(int row) const {
    const QTableWidgetItem* first = row >= 0 && row < rowCount() ? item(row, 0) : nullptr;
    return first != nullptr ? first->data(kKeyRole).toInt() : -1;
}

int CMyListCtrl::SelectedKey() const {
    const QList<QTableWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : KeyOf(items.front()->row());
}

void CMyListCtrl::SelectKey(int key) {
    for (int r = 0; r < rowCount(); ++r) {
        if (KeyOf(r) == key) {
            selectRow(r);
            setCurrentCell(r, 0);
            return;
        }
    }
    clearSelection();
}

std::string CMyListCtrl::Text(int row, int column) const {
    const QTableWidgetItem* i = item(row, column);
    return i != nullptr ? i->text().toLatin1().toStdString() : std::string();
}

void CMyListCtrl::OnHeaderClicked(int column) {
    // m_sortColumn starts at -1, so the first click sorts ascending; a second click on that column
    // turns it, and another column starts ascending again.
    const bool ascending = column == m_sortColumn ? !m_sortAscending : true;
    SortByColumn(column, ascending);
}

void CMyListCtrl::SortByColumn(int column, bool ascending) {
    if (column < 0 || column >= columnCount()) return;
    m_sortColumn = column;
    m_sortAscending = ascending;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);

    // The rows in their first order, so that equal cells always come out in
    // that order, whatever sorts came before.
    const int n = rowCount();
    // byFill maps a first position to the row now showing it. If rows 0, 1, 2 on screen have first
    // positions 2, 0, 1, byFill becomes 1, 2, 0.
    std::vector<int> byFill(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        const QTableWidgetItem* first = item(r, 0);
        const int order = first != nullptr ? first->data(kFirstOrderRole).toInt() : r;
        byFill[static_cast<std::size_t>(std::clamp(order, 0, n - 1))] = r;
    }
    std::vector<std::string> cells;
    for (int r : byFill)
        cells.push_back(Text(r, column));
    // The order holds places in byFill, not screen rows: with byFill 1, 2, 0 and an order starting
    // with 2, the new top row comes from row byFill[2] = 0.
    const std::vector<std::size_t> order = listorder::SortOrder(cells, column, ascending);

    // Read while the cells are still in place, because the key sits on a cell; the selection
    // itself stays with the screen position, not with the moved row.
    const int selected = SelectedKey();
    const QSignalBlocker block(this);
    std::vector<std::vector<QTableWidgetItem*>> taken(static_cast<std::size_t>(n));
    // All cells are taken out before one is put back, as setItem deletes the item it replaces.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < columnCount(); ++c)
            taken[static_cast<std::size_t>(r)].push_back(takeItem(r, c));
    for (int r = 0; r < n; ++r) {
        const int from = byFill[order[static_cast<std::size_t>(r)]];
        for (int c = 0; c < columnCount(); ++c)
            setItem(r, c, taken[static_cast<std::size_t>(from)][static_cast<std::size_t>(c)]);
    }
    if (selected >= 0) SelectKey(selected);
    Recolour();
}

void CMyListCtrl::Recolour() {
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem* i = item(r, c);
            if (i == nullptr) continue;
            if (!m_bColor) {
                // An empty QVariant removes the colour, so the cell falls back to the widget's
                // own.
                i->setData(Qt::ForegroundRole, QVariant());
                i->setData(Qt::BackgroundRole, QVariant());
                continue;
            }
            i->setForeground(ToColor(listorder::TextColour(r)));
            i->setBackground(ToColor(listorder::BackColour(r, c == m_sortColumn)));
        }
    }
}
