// One pane of the terminal's status bar: an optional 8 x 8 LED icon and a
// text. A double click is reported, so the RTS and DTR panes can toggle.
#pragma once

#include <QLabel>

class CStatusPane : public QLabel {
    Q_OBJECT
public:
    CStatusPane(const QString& text, int width, QWidget* parent = nullptr);
    // Shows the LED of that number (0: none).
    void SetIcon(int iconId);
    int IconId() const { return m_iconId; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int m_iconId = 0;
    QPixmap m_icon;
};
