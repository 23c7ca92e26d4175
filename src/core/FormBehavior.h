#pragma once
// Behaviour that several windows share, attached to a widget.
#include <QObject>
#include <QPointer>
#include <vector>

class QDialog;
class QWidget;

namespace qv {

class FormBehavior {
  public:
    // Centres the window on the screen (Tools::CenterForm) when it is first shown.
    static void CenterOnFirstShow(QWidget& window);
    // Enter in the control moves the focus on, as Tab does.
    static void EnterMovesFocus(QWidget& control);
    // A control a user may press whatever window has the input: a stop (Exit).
    static void TakesInputAlways(QWidget& control);
    // Runs the dialog (which has no parent) as exec does, taking the input as a
    // modal window would (InputOnlyTo), yet blocking no window: Qt drops the
    // close of a window a modal one blocks, and the main window's close must
    // reach the program whatever box is open. Centred over `over` when given.
    static int ExecKeepingCloses(QDialog& dialog, QWidget* over = nullptr);
};

// While it lives, clicks and keys reach only `window`, the windows opened after
// it (its boxes, lists and menus) and the controls that take input always; a
// click elsewhere brings `window` back on top. Every window's close still
// reaches it.
class InputOnlyTo : public QObject {
  public:
    explicit InputOnlyTo(QWidget& window);
    ~InputOnlyTo() override;
    InputOnlyTo(const InputOnlyTo&) = delete;
    InputOnlyTo& operator=(const InputOnlyTo&) = delete;

    bool eventFilter(QObject* target, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
    // The windows that were open before it.
    std::vector<QPointer<QWidget>> blocked_;
};

}  // namespace qv
