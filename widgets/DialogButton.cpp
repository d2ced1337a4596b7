/*
 * Builds a dialog push button whose minimum size is worked out after its caption and bold font are
 * set.
 */
#include "widgets/DialogButton.h"

#include <QFont>
#include <QPushButton>
#include <QString>

#include <algorithm>

QPushButton* MakeBoldButton(QWidget* parent, const char* name, const char* text, int minWidth, int minHeight) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(name);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    b->setAutoDefault(false);
    // With both minimums 0 no floor is set; a minWidth of 80 with a hint of 95 gives 95.
    if (minWidth > 0 || minHeight > 0)
        b->setMinimumSize(std::max(minWidth, b->sizeHint().width()), std::max(minHeight, b->sizeHint().height()));
    return b;
}
