// Our pictures, by the resource number the dialogs use for them
// ("257" a background, "206" a LED, "32792" a toolbar command, ...).
#pragma once

#include <QPixmap>
#include <QString>

namespace art {

// The picture from the compiled-in resources (":/art/<name>.png"); when the
// program was built without them, a plain placeholder of the given size.
QPixmap Pixmap(const QString& name, QSize fallbackSize = QSize(16, 16));
inline QPixmap Pixmap(int id, QSize fallbackSize = QSize(16, 16)) {
    return Pixmap(QString::number(id), fallbackSize);
}

} // namespace art
