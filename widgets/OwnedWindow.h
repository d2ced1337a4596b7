// A window of its own that disables the windows it was opened from (Band
// Selection, the network analyzer) must never end up behind them: with
// them disabled the tool would look frozen.
#pragma once

#include <vector>

class QWidget;

// Makes `dialog` transient for `owner` (the window manager keeps it above
// that window) and raises and activates it again whenever one of `owners`
// is activated (a click on a disabled window). Call once the dialog is made;
// the watch goes with the dialog.
void KeepAboveOwners(QWidget* dialog, QWidget* owner, const std::vector<QWidget*>& owners);
