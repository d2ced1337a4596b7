// Whether an output view shows its last line, as a user looking at it would
// judge: the end of the text lies inside the view's visible area.
#pragma once

#include "ScrollEdit.h"

#include <QTextCursor>

#include <algorithm>

inline bool EndVisible(CScrollEdit& view) {
    QTextCursor end(view.document());
    end.movePosition(QTextCursor::End);
    const QRect r = view.cursorRect(end);
    return view.viewport()->rect().contains(QPoint(std::max(0, r.left()), r.center().y()));
}
