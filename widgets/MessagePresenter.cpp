#include "widgets/MessagePresenter.h"

#include "platform/MessageBox.h"
#include "widgets/QueuedCall.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <optional>
#include <vector>

namespace {

QMessageBox::StandardButtons ButtonsOf(unsigned flags) {
    switch (flags & msg::MB_TYPEMASK) {
    case msg::MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case msg::MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case msg::MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case msg::MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case msg::MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

// The buttons of the set in the order they are counted for the default.
std::vector<QMessageBox::StandardButton> ButtonOrder(unsigned flags) {
    switch (flags & msg::MB_TYPEMASK) {
    case msg::MB_OKCANCEL:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case msg::MB_ABORTRETRYIGNORE:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case msg::MB_YESNOCANCEL:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case msg::MB_YESNO:
        return {QMessageBox::Yes, QMessageBox::No};
    case msg::MB_RETRYCANCEL:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}

QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & msg::MB_ICONMASK) {
    case msg::MB_ICONERROR:
        return QMessageBox::Critical;
    case msg::MB_ICONQUESTION:
        return QMessageBox::Question;
    case msg::MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case msg::MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int AnswerOf(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return msg::IDOK;
    case QMessageBox::Cancel:
        return msg::IDCANCEL;
    case QMessageBox::Abort:
        return msg::IDABORT;
    case QMessageBox::Retry:
        return msg::IDRETRY;
    case QMessageBox::Ignore:
        return msg::IDIGNORE;
    case QMessageBox::Yes:
        return msg::IDYES;
    case QMessageBox::No:
        return msg::IDNO;
    default:
        return msg::IDCANCEL;
    }
}

QPointer<QWidget>& MainWindow() {
    static QPointer<QWidget> w;
    return w;
}

bool Showing(QWidget* w) {
    return w != nullptr && w->isVisible() && !w->isMinimized();
}

// The window of the widget `owner` points at, when that widget still lives
// and its window is shown (the pointer is only compared, never followed,
// until it is found among the live widgets).
QWidget* OwnerWindow(const void* owner) {
    if (owner == nullptr) return nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (w == owner) return Showing(w->window()) ? w->window() : nullptr;
    return nullptr;
}

QMessageBox* Build(const msg::Request& r) {
    auto* box =
        new QMessageBox(IconOf(r.flags), QString::fromLatin1(r.caption.empty() ? "QUVA" : r.caption.c_str()),
                        QString::fromLatin1(r.text.c_str()), ButtonsOf(r.flags), MessageBoxParent(r.owner));
    box->setObjectName("messageBox");
    const std::vector<QMessageBox::StandardButton> order = ButtonOrder(r.flags);
    const size_t def = (r.flags & msg::MB_DEFMASK) == msg::MB_DEFBUTTON2 ? 1 : 0;
    if (def < order.size()) box->setDefaultButton(order[def]);
    return box;
}

void BringToFront(QMessageBox* box) {
    box->show();
    box->raise();
    box->activateWindow();
}

// Keeps a box over the window it belongs to while that window moves: a
// window opened just now is moved to its place once the window manager has
// framed it, which may come after its first box (a reply that came at
// once). A box the user has moved elsewhere stays where it was put.
class KeepOverWindow : public QObject {
public:
    explicit KeepOverWindow(QMessageBox* box)
        : QObject(box), m_box(box), m_window(box->parentWidget() ? box->parentWidget()->window() : nullptr) {
        if (m_window) m_window->installEventFilter(this);
    }
    ~KeepOverWindow() override {
        if (m_window) m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != m_window || (e->type() != QEvent::Move && e->type() != QEvent::Resize) || !m_box ||
            !m_box->isVisible())
            return false;
        // Where the box was put last; the window manager may shift it by a
        // few pixels (its frame), a user moves it further.
        if (m_put && (m_box->pos() - *m_put).manhattanLength() > 16) {
            m_window->removeEventFilter(this);
            m_window = nullptr;
            return false;
        }
        const QRect over = m_window->frameGeometry();
        const QSize size = m_box->frameGeometry().size();
        m_box->move(over.center() - QPoint(size.width() / 2, size.height() / 2));
        m_put = m_box->pos();
        return false;
    }

private:
    QPointer<QMessageBox> m_box;
    QPointer<QWidget> m_window;
    std::optional<QPoint> m_put;
};

} // namespace

void SetMessageBoxMainWindow(QWidget* window) {
    MainWindow() = window;
}

QWidget* MessageBoxParent(const void* owner) {
    if (QWidget* modal = QApplication::activeModalWidget(); Showing(modal)) return modal;
    // The window that asked, whichever window is active by now (a box that
    // comes after an exchange or a transfer finds another one active, or none).
    if (QWidget* asked = OwnerWindow(owner)) return asked;
    if (QWidget* active = QApplication::activeWindow(); Showing(active)) return active->window();
    if (QWidget* main = MainWindow().data(); Showing(main)) return main;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (Showing(w) && !qobject_cast<QMessageBox*>(w) && w->windowType() != Qt::ToolTip &&
            w->windowType() != Qt::Popup)
            return w;
    return nullptr;
}

void InstallQtMessagePresenter() {
    msg::SetPresenter([](const msg::Request& r) -> int {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return msg::SafeAnswer(r.flags);
        if (QThread::currentThread() == app->thread()) {
            QPointer<QMessageBox> box = Build(r);
            box->setWindowModality(Qt::ApplicationModal);
            new KeepOverWindow(box);
            BringToFront(box);
            int b = box->exec();
            delete box.data(); // gone already when its parent went meanwhile
            return AnswerOf(b);
        }
        PostToGui(app, [r] {
            QMessageBox* box = Build(r);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            new KeepOverWindow(box);
            BringToFront(box);
        });
        return msg::SafeAnswer(r.flags);
    });
}
