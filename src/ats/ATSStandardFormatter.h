#pragma once
// The classic protocol's formatter: keeps a number and formats nothing.
#include <cstdint>
#include <string>

#include "ats/IATSFormatter.h"

namespace qv {

class ATSStandardFormatter : public IATSFormatter {
  public:
    void Init(int32_t value) { value_ = value; }
    std::string FormatPacket(const std::string&) override { return ""; }
    std::string FormatChar(const std::string&) override { return ""; }

  private:
    int32_t value_ = 0;
};

}  // namespace qv
