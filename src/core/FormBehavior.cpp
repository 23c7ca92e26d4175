#include "core/FormBehavior.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include "core/WidgetGeometry.h"

namespace qv {

namespace {

class CenterFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            WidgetGeometry::Center(*static_cast<QWidget*>(watched));
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

class EnterFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // The key is dropped and a Tab sent in its place.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(watched, &tab);
        return true;
    }
};

}  // namespace

void FormBehavior::CenterOnFirstShow(QWidget& window) {
    window.installEventFilter(new CenterFilter(&window));
}

void FormBehavior::EnterMovesFocus(QWidget& control) {
    control.installEventFilter(new EnterFilter(&control));
}

}  // namespace qv
