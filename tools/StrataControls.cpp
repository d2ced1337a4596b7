/*
 * Builds the widgets the consumption pages have in common and runs the commands behind a Save
 * button. TabsOverForm lays out a page and calls back on tab presses; RunSave locks the button
 * while its commands run and reports a failure in a box.
 */
#include "StrataControls.h"

#include "MessageBox.h"
#include "MessagePresenter.h"
#include "ModuleSteps.h"
#include "StrataDlg.h"
#include "TransparentControls.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace strata {

QString Latin1(const std::string& s) {
    // The size is passed along, so a zero byte does not cut the text short.
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QGroupBox* Group(const char* title, QWidget* parent) {
    auto* g = new QGroupBox(QString::fromLatin1(title), parent);
    QFont f = g->font();
    f.setBold(true);
    // Widgets inside the box inherit the bold font unless they set their own.
    g->setFont(f);
    return g;
}

CTransparentRadioButton* Radio(const char* text, const char* name, QButtonGroup* group, int id,
                               QLayout* layout) {
    // Made without a parent, and a button group does not own its buttons. Without `layout` the
    // caller must place the button in one, which gives it a parent.
    auto* r = new CTransparentRadioButton(QString::fromLatin1(text));
    r->setObjectName(name);
    group->addButton(r, id);
    if (layout != nullptr) layout->addWidget(r);
    return r;
}

QPushButton* BoldButton(const char* text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(name);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    return b;
}

QTabBar* TabsOverForm(QWidget* page, const char* name, const char* label, int count,
                      const std::function<QWidget*()>& makeForm, std::function<void(int)> show) {
    auto* tabs = new QTabBar(page);
    tabs->setObjectName(name);
    tabs->setExpanding(false);
    for (int i = 1; i <= count; ++i)
        tabs->addTab(QString("%1 %2").arg(QString::fromLatin1(label)).arg(i));
    QWidget* form = makeForm();
    auto* root = new QVBoxLayout(page);
    root->addWidget(tabs);
    root->addWidget(form, 1);
    // tabBarClicked also reports a press on the tab already chosen, which currentChanged would
    // not. A press beside the tabs gives -1 and is ignored.
    QObject::connect(tabs, &QTabBar::tabBarClicked, page, [show = std::move(show)](int index) {
        if (index >= 0) show(index);
    });
    tabs->setCurrentIndex(0);
    return tabs;
}

void RunSave(CStrataDlg* dlg, QPushButton* save, std::vector<std::string> commands,
             std::function<void()> stored, std::string failure, std::string notConnected) {
    // Locked before queuing, so a second press cannot queue the same save. The callback unlocks it
    // when the steps end, the branch below when nothing was queued.
    save->setEnabled(false);
    const bool queued = dlg->RunSteps(
        std::move(commands), 3000,
        [dlg, save, stored = std::move(stored), failure = std::move(failure)](const StepsResult& r) {
            save->setEnabled(true);
            if (r.ok) {
                stored();
                return;
            }
            BoxOver(dlg, failure + "\n" + r.why, "QUVA", msg::MB_OK);
        });
    if (!queued) {
        save->setEnabled(true);
        BoxOver(dlg, notConnected, "QUVA", msg::MB_OK);
    }
}

} // namespace strata
