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
//
// Windows are placed by their frame (title bar included), and the frame of a
// window is known only once the window manager has framed it: a window that
// is not shown yet (or shown but not framed yet) is shown first and placed
// as soon as its frame, and for a docked place the main window's frame, are
// known. Placing it earlier puts it off by its title bar.
#pragma once

#include "app/core/Docking.h"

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
    // Moves a window (its frame) to `to` and shows it; no move end follows
    // from it. A window not framed yet is placed once it is.
    void MoveWindow(QWidget* window, const dock::Rect& to);
    // Moves a child to its docked place at the main window's right edge and
    // shows it; the place is taken when both frames are known.
    void MoveToDockedPlace(QWidget* child);
    // The next docked placement of `child` first moves the main window left
    // as far as the docked child would overhang the screen.
    void FitOnScreenWhenDocked(QWidget* child);
    // Whether a window is shown and framed (its frame is where it shows).
    static bool Framed(const QWidget* window);
    // Whether a placement still waits for a frame (tests).
    bool PlacementPending() const;
    // The docking state of a slot.
    dock::State& StateOf(int slot) { return m_states[slot]; }
    // The window rectangle of a window, frame included.
    static dock::Rect RectOf(const QWidget* window);
    // The free area (without panels) of the screen a window is on.
    static dock::Rect ScreenOf(const QWidget* window);
    // The free area of the screen a docked place `docked` begins on, else
    // of the main window's screen: where a docked child is kept.
    dock::Rect DockScreen(const dock::Rect& docked) const;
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
        std::optional<QPoint> pendingTo; // a placement that waits for the frame
        bool pendingDock = false;        // ... at the docked place
        bool fitScreen = false;          // see FitOnScreenWhenDocked
    };
    Watched* Find(QObject* o);
    void MoveEnded(Watched& w);
    bool OnEmptySpot(QWidget* window, const QPoint& pos) const;
    void Place(QWidget* window, std::optional<QPoint> to, bool docked);
    // Moves the window now: to `to`, or to its docked place.
    void Apply(QWidget* window, Watched* w, std::optional<QPoint> to, bool docked);
    // Places what waits for its frame once the frames are known (or, after
    // kFrameWaitMs, as they are: a window manager that frames nothing).
    void PlacePending();
    static constexpr int kFrameWaitMs = 2000;
    QTimer* m_placeTimer = nullptr;
    int m_placeWaitedMs = 0;

    CKestrixHalyardDlg& m_main;
    std::vector<Watched> m_watched;
    dock::State m_states[6];
};
