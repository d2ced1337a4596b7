/*
 * Shows one line of text by shrinking its font first and eliding it last. SetText, a resize and an
 * outside font change all end in Fit, which starts again from m_base, so the text grows back when
 * room returns. m_fitting keeps Fit's own setFont from being taken as a new base.
 */
#include "widgets/FitLine.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>

CFitLine::CFitLine(QWidget* parent) : QLabel(parent) {
    m_base = font();
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored makes the layout disregard the hint's width, so a long text cannot widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void CFitLine::SetText(const QString& text) {
    m_text = text;
    m_shown = text;
    for (QChar& c : m_shown)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    // Tool tips detect rich text themselves, so text that looks like markup is escaped to show
    // literally.
    setToolTip(Qt::mightBeRichText(text) ? QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>")
                                         : text);
    Fit();
}

int CFitLine::ShownPixelSize() const {
    const QFont f = font();
    return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
}

QSize CFitLine::sizeHint() const {
    const QMargins m = contentsMargins();
    return {0, QFontMetrics(m_base).height() + m.top() + m.bottom() + 2 * frameWidth()};
}

QSize CFitLine::minimumSizeHint() const {
    return sizeHint();
}

void CFitLine::Fit() {
    const int room = contentsRect().width();
    QFont f = m_base;
    if (room > 0 && QFontMetrics(f).horizontalAdvance(m_shown) > room) {
        // The largest size below the field's own, down to the floor, that fits.
        const int own = m_base.pixelSize() > 0 ? m_base.pixelSize() : QFontInfo(m_base).pixelSize();
        // From an own size of 14 this tries 13, 12 and 11; if none fits, f stays at 11 and the
        // text is elided below.
        for (int px = own - 1; px >= kFloorPixels; --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).horizontalAdvance(m_shown) <= room) break;
        }
    }
    m_fitting = true;
    QLabel::setFont(f);
    m_fitting = false;
    QLabel::setText(room > 0 ? QFontMetrics(f).elidedText(m_shown, Qt::ElideRight, room) : m_shown);
}

void CFitLine::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    Fit();
}

void CFitLine::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (m_fitting || e->type() != QEvent::FontChange) return;
    // A font set from outside is the field's own.
    m_base = font();
    updateGeometry();
    Fit();
}
