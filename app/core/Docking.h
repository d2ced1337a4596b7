// Docking of the child windows to the main window's right edge, as plain
// geometry.
//
// A child docks frame to frame: its left edge on the main window's right
// edge (the frames touch, neither covers the other's title bar and its
// buttons), its top on the main window's top, keeping its size. A child
// whose top-left corner comes within the snap distance of that corner (both
// |dx| and |dy| below 50 pixels) snaps there when its move ends. The dock
// toggle docks an undocked child and returns a docked one to where it was
// before it docked; a child that never had a place of its own goes where the
// screen has room for it: the toggle never puts it beyond an edge of the
// screen, title bar and buttons included.
//
// Rectangles are window rectangles in screen pixels, frame included; right
// and bottom are exclusive (left + width).
#pragma once

#include <optional>

namespace dock {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

inline constexpr int kSnapDistance = 50; // closer than this (in x and y) snaps
// No screen to keep to (a test's, or a window system that tells none).
inline constexpr Rect kAnyScreen{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28};

// Where `child` sits when docked to `main`, frame to frame.
Rect DockedRect(const Rect& child, const Rect& main);
// How much of a window (its title bar included) must be on the screen for
// the window to be within reach: its top edge, and this many pixels of its
// width (all of it when narrower).
inline constexpr int kReachable = 100;
// True when `r` is within reach on `screen`.
bool Reachable(const Rect& r, const Rect& screen);
// Where a docked child is placed: at DockedRect while that is within reach
// on `screen` (the free area of the screen it docks on); else moved as
// little as it takes to lie inside it. A main window moved to (or beyond)
// the screen's edge does not take a docked child off it: the child stays
// docked, on the screen, over the main window's edge.
Rect DockedPlace(const Rect& child, const Rect& main, const Rect& screen = kAnyScreen);
// At DockedRect or at DockedPlace.
bool IsAtDockedPlace(const Rect& child, const Rect& main, const Rect& screen = kAnyScreen);
// True when no part of `r` lies on `screen`.
bool WhollyOff(const Rect& r, const Rect& screen);
// How far the main window moves left (0 or less) so that `child` docked to it
// ends inside `screen`: as far as the child overhangs the right edge, never
// past the screen's left edge.
int MainShiftToFit(const Rect& child, const Rect& main, const Rect& screen);
bool WithinSnap(const Rect& child, const Rect& main);
// `r` moved (not resized) as little as it takes to lie inside `screen`; one
// larger than the screen keeps its top-left corner on it.
Rect FitInside(const Rect& r, const Rect& screen);

// What a child's docking state is, and what a decision does to it.
struct State {
    bool docked = false;
    std::optional<Rect> undocked; // where it was before it last docked
};
struct Outcome {
    std::optional<Rect> moveTo; // where the child goes (nothing: it stays)
};

// The end of a move (or resize) of the child. `keepsRect` is false for a
// child that keeps no undocked rectangle (it is only marked on a toggle).
// A docked child at its docked place (either form) stays docked: the window
// system moved it, not the user.
Outcome MoveEnded(const Rect& child, const Rect& main, bool keepsRect, State& state,
                  const Rect& screen = kAnyScreen);
// The dock toggle; `screen` is the screen's free area (without panels). A
// docked child (as `state` says, wherever the window system put it) is
// undocked to where it was, or, when that is wholly off the screen or it had
// no place of its own, to a place on the screen.
Outcome Toggle(const Rect& child, const Rect& main, const Rect& screen, bool keepsRect, State& state);
// The end of a move of the main window: an open, undocked child within the
// snap distance docks (its undocked rectangle stays what it was).
Outcome MainMoveEnded(const Rect& child, const Rect& main, State& state);

} // namespace dock
