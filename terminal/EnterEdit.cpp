/*
 * Takes user input into two line edits as Latin-1 bytes and keeps the changes of a line with a
 * secret field out of the toolkit's hands. In CEnterEdit, keys, pastes and InsertBytes meet in
 * EditSecret, which either rebuilds the line and hands it to Show or declines and leaves the edit
 * to the toolkit. What the toolkit edits is checked by Latin1Only first and by OnToolkitEdit
 * afterwards. Show sets m_secret and m_masked together, so the two agree with the text on display.
 * CHexEdit masks nothing; hexinput::ClassifyHexKey decides about each key and each pasted
 * character.
 */
#include "terminal/EnterEdit.h"

#include "exchange/core/IdentifyParse.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"
#include "terminal/core/HexInputModel.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QValidator>

#include <algorithm>

namespace {

// Keeps pasted text to what the hex input accepts from the keyboard.
class HexTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Characters above 0xFF are all classified as 0x100, one code past the byte range. A character
    // that would complete the input is refused here as well, since inside a text it cannot act as
    // the Enter key.
    State validate(QString& input, int&) const override {
        for (QChar c : input) {
            const int code = c.unicode() > 0xFF ? 0x100 : c.unicode();
            const auto action = hexinput::ClassifyHexKey(code);
            if (action == hexinput::KeyAction::Drop || action == hexinput::KeyAction::Complete)
                return Invalid;
        }
        return Acceptable;
    }
};

bool IsLatin1(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF) return false;
    return true;
}

// Tab and Escape stay with the edit instead of moving the focus or closing
// the window.
bool KeepKey(QEvent* e) {
    // Accepting the ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // triggering a shortcut bound to it.
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape;
}

} // namespace

// Every change of the input line's text by the user passes here (typing,
// input methods, pasting, dropping): a character beyond Latin-1 refuses the
// change.
class Latin1Only : public QValidator {
public:
    explicit Latin1Only(CEnterEdit* edit) : QValidator(edit), m_edit(edit) {}
    State validate(QString& input, int&) const override {
        if (IsLatin1(input)) return Acceptable;
        m_edit->Refused(input, false);
        // Invalid makes QLineEdit keep the text it had before the change.
        return Invalid;
    }

private:
    CEnterEdit* m_edit;
};

// The named keys are settled first, so Return and the keypad's Enter both give 13 whatever text
// the event carries. A character above 0xFF gives 0x100, which no byte can equal.
int KeyCharCode(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Escape:
        return 27;
    default:
        break;
    }
    // Ctrl+A gives 65 - 65 + 1 = 1 and Ctrl+Z gives 90 - 65 + 1 = 26.
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return e->key() - Qt::Key_A + 1;
    const QString text = e->text();
    if (text.isEmpty()) return -1;
    const char16_t u = text.at(0).unicode();
    return u > 0xFF ? 0x100 : static_cast<int>(u);
}

CEnterEdit::CEnterEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new Latin1Only(this));
    // textEdited comes from user edits and not from setText, so the setText in Show does not lead
    // back into this slot.
    connect(this, &QLineEdit::textEdited, this, &CEnterEdit::OnToolkitEdit);
}

// An edit the toolkit made itself (undo, cut, a word deleted, a drop, an
// input method): in a masked line it cannot reach the secret's bytes and is
// not taken; a line it gave a secret field is masked from now on.
void CEnterEdit::OnToolkitEdit() {
    if (m_masked) {
        // Puts the masked text back over the toolkit's change. The caret stays where that edit
        // left it, but not past the end of the secret's bytes.
        Show(m_secret.View(), std::min(cursorPosition(), static_cast<int>(m_secret.size())));
        return;
    }
    const secret::Text now = Line();
    // Masking changes the text just when it holds a secret field, so a difference means this edit
    // completed one.
    if (ident::MaskPinCommands(now.View()) != now.View()) Show(now.View(), cursorPosition());
}

