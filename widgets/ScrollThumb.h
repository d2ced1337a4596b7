// Scroll bars whose thumb stands out from its track.
//
// The toolkit's own light look draws a bar's thumb a shade lighter than its
// track, in the same grey: at a glance the track above a thumb that sits at
// the bottom reads as a thumb at the top, and the bar seems not to show
// where the view is. Bars given the clear thumb draw it in a colour of plain
// contrast with the track (a third of the way from the window's colour to
// its text colour, so a dark palette gets a light thumb), darker still while
// the pointer is on it or drags it. Everything else (track, arrows, sizes,
// what a click does) stays the platform's.
#pragma once

#include <QColor>
#include <QStyle>

class QAbstractScrollArea;
class QPalette;
class QScrollBar;

namespace scrollthumb {

// Gives both scroll bars of `area` the clear thumb.
void ShowClearly(QAbstractScrollArea* area);
void ShowClearly(QScrollBar* bar);

// The colour of the thumb on a bar with this palette, in this state (the
// pointer on it, the thumb dragged); its outline is the `pressed` colour.
QColor ThumbColour(const QPalette& palette, bool hovered, bool pressed);

} // namespace scrollthumb
