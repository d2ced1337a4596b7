#include "CursorBlinkPause.h"

#include <QApplication>
#include <QEvent>

CCursorBlinkPause::CCursorBlinkPause(int idleMs, QObject* parent)
    : QObject(parent), m_flashTime(QApplication::cursorFlashTime()) {
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { Pause(); });
    qApp->installEventFilter(this);
    m_idle.start();
}

CCursorBlinkPause::~CCursorBlinkPause() {
    // The application's own pause goes with the application, which has
    // stopped being the instance by then: nothing is left to give back.
    if (QCoreApplication::instance() == nullptr) return;
    qApp->removeEventFilter(this);
    Resume();
}

CCursorBlinkPause* CCursorBlinkPause::Install() {
    static CCursorBlinkPause* installed = nullptr;
    if (installed == nullptr) installed = new CCursorBlinkPause(kIdleMs, qApp);
    return installed;
}

bool CCursorBlinkPause::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
        if (m_paused) Resume();
        m_idle.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CCursorBlinkPause::Pause() {
    if (m_paused || m_flashTime <= 0) return;
    m_paused = true;
    QApplication::setCursorFlashTime(0); // a focused line edit stops its blink timer at once
}

void CCursorBlinkPause::Resume() {
    if (!m_paused) return;
    m_paused = false;
    QApplication::setCursorFlashTime(m_flashTime);
}
