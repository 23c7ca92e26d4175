#pragma once
// Formatting of ATS packets and control words; no flow of the program uses it.
#include <string>

namespace qv {

class IATSFormatter {
  public:
    virtual ~IATSFormatter() = default;
    virtual std::string FormatPacket(const std::string& text) = 0;
    virtual std::string FormatChar(const std::string& text) = 0;
};

}  // namespace qv
