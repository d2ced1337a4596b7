// The terminal's two input controls.
//
// CEnterEdit is the input line: Enter runs the line (editComplete) and is not
// typed into it. CHexEdit is the hex input shown in "Text <-> Hex" mode: it
// takes hex digits, blanks, punctuation and a few control keys only, marks a
// backspace for the pair logic of the terminal, and reports Enter
// (hexEditComplete).
//
// Both hold bytes: the text is converted through Latin-1, which keeps every
// byte (control bytes such as Ctrl-Z or CR stay in the line).
#pragma once

#include <QLineEdit>

#include <string>

class CEnterEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CEnterEdit(QWidget* parent = nullptr);

    std::string Bytes() const;
    void SetBytes(const std::string& bytes);

signals:
    void editComplete();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
};

class CHexEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CHexEdit(QWidget* parent = nullptr);

    std::string Bytes() const;
    void SetBytes(const std::string& bytes);

    // The last key was a backspace (cleared by the terminal's change handling).
    bool m_bBackspace = false;

signals:
    void hexEditComplete();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
};

// The character code a key press stands for (the code a typed character
// would have: Ctrl+letter gives 1 to 26, Enter 13, Backspace 8), or -1 for
// keys that type nothing (arrows, Home, Delete, ...).
int KeyCharCode(const QKeyEvent* e);
