#pragma once
// IFormGeometry over a Qt window, in logical pixels of its screen.
#include "core/IFormGeometry.h"

class QWidget;

namespace qv {

class WidgetGeometry : public IFormGeometry {
  public:
    explicit WidgetGeometry(QWidget& widget) : widget_(widget) {}

    double Width() const override;
    double Height() const override;
    double ScreenWidth() const override;
    double ScreenHeight() const override;
    void Move(long left, long top) override;

    // Centres a window at the size its layout gives it: a dialog over the
    // window it belongs to (its parent's, else the main window while shown),
    // kept on the screen; the main window, or a window with nothing to stand
    // over, on the screen as Tools::CenterForm does.
    static void Center(QWidget& widget);

  private:
    QWidget& widget_;
};

}  // namespace qv
