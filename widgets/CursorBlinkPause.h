// The text cursor of a focused input line stops blinking once the engineer
// has left keyboard and mouse alone for a while, as desktops do: a window
// that waits for nothing then does not wake the program twice a second to
// blink. The next key, click or wheel turn brings the blinking back.
#pragma once

#include <QObject>
#include <QTimer>

class CCursorBlinkPause : public QObject {
public:
    static constexpr int kIdleMs = 10000;

    // Watches the application's input; blinking pauses after `idleMs`
    // without any. The destructor gives the blinking back.
    explicit CCursorBlinkPause(int idleMs = kIdleMs, QObject* parent = nullptr);
    ~CCursorBlinkPause() override;

    // The application's one pause (made on the first call, owned by the
    // application).
    static CCursorBlinkPause* Install();

    bool Paused() const { return m_paused; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Pause();
    void Resume();

    QTimer m_idle;
    int m_flashTime; // the platform's blinking, given back on input
    bool m_paused = false;
};
