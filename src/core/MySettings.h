#pragma once
// The communication settings of the parameter file, read afresh at each call.
#include <cstdint>

namespace qv {

class MySettings {
  public:
    int32_t ConnectionType() const;
    int32_t TerminalType() const;
    int32_t CommPort() const;
    int32_t TerminalCount() const;
    int32_t AutoStartMode() const;
};

}  // namespace qv
