#include "core/FormBehavior.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <string>
#include <vector>

namespace qv {
namespace {

std::vector<std::string>* capturedWarnings = nullptr;

void CaptureWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (capturedWarnings) capturedWarnings->push_back(text.toStdString());
}

void PressEnter(QWidget& widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
}

// Enter in a grid's cell editor keeps the edit and moves on to the next cell,
// as Tab does, and the grid has no editor handed back to it that it closed already.
TEST(FormBehaviorTest, EnterInAGridCellEditorKeepsTheEditAndMovesOn) {
    QStandardItemModel model(2, 3);
    QTableView view;
    view.setModel(&model);
    FormBehavior::EnterMovesFocus(view);
    view.show();
    QApplication::setActiveWindow(&view);
    view.setFocus();

    std::vector<std::string> warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(CaptureWarning);

    view.setCurrentIndex(model.index(0, 0));
    view.edit(model.index(0, 0));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText("Door");
    PressEnter(*editor);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Enter on the grid itself, no editor open, moves on at once.
    PressEnter(view);

    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    EXPECT_EQ(model.index(0, 0).data().toString(), "Door");
    EXPECT_EQ(view.currentIndex(), model.index(0, 2));
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

}  // namespace
}  // namespace qv
