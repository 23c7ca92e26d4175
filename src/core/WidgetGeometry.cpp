#include "core/WidgetGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "core/MainWindow.h"
#include "core/Tools.h"

namespace qv {

namespace {

QSize ScreenSize(const QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

// The window a dialog belongs to: its parent's, else the main window; none for the main window
// itself or while the window it would stand over is not shown.
QWidget* Anchor(QWidget& widget) {
    QWidget* anchor = widget.parentWidget() ? widget.parentWidget()->window() : nullptr;
    if (!anchor) anchor = dynamic_cast<QWidget*>(MainWindow::Get());
    if (!anchor || anchor == &widget || !anchor->isVisible()) return nullptr;
    return anchor;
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
    // A layout sizes a window only when it is shown: centring the size it had before puts it
    // off-centre, so take the size it will have, unless it was given one.
    if (!widget.isVisible() && !widget.testAttribute(Qt::WA_Resized)) widget.adjustSize();
    QWidget* anchor = Anchor(widget);
    if (!anchor) {
        WidgetGeometry geometry(widget);
        Tools::CenterForm(geometry);
        return;
    }
    // Over the main window, as a person expects a dialog of it, and never past the screen's edge.
    const QRect over = anchor->frameGeometry();
    const QSize size = widget.frameGeometry().size();
    QPoint topLeft(over.x() + (over.width() - size.width()) / 2, over.y() + (over.height() - size.height()) / 2);
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        topLeft.setX(std::max(room.left(), std::min(topLeft.x(), room.right() + 1 - size.width())));
        topLeft.setY(std::max(room.top(), std::min(topLeft.y(), room.bottom() + 1 - size.height())));
    }
    widget.move(topLeft);
}

}  // namespace qv
