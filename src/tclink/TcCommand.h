#pragma once
// What every command shares: the clock number placed first in its request
// (1 unless changed; negatives are refused and the old value stays).
#include <cstdint>

#include "tclink/TcLinkObject.h"

namespace tclink {

class TcCommand : public TcLinkObject {
  public:
    int32_t ClockID() const { return clockId_; }
    void SetClockID(int32_t value);

  protected:
    // Argument error "ClockID cannot be negative." without an argument name.
    virtual void RejectNegativeClockId() const;

  private:
    int32_t clockId_ = 1;
};

}  // namespace tclink
