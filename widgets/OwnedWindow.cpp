#include "OwnedWindow.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Watches the owners for the dialog; a child of the dialog, so it goes with it.
class OwnerWatch : public QObject {
public:
    explicit OwnerWatch(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate && m_dialog != nullptr && m_dialog->isVisible()) {
            // After the activation has been handled: the dialog comes back
            // on top and takes the keyboard.
            QPointer<QWidget> dialog = m_dialog;
            QTimer::singleShot(0, dialog, [dialog] {
                if (dialog == nullptr || !dialog->isVisible()) return;
                dialog->raise();
                dialog->activateWindow();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_dialog;
};

} // namespace

void KeepAboveOwners(QWidget* dialog, QWidget* owner, const std::vector<QWidget*>& owners) {
    if (dialog == nullptr) return;
    if (owner != nullptr) {
        owner->winId();
        dialog->winId();
        if (dialog->windowHandle() != nullptr && owner->windowHandle() != nullptr)
            dialog->windowHandle()->setTransientParent(owner->windowHandle());
    }
    auto* watch = new OwnerWatch(dialog);
    for (QWidget* w : owners)
        if (w != nullptr) w->installEventFilter(watch);
}
