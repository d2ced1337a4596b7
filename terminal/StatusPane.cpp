#include "terminal/StatusPane.h"

#include "widgets/Artwork.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

CStatusPane::CStatusPane(const QString& text, int width, QWidget* parent) : QLabel(text, parent) {
    if (width > 0) setMinimumWidth(width);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
}

void CStatusPane::SetIcon(int iconId) {
    if (iconId == m_iconId) return;
    m_iconId = iconId; // the previous picture is released with the old pixmap
    m_icon = iconId ? art::Pixmap(iconId, QSize(12, 12)) : QPixmap();
    update();
}

void CStatusPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    int x = 2;
    if (!m_icon.isNull()) {
        const int side = 12;
        p.drawPixmap(QRect(x, (height() - side) / 2, side, side), m_icon);
        x += side + 3;
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect().adjusted(x, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

CStatusNote::CStatusNote(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
    setContentsMargins(4, 1, 4, 1);
}

void CStatusNote::SetText(const QString& text) {
    m_text = text;
    m_shown = text;
    // One line: line breaks and tabs show as blanks.
    for (QChar& c : m_shown)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    // The tool tip shows the text as it is: plain (on one line, as wide as
    // the screen allows), or, for a text the tool tip would take for rich
    // text ("<b>..."), escaped.
    if (Qt::mightBeRichText(text)) {
        QString tip = text.toHtmlEscaped();
        tip.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
        tip.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        tip.replace(QLatin1Char('\r'), QLatin1String("<br>"));
        setToolTip(QStringLiteral("<p>") + tip + QStringLiteral("</p>"));
    } else {
        setToolTip(text);
    }
    Fit();
}

QSize CStatusNote::sizeHint() const {
    const QMargins m = contentsMargins();
    return {0, fontMetrics().height() + m.top() + m.bottom() + 2 * frameWidth()};
}

QSize CStatusNote::minimumSizeHint() const {
    return sizeHint();
}

void CStatusNote::Fit() {
    const int room = contentsRect().width();
    QLabel::setText(room > 0 ? fontMetrics().elidedText(m_shown, Qt::ElideRight, room) : m_shown);
}

void CStatusNote::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    Fit();
}

void CStatusNote::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        updateGeometry(); // another line height
        Fit();
    }
}

void CStatusBar::paintEvent(QPaintEvent*) {
    // The panel only (the panes have no frames).
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &opt, &p, this);
}

void CStatusPane::mouseDoubleClickEvent(QMouseEvent* e) {
    emit doubleClicked();
    e->accept();
}
