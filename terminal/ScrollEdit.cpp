#include "ScrollEdit.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

CScrollEdit::CScrollEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(kBatchMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &CScrollEdit::FlushPending);
}

void CScrollEdit::AppendBytes(const std::string& bytes, const QTextCharFormat& format) {
    if (bytes.empty()) return;
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (!m_pending.empty() && m_pending.back().format == format)
        m_pending.back().text += text;
    else
        m_pending.push_back({text, format});
    if (!m_batchTimer.isActive()) m_batchTimer.start();
}

void CScrollEdit::FlushPending() {
    m_batchTimer.stop();
    if (m_pending.empty()) return;
    QScrollBar* vbar = verticalScrollBar();
    QScrollBar* hbar = horizontalScrollBar();
    const bool follow = vbar->value() >= vbar->maximum();
    const int keepV = vbar->value(), keepH = hbar->value();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    for (const Pending& p : m_pending)
        c.insertText(p.text, p.format);
    c.endEditBlock();
    m_pending.clear();
    if (follow) {
        vbar->setValue(vbar->maximum());
        hbar->setValue(keepH);
    } else {
        vbar->setValue(keepV);
        hbar->setValue(keepH);
    }
}

std::string CScrollEdit::Bytes() {
    FlushPending();
    // The raw text keeps every character (a no-break space stays 0xA0);
    // only the paragraph breaks need turning back into line feeds.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QByteArray b = raw.toLatin1();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void CScrollEdit::ClearAll() {
    m_batchTimer.stop();
    m_pending.clear();
    clear();
}
