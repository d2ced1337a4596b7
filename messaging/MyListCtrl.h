// The list control of the messaging dialogs: the SMS inbox, the SIM
// phonebook and the last dialled numbers share its look and its sort.
//
// A report list with grid lines and whole-row selection. Each row stands for
// something of its owner's (an entry of a vector) and carries its key, so
// whatever order the rows are shown in, an action on a row acts on that
// row's own entry. Once filled, rows are coloured by their position and the
// sorted column is tinted (listorder::TextColour, BackColour). A click on a
// column header sorts by it, ascending first and then turn about: "#" by
// number, the other columns by text without regard to case; rows with equal
// cells keep their first order.
#pragma once

#include <QTableWidget>

#include <string>
#include <vector>

class CMyListCtrl : public QTableWidget {
    Q_OBJECT

public:
    explicit CMyListCtrl(QWidget* parent = nullptr);

    struct Column {
        QString caption;
        int width; // at least: a caption that needs more gets more
    };
    void SetColumns(const std::vector<Column>& columns);

    struct Row {
        std::vector<std::string> cells; // 8-bit texts, shown as Latin-1
        int key = -1;                   // what the row stands for (its owner's entry)
    };
    // Empties the list and shows `rows` in their order (sorted again when a
    // column was sorted before); the colours are on from then on.
    void Fill(const std::vector<Row>& rows);
    // Every row gone (the colours stay as they are).
    void DeleteAllItems();

    // The key of the row shown at `row`; -1 for none.
    int KeyOf(int row) const;
    // The key of the selected row; -1 when none is selected.
    int SelectedKey() const;
    // Selects the row that carries `key` (none when no row does).
    void SelectKey(int key);
    // The text of a cell as 8-bit bytes.
    std::string Text(int row, int column) const;

    // Sorts by `column` (what a header click does, with its direction).
    void SortByColumn(int column, bool ascending);

    // Rows are coloured (set by the first fill).
    bool m_bColor = false;

signals:
    // The selected row changed: its key, -1 for none.
    void SelectionKeyChanged(int key);

private:
    void OnHeaderClicked(int column);
    void Recolour();

    int m_sortColumn = -1;
    bool m_sortAscending = true;
};

// The phonebook and the call dialog use the same control.
using CPbListCtrl = CMyListCtrl;
using CLastCallListCtrl = CMyListCtrl;
