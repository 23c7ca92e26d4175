#include "core/FormBehavior.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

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

constexpr const char* kTakesInputAlways = "qvTakesInputAlways";

// Centres the window over another when it is shown.
class CenterOverFilter : public QObject {
  public:
    CenterOverFilter(QWidget& window, QWidget& over) : QObject(&window), over_(&over) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && over_ && over_->isVisible()) {
            auto* window = static_cast<QWidget*>(watched);
            QRect frame = window->frameGeometry();
            frame.moveCenter(over_->frameGeometry().center());
            window->move(frame.topLeft());
        }
        return false;
    }

  private:
    QPointer<QWidget> over_;
};

}  // namespace

void FormBehavior::CenterOnFirstShow(QWidget& window) {
    window.installEventFilter(new CenterFilter(&window));
}

void FormBehavior::EnterMovesFocus(QWidget& control) {
    control.installEventFilter(new EnterFilter(&control));
}

void FormBehavior::TakesInputAlways(QWidget& control) {
    control.setProperty(kTakesInputAlways, true);
}

int FormBehavior::ExecKeepingCloses(QDialog& dialog, QWidget* over) {
    // Modal to its own window only: a modal window still (exec waits, the
    // program's boxes and lists find it), blocking none.
    dialog.setWindowModality(Qt::WindowModal);
    CenterOverFilter* center = nullptr;
    if (over && over->window() != &dialog) {
        center = new CenterOverFilter(dialog, *over->window());
        dialog.installEventFilter(center);
    }
    const InputOnlyTo input(dialog);
    const int result = dialog.exec();
    delete center;
    return result;
}

InputOnlyTo::InputOnlyTo(QWidget& window) : window_(&window) {
    for (QWidget* open : QApplication::topLevelWidgets()) {
        if (open == &window || !open->isVisible()) continue;
        if (open->windowType() == Qt::Popup || open->windowType() == Qt::ToolTip) continue;
        blocked_.emplace_back(open);
    }
    qApp->installEventFilter(this);
}

InputOnlyTo::~InputOnlyTo() {
    qApp->removeEventFilter(this);
}

bool InputOnlyTo::eventFilter(QObject* target, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            break;
        default:
            return false;
    }
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || widget->property(kTakesInputAlways).toBool()) return false;
    QWidget* window = widget->window();
    if (std::find(blocked_.begin(), blocked_.end(), window) == blocked_.end()) return false;
    // As a modal window would: the window with the input comes back on top.
    if (event->type() == QEvent::MouseButtonPress && window_) {
        window_->raise();
        window_->activateWindow();
    }
    return true;
}

}  // namespace qv
