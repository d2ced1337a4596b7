// One pane of the terminal's status bar: an optional 8 x 8 LED icon and a
// text. A double click is reported, so the RTS and DTR panes can toggle.
#pragma once

#include <QLabel>
#include <QStatusBar>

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

// The status bar's passing text (QStatusBar::showMessage): a line of its own
// over the bar, as wide as the window, so it never runs under the panes and
// is never cut: a long text wraps onto more lines.
class CStatusNote : public QLabel {
    Q_OBJECT
public:
    explicit CStatusNote(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* e) override;
};

// A status bar that keeps its passing text (showMessage, currentMessage, the
// time-out) but draws none of it: CStatusNote shows it. All its panes are
// permanent, so a passing text hides none of them.
class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    using QStatusBar::QStatusBar;

protected:
    void paintEvent(QPaintEvent* e) override;
};
