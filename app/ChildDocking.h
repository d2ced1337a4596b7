// Docking of the child windows to the main window, on the window system.
//
// One CDockWatch per main window. It watches the main window and each child
// window it is given:
// - a child whose move ends calls CKestrixHalyardDlg::DockChildDialog, which
//   snaps it to the main window's right edge when it is near;
// - a move of the main window takes the docked children along, and the end
//   of its move docks an open child that it brought near;
// - the dock toggle (docked <-> where the child was before) is reached by
//   Ctrl+Shift+D in the child window and by a double click on an empty spot
//   of it: the window manager keeps double clicks on the title bar to itself.
//
// The window system reports every step of a drag as a move but not its end,
// so a move ends when no further move came for m_nMoveEndMs. Moves that this
// code makes itself are told apart by their target and end nothing.
#pragma once

#include "Docking.h"

#include <QObject>
#include <QPoint>

#include <optional>
#include <vector>

class CKestrixHalyardDlg;
class QShortcut;
class QTimer;
class QWidget;

class CDockWatch : public QObject {
    Q_OBJECT

public:
    explicit CDockWatch(CKestrixHalyardDlg& main);

    // Watches a child window of the given slot (once; later calls do nothing).
    void Watch(QWidget* child, int slot);
    // Moves a window to `to` and shows it; no move end follows from it.
    void MoveWindow(QWidget* window, const dock::Rect& to);
    // The docking state of a slot.
    dock::State& StateOf(int slot) { return m_states[slot]; }
    // The window rectangle of a window, frame included.
    static dock::Rect RectOf(const QWidget* window);
    // The keys of the dock toggle.
    static constexpr const char* kToggleKeys = "Ctrl+Shift+D";

    // The pause after the last move that ends a move.
    int m_nMoveEndMs = 300;
    // Ends the moves that wait for their pause now (tests).
    void FinishMoves();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Watched {
        QWidget* window;
        int slot; // -1 for the main window
        QTimer* moveEnd;
        std::optional<QPoint> ownMove; // the target of a move made here
    };
    Watched* Find(QObject* o);
    void MoveEnded(Watched& w);
    bool OnEmptySpot(QWidget* window, const QPoint& pos) const;

    CKestrixHalyardDlg& m_main;
    std::vector<Watched> m_watched;
    dock::State m_states[6];
};
