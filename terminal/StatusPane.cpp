#include "terminal/StatusPane.h"

#include "widgets/Artwork.h"

#include <QMouseEvent>
#include <QPainter>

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

void CStatusPane::mouseDoubleClickEvent(QMouseEvent* e) {
    emit doubleClicked();
    e->accept();
}
