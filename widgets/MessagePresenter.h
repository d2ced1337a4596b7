// Shows the boxes of the message funnel as Qt message boxes.
#pragma once

#include "platform/MessageBox.h"

#include <string>

class QWidget;

// Boxes asked for on the GUI thread are modal and return the button pressed.
// Boxes asked for on another thread are shown without waiting (that thread
// may hold the exchange lock the GUI thread needs) and get the refusing
// answer (OK, Cancel or No).
//
// Every box belongs to a window the user can see (see MessageBoxParent) and
// comes up on top of it, raised and active: a box behind a window would leave
// that window ignoring its input with nothing in sight to answer. It stays
// over that window while the window moves (a window opened just now is put
// in its place only once it is framed), unless the user moved the box.
void InstallQtMessagePresenter();

// The window boxes fall back to when no other window is active (the main
// window; the terminal is hidden at start-up). Kept as a guarded pointer.
void SetMessageBoxMainWindow(QWidget* window);

// The parent for the next box: the active modal dialog, else the window of
// `owner` (msg::Request::owner, when that widget lives and is shown), else
// the active window, else the main window, else any other visible top-level
// window; only visible windows count. Null when nothing is visible.
QWidget* MessageBoxParent(const void* owner = nullptr);

// msg::Box over the window of `owner`, the widget that asks (its window,
// when shown, is the box's parent whichever window is active by then).
inline int BoxOver(const QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) {
    return msg::Box(text, caption, flags, static_cast<const void*>(owner));
}
