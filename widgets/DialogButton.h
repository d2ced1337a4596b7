// The push buttons of the tool's dialogs: a bold caption, never the default
// button (Enter in a dialog does not press them), at least `minWidth` by
// `minHeight` pixels and never narrower than the caption in the font at hand.
#pragma once

class QPushButton;
class QWidget;

QPushButton* MakeBoldButton(QWidget* parent, const char* name, const char* text, int minWidth = 0,
                            int minHeight = 0);
