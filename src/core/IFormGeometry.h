#pragma once
// A window's size and position as Tools::CenterForm needs them, in the window
// system's logical units; the windows implement it over their widget.
namespace qv {

class IFormGeometry {
  public:
    virtual ~IFormGeometry() = default;
    virtual double Width() const = 0;
    virtual double Height() const = 0;
    virtual double ScreenWidth() const = 0;
    virtual double ScreenHeight() const = 0;
    virtual void Move(long left, long top) = 0;
};

}  // namespace qv
