#pragma once
// Behaviour that several windows share, attached to a widget.
class QWidget;

namespace qv {

class FormBehavior {
  public:
    // Centres the window on the screen (Tools::CenterForm) when it is first shown.
    static void CenterOnFirstShow(QWidget& window);
    // Enter in the control moves the focus on, as Tab does.
    static void EnterMovesFocus(QWidget& control);
};

}  // namespace qv
