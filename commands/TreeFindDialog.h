// The find box of the command tree: modeless, find only.
#pragma once

#include <QDialog>

class CTreeCtrlX;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TreeFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit TreeFindDialog(CTreeCtrlX* tree);

    QLineEdit* TextEdit() const { return m_edit; }
    QRadioButton* DownButton() const { return m_down; }
    // One find step with the box's settings; true when an item was selected.
    bool FindNext();

private:
    CTreeCtrlX* m_tree;
    QLineEdit* m_edit;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeWord;
    QRadioButton* m_up;
    QRadioButton* m_down;
    QPushButton* m_findNext;
};
