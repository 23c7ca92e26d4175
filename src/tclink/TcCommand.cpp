#include "tclink/TcCommand.h"

#include "platform/classlib/Exception.h"

namespace tclink {

void TcCommand::SetClockID(int32_t value) {
    if (value < 0) RejectNegativeClockId();
    clockId_ = value;
}

void TcCommand::RejectNegativeClockId() const {
    throw classlib::ArgumentException("ClockID cannot be negative.");
}

}  // namespace tclink
