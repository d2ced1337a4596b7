#include "app/ChildDocking.h"

#include "app/KestrixHalyardDlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

CDockWatch::CDockWatch(CKestrixHalyardDlg& main) : QObject(&main), m_main(main) {
    m_placeTimer = new QTimer(this);
    m_placeTimer->setInterval(10);
    connect(m_placeTimer, &QTimer::timeout, this, [this] {
        m_placeWaitedMs += m_placeTimer->interval();
        PlacePending();
    });
    Watched w{&main, -1, new QTimer(this), std::nullopt, std::nullopt, false};
    w.moveEnd->setSingleShot(true);
    connect(w.moveEnd, &QTimer::timeout, this, [this] { MoveEnded(m_watched.front()); });
    m_watched.push_back(w);
    main.installEventFilter(this);
}

void CDockWatch::Watch(QWidget* child, int slot) {
    if (child == nullptr || slot < 0 || slot >= CHILD_SLOT_COUNT || Find(child) != nullptr) return;
    Watched w{child, slot, new QTimer(this), std::nullopt, std::nullopt, false};
    w.moveEnd->setSingleShot(true);
    // Handlers name their entry by its place: the list grows.
    const size_t index = m_watched.size();
    connect(w.moveEnd, &QTimer::timeout, this, [this, index] { MoveEnded(m_watched[index]); });
    m_watched.push_back(w);
    child->installEventFilter(this);
    auto* toggle = new QShortcut(QKeySequence(QString::fromLatin1(kToggleKeys)), child);
    toggle->setObjectName("dockToggle");
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, this,
            [this, child, slot] { m_main.DockChildDialog(child, &m_main, slot, true); });
    // A child that goes away takes its entry along.
    connect(child, &QObject::destroyed, this, [this, index] {
        m_watched[index].window = nullptr;
        m_watched[index].moveEnd->stop();
    });
}