std::string CEnterEdit::RefusedNote(const QString& text, bool pasted) {
    const std::u16string_view all(reinterpret_cast<const char16_t*>(text.utf16()),
                                  static_cast<std::size_t>(text.size()));
    const std::u16string beyond = str::BeyondLatin1(all);
    const std::string named = str::NameCharacters(beyond);
    if (pasted)
        return "Not pasted: the text holds " + named + ", which cannot be sent to the module. The input line "
               "takes 8-bit (Latin-1) characters only, and keeps what it held.";
    return "Not typed: " + named +
           " cannot be sent to the module. The input line takes 8-bit (Latin-1) characters only.";
}

void CEnterEdit::Refused(const QString& text, bool pasted) {
    if (m_fnRefused) m_fnRefused(RefusedNote(text, pasted));
}

// The Latin-1 check comes before the conversion, which would otherwise turn foreign characters
// into "?". Without a handler for pasted lines, text with line ends is inserted like any other.
void CEnterEdit::PasteText(const QString& text) {
    if (text.isEmpty() || isReadOnly()) return;
    if (!IsLatin1(text)) {
        Refused(text, true);
        return;
    }
    std::string pasted = text.toLatin1().toStdString();
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    const int to = hasSelectedText() ? selectionEnd() : cursorPosition();
    if (!inputline::HasLineEnd(pasted) || !m_fnLinesPasted) {
        // insert replaces the selection too, so both branches put the text in the same place.
        if (!EditSecret(from, to, pasted)) insert(text);
        secret::Wipe(pasted);
        return;
    }
    std::string line = Bytes();
    // The selected part is left out: with "ABCD" and "BC" selected, from is 1 and to is 3, and the
    // paste is split between "A" and "D". SplitPaste gets views into line and pasted, so both are
    // wiped after the call.
    m_fnLinesPasted(inputline::SplitPaste(std::string_view(line).substr(0, size_t(from)), pasted,
                                          std::string_view(line).substr(size_t(to))));
    secret::Wipe(line);
    secret::Wipe(pasted);
}

QMenu* CEnterEdit::CreateInputMenu() {
    QMenu* menu = createStandardContextMenu();
    // The menu's Paste, known by its name (newer toolkits) or its text.
    const QString pasteText = QLineEdit::tr("&Paste");
    for (QAction* a : menu->actions()) {
        // The text is compared by its start because the toolkit may append the shortcut to the
        // label.
        if (a->objectName() != "edit-paste" && !a->text().startsWith(pasteText)) continue;
        a->setObjectName("edit-paste");
        // Left connected, the toolkit's slot would paste a second time, past the checks of
        // PasteText.
        QObject::disconnect(a, nullptr, this, nullptr); // the edit's own paste
        connect(a, &QAction::triggered, this, [this] { PasteText(QGuiApplication::clipboard()->text()); });
        break;
    }
    return menu;
}

void CEnterEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = CreateInputMenu();
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
    e->accept();
}

