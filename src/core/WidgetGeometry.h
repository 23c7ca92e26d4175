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

    // Tools::CenterForm on a window.
    static void Center(QWidget& widget);

  private:
    QWidget& widget_;
};

}  // namespace qv
