/*
 * Builds the find box and hands its settings to the tree, which does the searching. The
 * constructor creates and lays out the widgets and connects the buttons. Each click on Find Next
 * runs FindNext, which reads the text, both check boxes and the direction afresh, so a changed
 * setting counts from the next step on.
 */
#include "commands/TreeFindDialog.h"

#include "commands/CTreeCtrlX.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TreeFindDialog::TreeFindDialog(CTreeCtrlX* tree) : QDialog(tree), m_tree(tree) {
    setWindowTitle("Find");
    setModal(false);
    // Closing destroys the object, so a pointer kept to it must not be used after Cancel.
    setAttribute(Qt::WA_DeleteOnClose);

    m_edit = new QLineEdit("Initial Text", this);
    m_matchCase = new QCheckBox("Match case", this);
    m_wholeWord = new QCheckBox("Match whole word", this);
    m_up = new QRadioButton("Up", this);
    m_down = new QRadioButton("Down", this);
    m_down->setChecked(true);
    m_findNext = new QPushButton("Find Next", this);
    m_findNext->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel("Find what:", this));
    findRow->addWidget(m_edit, 1);
    auto* direction = new QGroupBox("Direction", this);
    auto* dirRow = new QHBoxLayout(direction);
    dirRow->addWidget(m_up);
    dirRow->addWidget(m_down);
    auto* optRow = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    checks->addWidget(m_wholeWord);
    checks->addWidget(m_matchCase);
    optRow->addLayout(checks);
    optRow->addWidget(direction);
    auto* left = new QVBoxLayout;
    left->addLayout(findRow);
    left->addLayout(optRow);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_findNext);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(buttons);

    connect(m_findNext, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

bool TreeFindDialog::FindNext() {
    // The tree's texts are 8-bit, so the search text is narrowed to Latin-1 first; a character
    // outside that set cannot be matched as typed.
    return m_tree->FindItem(m_edit->text().toLatin1().toStdString(), m_matchCase->isChecked(),
                            m_wholeWord->isChecked(), m_down->isChecked());
}
