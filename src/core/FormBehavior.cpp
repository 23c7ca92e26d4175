#include "core/FormBehavior.h"

#include <QApplication>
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
        // The key is dropped and a Tab sent in its place. An Enter that comes up
        // from a grid's cell editor has already had the grid commit and close
        // that editor, later in this turn: the Tab follows it, or the grid would
        // close the editor first and be handed one it no longer has.
        auto* control = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus != control && control->isAncestorOf(focus)) {
            QCoreApplication::postEvent(watched, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
            return true;
        }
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
