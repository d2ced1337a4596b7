// A row of controls that wraps: items stand left to right at their preferred
// width and go on to the next line when the row is too narrow. A window
// with such rows is as narrow as its widest single item allows, not as wide
// as a whole row.
//
// An item added with Qt::AlignRight, and every item after it on its line,
// stands at the right end of the line. An item wider than the whole row gets
// the row's width (down to its own minimum), so a tool bar shows its
// overflow button rather than widening the window.
#pragma once

#include <QLayout>
#include <QList>

class CFlowLayout : public QLayout {
public:
    explicit CFlowLayout(QWidget* parent = nullptr, int hSpacing = 6, int vSpacing = 4);
    ~CFlowLayout() override;

    // Adds a widget; Qt::AlignRight puts it (and what follows on its line) at the right end.
    void AddWidget(QWidget* w, Qt::Alignment alignment = {});

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int DoLayout(const QRect& rect, bool testOnly) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing, m_vSpacing;
};
