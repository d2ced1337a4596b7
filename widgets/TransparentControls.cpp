#include "widgets/TransparentControls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

CTransparentCStatic::CTransparentCStatic(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

CWhiteBkgndCStatic::CWhiteBkgndCStatic(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
}

void CWhiteBkgndCStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::white);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
}

CTransparentCheckBox::CTransparentCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setAutoFillBackground(false);
}

CTransparentRadioButton::CTransparentRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent) {
    setAutoFillBackground(false);
}

CTriStateCheckBox::CTriStateCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setTristate(true);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
}

void CTriStateCheckBox::mousePressEvent(QMouseEvent* e) {
    e->accept();
}
void CTriStateCheckBox::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
}
void CTriStateCheckBox::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
}
void CTriStateCheckBox::keyPressEvent(QKeyEvent* e) {
    e->accept();
}

CImageButton::CImageButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CImageButton::SetImages(const QPixmap& normal, const QPixmap& hot) {
    m_normal = normal;
    m_hot = hot;
    update();
}

QSize CImageButton::sizeHint() const {
    return m_normal.isNull() ? QSize(104, 104) : m_normal.size();
}

void CImageButton::enterEvent(QEnterEvent* e) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CImageButton::leaveEvent(QEvent* e) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& pm = (isEnabled() && (m_hover || isDown()) && !m_hot.isNull()) ? m_hot : m_normal;
    if (!isEnabled()) p.setOpacity(0.35);
    if (pm.size() == size())
        p.drawPixmap(0, 0, pm);
    else if (!pm.isNull())
        p.drawPixmap(rect(), pm);
    if (hasFocus()) {
        p.setOpacity(0.6);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}