dock::Rect CDockWatch::RectOf(const QWidget* window) {
    const QRect r = window->frameGeometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

dock::Rect CDockWatch::ScreenOf(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect a = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    return {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
}

dock::Rect CDockWatch::DockScreen(const dock::Rect& docked) const {
    const QScreen* screen = QGuiApplication::screenAt(QPoint(docked.left, docked.top));
    if (screen == nullptr) screen = m_main.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return dock::kAnyScreen;
    const QRect a = screen->availableGeometry();
    return {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
}

bool CDockWatch::Framed(const QWidget* window) {
    if (window == nullptr || !window->isVisible()) return false;
    // Only X11 frames a window after it is shown (offscreen and the like
    // have no frames; Wayland does not let programs place windows).
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && handle->isExposed() && !handle->frameMargins().isNull();
}

void CDockWatch::MoveWindow(QWidget* window, const dock::Rect& to) {
    Place(window, QPoint(to.left, to.top), false);
}

void CDockWatch::MoveToDockedPlace(QWidget* child) {
    Place(child, std::nullopt, true);
}

void CDockWatch::Place(QWidget* window, std::optional<QPoint> to, bool docked) {
    if (window == nullptr) return;
    Watched* w = Find(window);
    const bool ready = Framed(window) && (!docked || Framed(&m_main));
    if (!ready && w != nullptr) {
        // Shown first; the place is taken once the frames are known.
        w->pendingTo = to;
        w->pendingDock = docked;
        w->moveEnd->stop();
        window->show();
        m_placeWaitedMs = 0;
        if (!m_placeTimer->isActive()) m_placeTimer->start();
        PlacePending();
        return;
    }
    Apply(window, w, to, docked);
    window->show();
}

void CDockWatch::FitOnScreenWhenDocked(QWidget* child) {
    if (Watched* w = Find(child)) w->fitScreen = true;
}

void CDockWatch::Apply(QWidget* window, Watched* w, std::optional<QPoint> to, bool docked) {
    if (w != nullptr) {
        w->pendingTo.reset();
        w->pendingDock = false;
    }
    QPoint target = to.value_or(QPoint());
    if (docked) {
        dock::Rect main = RectOf(&m_main);
        const QScreen* screen = m_main.screen();
        if (w != nullptr && w->fitScreen && screen != nullptr) {
            const QRect a = screen->availableGeometry();
            const int shift = dock::MainShiftToFit(
                RectOf(window), main, {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()});
            if (shift != 0) {
                main = {main.left + shift, main.top, main.right + shift, main.bottom};
                if (Watched* mw = Find(&m_main)) mw->ownMove = QPoint(main.left, main.top);
                m_main.move(main.left, main.top);
            }
        }
        // On the screen the docked place begins on (else the main window's):
        // a main window moved near the edge leaves its docked child on it.
        const dock::Rect right = dock::DockedRect(RectOf(window), main);
        const dock::Rect d = dock::DockedPlace(RectOf(window), main, DockScreen(right));
        target = QPoint(d.left, d.top);
    }
    if (w != nullptr) {
        w->fitScreen = false;
        w->ownMove = target;
    }
    window->move(target);
}

bool CDockWatch::PlacementPending() const {
    for (const Watched& w : m_watched)
        if (w.window != nullptr && (w.pendingTo || w.pendingDock)) return true;
    return false;
}

void CDockWatch::PlacePending() {
    const bool late = m_placeWaitedMs >= kFrameWaitMs;
    bool waiting = false;
    for (size_t i = 0; i < m_watched.size(); ++i) {
        Watched& w = m_watched[i];
        if (w.window == nullptr || (!w.pendingTo && !w.pendingDock)) continue;
        if (!w.window->isVisible()) continue; // placed when it is shown again
        const bool ready = Framed(w.window) && (!w.pendingDock || Framed(&m_main));
        if (!ready && !late) {
            waiting = true;
            continue;
        }
        Apply(w.window, &w, w.pendingTo, w.pendingDock);
    }
    if (!waiting) m_placeTimer->stop();
}

void CDockWatch::FinishMoves() {
    for (Watched& w : m_watched) {
        if (w.window != nullptr && w.moveEnd->isActive()) {
            w.moveEnd->stop();
            MoveEnded(w);
        }
    }
}

CDockWatch::Watched* CDockWatch::Find(QObject* o) {
    for (Watched& w : m_watched)
        if (w.window == o) return &w;
    return nullptr;
}

void CDockWatch::MoveEnded(Watched& w) {
    if (w.window == nullptr || !w.window->isVisible()) return;
    if (w.slot >= 0) {
        m_main.DockChildDialog(w.window, &m_main, w.slot, false);
        return;
    }
    m_main.OnMainMoveEnded();
}

// A spot of the window where a double click does nothing else: no control
// that takes clicks is under it.
bool CDockWatch::OnEmptySpot(QWidget* window, const QPoint& pos) const {
    for (QWidget* w = window->childAt(pos); w != nullptr && w != window; w = w->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractScrollArea*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            qobject_cast<QAbstractSlider*>(w) || qobject_cast<QTabBar*>(w))
            return false;
        // Controls of their own kind (status panes, tool bars) take their clicks.
        if (w->focusPolicy() != Qt::NoFocus || w->inherits("QToolBar") || w->inherits("QStatusBar"))
            return false;
    }
    return true;
}

bool CDockWatch::eventFilter(QObject* watched, QEvent* e) {
    Watched* w = Find(watched);
    if (w == nullptr) return false;
    switch (e->type()) {
    case QEvent::Move: {
        if (!w->window->isVisible()) break;
        if (w->pendingTo || w->pendingDock) break; // the window manager framing it: no move of the user
        if (w->ownMove && w->window->pos() == *w->ownMove) {
            w->ownMove.reset(); // our own move: it ends nothing
            break;
        }
        w->moveEnd->start(m_nMoveEndMs);
        if (w->slot < 0) m_main.OnMainMoved();
        break;
    }
    case QEvent::Resize:
        // The end of a resize by the user counts as the end of a move.
        if (w->slot >= 0 && w->window->isVisible() && e->spontaneous()) w->moveEnd->start(m_nMoveEndMs);
        break;
    case QEvent::Show:
        // A placement that waited while the window was hidden goes on.
        if ((w->pendingTo || w->pendingDock) && !m_placeTimer->isActive()) {
            m_placeWaitedMs = 0;
            m_placeTimer->start();
        }
        break;
    case QEvent::Hide:
        w->moveEnd->stop();
        break;
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (w->slot < 0 || me->button() != Qt::LeftButton) break;
        const QPoint pos = w->window->mapFromGlobal(me->globalPosition().toPoint());
        if (!OnEmptySpot(w->window, pos)) break;
        m_main.DockChildDialog(w->window, &m_main, w->slot, true);
        return true;
    }
    default:
        break;
    }
    return false;
}
