#include "ChildDocking.h"

#include "KestrixHalyardDlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

CDockWatch::CDockWatch(CKestrixHalyardDlg& main) : QObject(&main), m_main(main) {
    Watched w{&main, -1, new QTimer(this), std::nullopt};
    w.moveEnd->setSingleShot(true);
    connect(w.moveEnd, &QTimer::timeout, this, [this] { MoveEnded(m_watched.front()); });
    m_watched.push_back(w);
    main.installEventFilter(this);
}

void CDockWatch::Watch(QWidget* child, int slot) {
    if (child == nullptr || slot < 0 || slot >= CHILD_SLOT_COUNT || Find(child) != nullptr) return;
    Watched w{child, slot, new QTimer(this), std::nullopt};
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

void CDockWatch::MoveWindow(QWidget* window, const dock::Rect& to) {
    if (window == nullptr) return;
    if (Watched* w = Find(window)) w->ownMove = QPoint(to.left, to.top);
    window->move(to.left, to.top);
    window->show();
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
