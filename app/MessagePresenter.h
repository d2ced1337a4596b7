// Shows the boxes of the message funnel as Qt message boxes.
#pragma once

// Boxes asked for on the GUI thread are modal and return the button pressed.
// Boxes asked for on another thread are shown without waiting (that thread
// may hold the exchange lock the GUI thread needs) and get the refusing
// answer (OK, Cancel or No).
void InstallQtMessagePresenter();
