#include "app/core/Docking.h"

#include <algorithm>
#include <cstdlib>

namespace dock {

Rect DockedRect(const Rect& child, const Rect& main) {
    // Right edges are exclusive: the child's frame begins where the main
    // window's ends.
    return {main.right, main.top, main.right + child.Width(), main.top + child.Height()};
}

bool Reachable(const Rect& r, const Rect& screen) {
    const int visible = std::min(kReachable, r.Width());
    return r.top >= screen.top && r.top + kReachable <= screen.bottom && r.left + visible <= screen.right &&
           r.right - visible >= screen.left;
}

Rect DockedPlace(const Rect& child, const Rect& main, const Rect& screen) {
    const Rect docked = DockedRect(child, main);
    return Reachable(docked, screen) ? docked : FitInside(docked, screen);
}

bool IsAtDockedPlace(const Rect& child, const Rect& main, const Rect& screen) {
    const Rect fitted = DockedPlace(child, main, screen);
    return (child.left == main.right && child.top == main.top) ||
           (child.left == fitted.left && child.top == fitted.top);
}

bool WhollyOff(const Rect& r, const Rect& screen) {
    return r.right <= screen.left || r.left >= screen.right || r.bottom <= screen.top || r.top >= screen.bottom;
}

int MainShiftToFit(const Rect& child, const Rect& main, const Rect& screen) {
    const int overhang = DockedRect(child, main).right - screen.right;
    const int room = main.left - screen.left;
    if (overhang <= 0 || room <= 0) return 0;
    return -std::min(overhang, room);
}

bool WithinSnap(const Rect& child, const Rect& main) {
    return std::abs(child.top - main.top) < kSnapDistance &&
           std::abs(child.left - main.right) < kSnapDistance;
}

Rect FitInside(const Rect& r, const Rect& screen) {
    int dx = 0, dy = 0;
    if (r.right > screen.right) dx = screen.right - r.right;
    if (r.left + dx < screen.left) dx = screen.left - r.left;
    if (r.bottom > screen.bottom) dy = screen.bottom - r.bottom;
    if (r.top + dy < screen.top) dy = screen.top - r.top;
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

Outcome MoveEnded(const Rect& child, const Rect& main, bool keepsRect, State& state, const Rect& screen) {
    Outcome out;
    if (state.docked && IsAtDockedPlace(child, main, screen)) return out;
    if (!WithinSnap(child, main)) {
        state.docked = false;
        return out;
    }
    // A docked child that is where it belongs did not move by itself (the
    // main window took it along): its undocked rectangle stays.
    if (IsAtDockedPlace(child, main, screen)) {
        state.docked = true;
        return out;
    }
    if (keepsRect) state.undocked = child;
    out.moveTo = DockedPlace(child, main, screen);
    state.docked = true;
    return out;
}

Outcome Toggle(const Rect& child, const Rect& main, const Rect& screen, bool keepsRect, State& state) {
    Outcome out;
    if (state.docked || IsAtDockedPlace(child, main, screen)) {
        state.docked = false;
        if (!keepsRect) return out; // only marked undocked
        if (state.undocked && !(*state.undocked == child)) {
            // Where the user left it; a place wholly off the screen (the
            // screen changed since) comes back onto it.
            out.moveTo = WhollyOff(*state.undocked, screen) ? FitInside(*state.undocked, screen) : *state.undocked;
        } else {
            // Docked by a move of the main window, never from a place of its
            // own: it goes just beyond the snap distance, to the right, else
            // (a child that ends at the screen's edge) down or up, as far as
            // the screen has room.
            const auto shifted = [&](int dx, int dy) {
                return Rect{child.left + dx, child.top + dy, child.right + dx, child.bottom + dy};
            };
            const Rect tries[] = {shifted(kSnapDistance, 0), shifted(0, kSnapDistance),
                                  shifted(0, -kSnapDistance)};
            out.moveTo = FitInside(tries[0], screen);
            for (const Rect& r : tries) {
                if (FitInside(r, screen) == r) {
                    out.moveTo = r;
                    break;
                }
            }
        }
        return out;
    }
    if (keepsRect) state.undocked = child;
    out.moveTo = DockedPlace(child, main, screen);
    state.docked = true;
    return out;
}

Outcome MainMoveEnded(const Rect& child, const Rect& main, State& state) {
    Outcome out;
    if (state.docked || !WithinSnap(child, main)) return out;
    if (!IsAtDockedPlace(child, main)) out.moveTo = DockedRect(child, main);
    state.docked = true;
    return out;
}

} // namespace dock
