#include "StatusPane.h"

#include "Artwork.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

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
    setWordWrap(true);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void CStatusBar::paintEvent(QPaintEvent*) {
    // The panel only (the panes have no frames).
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &opt, &p, this);
}

void CStatusNote::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    // The lines the text needs at this width; the bar follows the change.
    const int needed = heightForWidth(width());
    if (needed > 0 && needed != minimumHeight()) setMinimumHeight(needed);
}

void CStatusPane::mouseDoubleClickEvent(QMouseEvent* e) {
    emit doubleClicked();
    e->accept();
}
