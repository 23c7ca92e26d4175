#pragma once
// The clock's three switches, packed in one byte on the wire.
#include <cstdint>
#include <string>

#include "tclink/TcLinkObject.h"

namespace tclink {

class ParameterInfo : public TcLinkObject {
  public:
    // Reads field 3 as a byte: 64 one-to-one verification, 8 real-time
    // communication, 1 English display; other bits are ignored.
    void Parse(const std::string& data);
    // No other record raises runtime error 91.
    bool Equals(const ParameterInfo* other) const;
    uint8_t ToFlags() const;

    bool Only1To1Verification = false;
    bool EnableRealTimeCommunication = false;
    bool DisplayEnglish = false;
};

}  // namespace tclink
