#pragma once
// Base of every object the library hands out through its factory, so that a
// caller that loaded the library can own any of them and ask for the
// interface it needs (dynamic_cast). Header-only: its type information is
// the same on both sides of the library boundary.

namespace tclink {

class TcLinkObject {
  public:
    virtual ~TcLinkObject() = default;
};

}  // namespace tclink
