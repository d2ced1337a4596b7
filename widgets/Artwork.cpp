/*
 * Builds the resource path from the name; a null load result selects the solid-colour fallback.
 */
#include "widgets/Artwork.h"

#include <QPainter>

namespace art {

QPixmap Pixmap(const QString& name, QSize fallbackSize) {
    QPixmap pm(QStringLiteral(":/art/%1.png").arg(name));
    if (!pm.isNull()) return pm;
    QPixmap f(fallbackSize);
    f.fill(QColor(0xb4, 0xc8, 0xee));
    return f;
}

} // namespace art
