#include "widgets/ScrollThumb.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

QColor Mix(const QColor& from, const QColor& to, double part) {
    auto channel = [part](int a, int b) { return static_cast<int>(a + (b - a) * part + 0.5); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// The platform's look (the application's style) with its own thumb.
class ClearThumbStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || bar == nullptr || !(bar->subControls & SC_ScrollBarSlider) ||
            bar->minimum == bar->maximum) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The track and the arrows as the platform draws them, then the thumb.
        QStyleOptionSlider track(*bar);
        track.subControls &= ~SC_ScrollBarSlider;
        QProxyStyle::drawComplexControl(control, &track, painter, widget);
        const QRect thumb = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        if (thumb.isEmpty()) return;
        const bool on = (bar->activeSubControls & SC_ScrollBarSlider) != 0;
        const bool pressed = on && (bar->state & State_Sunken);
        const bool hovered = on && (bar->state & State_MouseOver);
        const bool across = bar->orientation == Qt::Horizontal;
        // A little narrower than the track, so the track shows beside it.
        const int inset = std::max(1, (across ? thumb.height() : thumb.width()) / 6);
        const QRectF r = QRectF(thumb).adjusted(across ? 1 : inset, across ? inset : 1, across ? -1 : -inset,
                                                across ? -inset : -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(scrollthumb::ThumbColour(bar->palette, false, true), 1.0));
        QColor fill = scrollthumb::ThumbColour(bar->palette, hovered, pressed);
        if (!(bar->state & State_Enabled)) fill = Mix(fill, bar->palette.color(QPalette::Window), 0.5);
        painter->setBrush(fill);
        painter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        painter->restore();
    }
};

// One for the process; the bars only point at it, so it outlives them all.
QStyle* Style() {
    static QStyle* const style = new ClearThumbStyle();
    return style;
}

} // namespace

namespace scrollthumb {

QColor ThumbColour(const QPalette& palette, bool hovered, bool pressed) {
    const double part = pressed ? 0.55 : hovered ? 0.45 : 0.35;
    return Mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), part);
}

void ShowClearly(QScrollBar* bar) {
    if (bar != nullptr && bar->style() != Style()) bar->setStyle(Style());
}

void ShowClearly(QAbstractScrollArea* area) {
    if (area == nullptr) return;
    ShowClearly(area->verticalScrollBar());
    ShowClearly(area->horizontalScrollBar());
}

} // namespace scrollthumb
