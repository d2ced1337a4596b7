// The terminal's two input controls.
//
// CEnterEdit is the input line: Enter runs the line (editComplete) and is not
// typed into it. CHexEdit is the hex input shown in "Text <-> Hex" mode: it
// takes hex digits, blanks, punctuation and a few control keys only, marks a
// backspace for the pair logic of the terminal, and reports Enter
// (hexEditComplete).
//
// Both hold bytes: the text is converted through Latin-1, which keeps every
// byte (control bytes such as Ctrl-Z or CR stay in the line). A character
// that Latin-1 cannot hold is refused where it is typed, pasted or dropped,
// never turned into "?" on its way to the module.
//
// A line that holds a PIN, PUK or password field (ident::MaskPinCommands
// finds one) is shown with that field masked: its bytes are kept in a
// self-wiping secret::Text only, and the toolkit's strings (the text, its
// display copy, its undo history) never hold the secret. Typed characters,
// Backspace, Delete and pastes edit those bytes; the line has no undo while
// it holds a secret, and the toolkit's own edits of it (cut, a word deleted)
// are not taken. Lines without one are the toolkit's as ever.
#pragma once

#include "platform/SecretPin.h"
#include "terminal/core/HexInputModel.h"

#include <QLineEdit>

#include <functional>
#include <string>

class QMenu;

class CEnterEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CEnterEdit(QWidget* parent = nullptr);

    std::string Bytes() const;
    // The line's bytes, in a text that wipes itself (the line may hold a PIN).
    secret::Text Line() const;
    void SetBytes(std::string_view bytes);
    // The line holds a PIN, PUK or password field (shown masked).
    bool HoldsSecret() const { return m_masked; }
    // Puts `bytes` at the caret (over the selection), as typing them would.
    void InsertBytes(std::string_view bytes);
    // After a line that held a secret has run: the widget's text and the
    // copy its display keeps are overwritten where they lie, then the line
    // is emptied with its undo history (nothing to undo back to the secret).
    void Forget();

    // Text the user pastes or drops. Characters beyond Latin-1 cannot be
    // sent as bytes: the whole text is refused. Text with line ends goes to
    // m_fnLinesPasted (each line end an Enter); other text is inserted at
    // the caret.
    void PasteText(const QString& text);
    // The standard edit menu whose Paste takes the road of PasteText.
    QMenu* CreateInputMenu();

    // Runs the lines of a paste; without it the text is inserted as it is.
    std::function<void(const inputline::Paste&)> m_fnLinesPasted;
    // Told when typed or pasted text was refused (with a short note).
    std::function<void(const std::string& note)> m_fnRefused;

    // The note for typed (or pasted) `text` that holds characters beyond
    // Latin-1: it names them ("U+03A9") and says that the line keeps the rest.
    static std::string RefusedNote(const QString& text, bool pasted);

signals:
    void editComplete();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    friend class Latin1Only;
    void Refused(const QString& text, bool pasted);
    // Shows `bytes` (a secret field masked) with the caret at `caret` (-1:
    // the end).
    void Show(std::string_view bytes, int caret);
    // Replaces the selection (or the characters from `from` to `to`) by
    // `insert` when the line holds a secret before or after; false (nothing
    // done) for a line the toolkit edits itself.
    bool EditSecret(int from, int to, std::string_view insert);
    bool EditKey(QKeyEvent* e);
    void OnToolkitEdit();

    secret::Text m_secret; // the line's bytes while it holds a secret
    bool m_masked = false; // the widget shows m_secret masked
};

class CHexEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CHexEdit(QWidget* parent = nullptr);

    std::string Bytes() const;
    // The same in a text that wipes itself (the pairs may be a PIN's).
    secret::Text Line() const;
    void SetBytes(std::string_view bytes);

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
