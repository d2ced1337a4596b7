// Shows the boxes of the message funnel as Qt message boxes.
#pragma once

class QWidget;

// Boxes asked for on the GUI thread are modal and return the button pressed.
// Boxes asked for on another thread are shown without waiting (that thread
// may hold the exchange lock the GUI thread needs) and get the refusing
// answer (OK, Cancel or No).
//
// Every box belongs to a window the user can see (see MessageBoxParent) and
// comes up on top of it, raised and active: a box behind a window would leave
// that window ignoring its input with nothing in sight to answer.
void InstallQtMessagePresenter();

// The window boxes fall back to when no other window is active (the main
// window; the terminal is hidden at start-up). Kept as a guarded pointer.
void SetMessageBoxMainWindow(QWidget* window);

// The parent for the next box: the active modal dialog, else the active
// window, else the main window, else any other visible top-level window;
// only visible windows count. Null when nothing is visible.
QWidget* MessageBoxParent();