void CEnterEdit::mouseReleaseEvent(QMouseEvent* e) {
    // The middle button pastes the selection of the window system.
    QClipboard* clip = QGuiApplication::clipboard();
    if (e->button() == Qt::MiddleButton && clip->supportsSelection() && !isReadOnly()) {
        // Without this the paste would replace the selected text instead of going in at the caret.
        deselect();
        PasteText(clip->text(QClipboard::Selection));
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void CEnterEdit::dropEvent(QDropEvent* e) {
    const QMimeData* mime = e->mimeData();
    if (mime != nullptr && mime->hasText() && !isReadOnly()) {
        const QString text = mime->text();
        // Other text is left to the toolkit's own drop, and OnToolkitEdit then masks it or takes
        // it back as needed.
        if (!IsLatin1(text) || inputline::HasLineEnd(text.toLatin1().toStdString())) {
            deselect();
            // PasteText inserts at the caret, so the caret has to move to the drop point first.
            setCursorPosition(cursorPositionAt(e->position().toPoint()));
            PasteText(text);
            e->acceptProposedAction();
            return;
        }
    }
    QLineEdit::dropEvent(e);
}

// The result is a plain string that does not wipe itself: a caller that may get a secret has to
// wipe it, as PasteText does, or use Line instead.
std::string CEnterEdit::Bytes() const {
    if (m_masked) return std::string(m_secret.View());
    // The line may hold a PIN: the toolkit's copy goes before it is freed.
    QByteArray latin1 = text().toLatin1();
    std::string bytes(latin1.constData(), static_cast<std::size_t>(latin1.size()));
    secret::Wipe(latin1.data(), static_cast<std::size_t>(latin1.size()));
    return bytes;
}

QUVA_CLEARS_REGISTERS secret::Text CEnterEdit::Line() const {
    if (m_masked) return m_secret;
    const QString t = text(); // shares the widget's buffer: no copy is made
    secret::Text line;
    line.Reserve(static_cast<std::size_t>(t.size()));
    for (const QChar c : t) {
        const char byte = static_cast<char>(c.unicode()); // Latin-1 only (Latin1Only)
        line.Append(std::string_view(&byte, 1));
    }
    return line;
}

// Masking the bytes and comparing decides the mode, so a line enters and leaves the masked state
// here as its content changes. The widget is filled from the masked copy and not from bytes, which
// may be a view into the m_secret cleared above.
void CEnterEdit::Show(std::string_view bytes, int caret) {
    const std::string masked = ident::MaskPinCommands(bytes);
    if (masked != bytes) {
        m_secret = bytes;
        m_masked = true;
    } else if (m_masked) {
        m_secret.Clear();
        m_masked = false;
    }
    setText(QString::fromLatin1(masked.data(), static_cast<qsizetype>(masked.size())));
    if (caret >= 0) setCursorPosition(caret);
}

// Positions in the widget serve as byte offsets into the line, so the masked text must keep one
// character per byte.
QUVA_CLEARS_REGISTERS bool CEnterEdit::EditSecret(int from, int to, std::string_view insert) {
    const secret::Text now = Line();
    const auto size = static_cast<int>(now.size());
    // EditKey may ask for one place too far. Backspace at the start gives -1 to 0, which becomes
    // an empty range; Delete at the end of 5 bytes gives 5 to 6, which becomes 5 to 5.
    from = std::clamp(from, 0, size);
    to = std::clamp(to, from, size);
    secret::Text next;
    next.Reserve(now.size() + insert.size());
    next.Append(now.View().substr(0, static_cast<std::size_t>(from)));
    next.Append(insert);
    next.Append(now.View().substr(static_cast<std::size_t>(to)));
    // A line already masked goes on to Show even if this edit removes its last secret field,
    // because that is where the mask comes off.
    if (!m_masked && ident::MaskPinCommands(next.View()) == next.View()) return false;
    Show(next.View(), from + static_cast<int>(insert.size()));
    return true;
}

bool CEnterEdit::EditKey(QKeyEvent* e) {
    if (isReadOnly()) return false;
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const QString text = e->text();
    // One printable Latin-1 character counts as typed; control codes and 0x7F do not, and Delete
    // is recognised by its key below.
    const bool typed = !(e->modifiers() & chord) && text.size() == 1 && text.at(0).unicode() >= 0x20 &&
                       text.at(0).unicode() <= 0xFF && text.at(0).unicode() != 0x7F;
    const bool back = e->key() == Qt::Key_Backspace && !(e->modifiers() & chord);
    const bool del = e->key() == Qt::Key_Delete && !(e->modifiers() & chord);
    if (!typed && !back && !del) return false;
    int from = hasSelectedText() ? selectionStart() : cursorPosition();
    int to = hasSelectedText() ? selectionEnd() : cursorPosition();
    // With a selection, both keys delete just that. Without one and the caret at 5, Backspace
    // takes 4 to 5 and Delete 5 to 6.
    if (!hasSelectedText()) {
        if (back) --from;
        if (del) ++to;
    }
    const char c = typed ? static_cast<char>(text.at(0).unicode()) : '\0';
    return EditSecret(from, to, typed ? std::string_view(&c, 1) : std::string_view());
}

void CEnterEdit::Forget() {
    // The mask is dropped by hand because the setText at the end does not go through Show.
    m_secret.Clear();
    m_masked = false;
    // text() and displayText() share the buffers of the widget's text and
    // of its display's layout: they are overwritten in place (the widget
    // is emptied right after, nothing draws in between). Text the program
    // holds as a constant (no buffer of its own) holds no secret and is left.
    for (const QString& held : {text(), displayText()})
        if (!held.isEmpty() && held.data_ptr().isMutable())
            secret::Wipe(const_cast<QChar*>(held.constData()), static_cast<std::size_t>(held.size()) * sizeof(QChar));
    // setText (unlike clear) is no edit: it empties the undo history.
    setText(QString());
    setModified(false);
}

void CEnterEdit::SetBytes(std::string_view bytes) {
    Show(bytes, -1);
}

void CEnterEdit::InsertBytes(std::string_view bytes) {
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    const int to = hasSelectedText() ? selectionEnd() : cursorPosition();
    // Bytes read as Latin-1 cannot exceed 0xFF, so Latin1Only does not refuse this insert.
    if (!EditSecret(from, to, bytes))
        insert(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void CEnterEdit::keyPressEvent(QKeyEvent* e) {
    // Checked before anything else, so the toolkit's own paste, which knows nothing of line ends
    // or secrets, does not see the key.
    if (e->matches(QKeySequence::Paste)) {
        PasteText(QGuiApplication::clipboard()->text());
        e->accept();
        return;
    }
    // Ctrl+M also gives 13 (77 - 65 + 1) and runs the line like Enter.
    if (KeyCharCode(e) == 13) {
        emit editComplete();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    if (EditKey(e)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

bool CEnterEdit::event(QEvent* e) {
    if (KeepKey(e)) {
        e->accept();
        // Called directly, since the base class would use Tab to move the focus before
        // keyPressEvent saw it.
        if (e->type() == QEvent::KeyPress) keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QLineEdit::event(e);
}

CHexEdit::CHexEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new HexTextValidator(this));
}

std::string CHexEdit::Bytes() const {
    const secret::Text line = Line();
    return std::string(line.View());
}

QUVA_CLEARS_REGISTERS secret::Text CHexEdit::Line() const {
    const QString t = text(); // shares the widget's buffer: no copy is made
    secret::Text line;
    line.Reserve(static_cast<std::size_t>(t.size()));
    for (const QChar c : t) {
        // A character beyond Latin-1 reads as "?" (as QString::toLatin1).
        const char byte = c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?';
        line.Append(std::string_view(&byte, 1));
    }
    return line;
}

void CHexEdit::SetBytes(std::string_view bytes) {
    setText(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void CHexEdit::keyPressEvent(QKeyEvent* e) {
    const int code = KeyCharCode(e);
    if (code < 0) { // navigation and editing keys type nothing
        QLineEdit::keyPressEvent(e);
        return;
    }
    switch (hexinput::ClassifyHexKey(code)) {
    case hexinput::KeyAction::Drop:
        e->accept();
        return;
    case hexinput::KeyAction::Complete:
        emit hexEditComplete();
        e->accept();
        return;
    case hexinput::KeyAction::Backspace:
        // Set before the base call, because the text change is signalled from inside it and its
        // handler must find the mark in place.
        m_bBackspace = true;
        QLineEdit::keyPressEvent(e);
        return;
    case hexinput::KeyAction::Pass:
        if (code == 9 || code == 27) { // kept, but they type nothing here
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    }
}

// Claims Tab and Escape the way CEnterEdit::event does; keyPressEvent then decides what becomes of
// them.
bool CHexEdit::event(QEvent* e) {
    if (KeepKey(e)) {
        e->accept();
        if (e->type() == QEvent::KeyPress) keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QLineEdit::event(e);
}
