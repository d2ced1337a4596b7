// Controls that sit on a dialog's background picture without a grey box of
// their own, a check box that only displays a state, and the image button
// of the main window.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>

// A static text over the parent's background (the parent paints the
// picture; the label paints only its text).
class CTransparentCStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentCStatic(QWidget* parent = nullptr);
};

// A static text whose characters stand on white cells over the background.
class CWhiteBkgndCStatic : public QLabel {
    Q_OBJECT
public:
    explicit CWhiteBkgndCStatic(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

class CTransparentCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CTransparentCheckBox(const QString& text = QString(), QWidget* parent = nullptr);
};

class CTransparentRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit CTransparentRadioButton(const QString& text = QString(), QWidget* parent = nullptr);
};

// Shows unchecked, checked or indeterminate; the user cannot change it
// (mouse and keyboard are ignored), only the program can.
class CTriStateCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CTriStateCheckBox(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// A flat button that shows a picture, a second picture while the mouse is
// over it or it is pressed, and its text only as a tooltip.
class CImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CImageButton(QWidget* parent = nullptr);
    void SetImages(const QPixmap& normal, const QPixmap& hot);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QPixmap m_normal, m_hot;
    bool m_hover = false;
};
