#include "MessagePresenter.h"

#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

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

QMessageBox* Build(const msg::Request& r) {
    auto* box =
        new QMessageBox(IconOf(r.flags), QString::fromLatin1(r.caption.empty() ? "QUVA" : r.caption.c_str()),
                        QString::fromLatin1(r.text.c_str()), ButtonsOf(r.flags));
    return box;
}

} // namespace

void InstallQtMessagePresenter() {
    msg::SetPresenter([](const msg::Request& r) -> int {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return msg::SafeAnswer(r.flags);
        if (QThread::currentThread() == app->thread()) {
            QMessageBox* box = Build(r);
            int b = box->exec();
            delete box;
            return AnswerOf(b);
        }
        QMetaObject::invokeMethod(
            app,
            [r] {
                QMessageBox* box = Build(r);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setModal(false);
                box->show();
            },
            Qt::QueuedConnection);
        return msg::SafeAnswer(r.flags);
    });
}
