#include "EnterEdit.h"

#include "HexInputModel.h"

#include <QKeyEvent>
#include <QValidator>

namespace {

// Keeps pasted text to what the hex input accepts from the keyboard.
class HexTextValidator : public QValidator {
public:
    using QValidator::QValidator;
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

// Tab and Escape stay with the edit instead of moving the focus or closing
// the window.
bool KeepKey(QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape;
}

} // namespace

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
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return e->key() - Qt::Key_A + 1;
    const QString text = e->text();
    if (text.isEmpty()) return -1;
    const char16_t u = text.at(0).unicode();
    return u > 0xFF ? 0x100 : static_cast<int>(u);
}

CEnterEdit::CEnterEdit(QWidget* parent) : QLineEdit(parent) {}

std::string CEnterEdit::Bytes() const {
    return text().toLatin1().toStdString();
}

void CEnterEdit::SetBytes(const std::string& bytes) {
    setText(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void CEnterEdit::keyPressEvent(QKeyEvent* e) {
    if (KeyCharCode(e) == 13) {
        emit editComplete();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

bool CEnterEdit::event(QEvent* e) {
    if (KeepKey(e)) {
        e->accept();
        if (e->type() == QEvent::KeyPress) keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QLineEdit::event(e);
}

CHexEdit::CHexEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new HexTextValidator(this));
}

std::string CHexEdit::Bytes() const {
    return text().toLatin1().toStdString();
}

void CHexEdit::SetBytes(const std::string& bytes) {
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

bool CHexEdit::event(QEvent* e) {
    if (KeepKey(e)) {
        e->accept();
        if (e->type() == QEvent::KeyPress) keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QLineEdit::event(e);
}
