#include "terminal/TextViewRun.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace {

std::string SelectionBytes(QString text) {
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    text.replace(QChar::LineSeparator, QChar('\n'));
    return text.toLatin1().toStdString();
}

} // namespace

CTextViewRun::CTextViewRun(QPlainTextEdit* view, std::function<void(const std::string&, bool)> onLine)
    : QObject(view), m_view(view), m_onLine(std::move(onLine)) {
    m_viewport = view->viewport();
    view->installEventFilter(this);
    m_viewport->installEventFilter(this);
}

std::string CTextViewRun::SelectCaretLine() {
    QTextCursor c = m_view->textCursor();
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    m_view->setTextCursor(c);
    return SelectionBytes(c.selectedText());
}

std::string CTextViewRun::Selection() const {
    return SelectionBytes(m_view->textCursor().selectedText());
}

bool CTextViewRun::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick && watched == m_viewport.data()) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) return false;
        m_view->setTextCursor(m_view->cursorForPosition(me->position().toPoint()));
        m_view->setFocus();
        const std::string line = SelectCaretLine();
        m_onLine(line, true);
        return true;
    }
    if (e->type() == QEvent::KeyPress && watched == m_view) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            m_onLine(Selection(), false);
            return true;
        }
    }
    return false;
}
