#pragma once
// The serial test window with the ZON end of a call (ZonEndCall).
#include "tests/support/SerialTestWindow.h"
#include "zon/ZonEndCall.h"

namespace qv::test {

class ZonSerialTestWindow : public SerialTestWindow {
  public:
    explicit ZonSerialTestWindow(serial::ISerialPort& port) : SerialTestWindow(port) {
        endCallAction = [] { ZonEndCall::EndCall(); };
    }
};

}  // namespace qv::test
