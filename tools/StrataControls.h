// What the consumption dialog's pages build alike: bold group boxes, radio
// buttons in their groups, bold push buttons, the inner tab strip over one
// form, and a form's Save as checked steps.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class CStrataSheet;
class CTransparentRadioButton;
class QButtonGroup;
class QGroupBox;
class QLayout;
class QPushButton;
class QTabBar;
class QWidget;

namespace strata {

// 8-bit text as the widgets show it.
QString Latin1(const std::string& s);

// A group box with a bold title.
QGroupBox* Group(const char* title, QWidget* parent);

// A radio button named `name`, in `group` as `id`, and put into `layout`
// when one is given.
CTransparentRadioButton* Radio(const char* text, const char* name, QButtonGroup* group, int id,
                               QLayout* layout = nullptr);

// A push button with a bold label.
QPushButton* BoldButton(const char* text, const char* name, QWidget* parent);

// The tab strip of a page ("<label> 1" to "<label> <count>") above the form
// that `makeForm` makes; tab 1 is chosen. A press on a tab, the chosen one
// too, calls `show` with its index.
QTabBar* TabsOverForm(QWidget* page, const char* name, const char* label, int count,
                      const std::function<QWidget*()>& makeForm, std::function<void(int)> show);

// A form's Save: `commands` as checked steps, with `save` disabled until
// they end. `stored` runs when every step was answered OK; otherwise a box
// says `failure` and why the step failed, or `notConnected` when nothing
// could be queued.
void RunSave(CStrataSheet* dlg, QPushButton* save, std::vector<std::string> commands,
             std::function<void()> stored, std::string failure, std::string notConnected);

} // namespace strata
