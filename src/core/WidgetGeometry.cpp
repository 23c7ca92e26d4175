#include "core/WidgetGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/Tools.h"

namespace qv {

namespace {

QSize ScreenSize(const QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

}  // namespace

double WidgetGeometry::Width() const {
    return widget_.frameGeometry().width();
}

double WidgetGeometry::Height() const {
    return widget_.frameGeometry().height();
}

double WidgetGeometry::ScreenWidth() const {
    return ScreenSize(widget_).width();
}

double WidgetGeometry::ScreenHeight() const {
    return ScreenSize(widget_).height();
}

void WidgetGeometry::Move(long left, long top) {
    widget_.move(static_cast<int>(left), static_cast<int>(top));
}

void WidgetGeometry::Center(QWidget& widget) {
    WidgetGeometry geometry(widget);
    Tools::CenterForm(geometry);
}

}  // namespace qv
