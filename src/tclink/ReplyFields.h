#pragma once
// The clock's reply lines cut into fields: brackets trimmed from both ends,
// split at every comma, empty fields kept, field 0 never read. Conversions
// fail as the runtime's do: 9 for a missing field, 13 for a field that is no
// number, 6 for a value out of range.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Variant.h"

namespace tclink {

class ReplyFields {
  public:
    explicit ReplyFields(std::string_view line);

    const std::string& Text(size_t index) const;
    int32_t Long(size_t index) const;
    uint8_t Byte(size_t index) const;
    // Six digits yymmdd and hhmmss; out-of-range parts carry into the next unit.
    classlib::OleDate DateAndTime(size_t dateIndex, size_t timeIndex) const;

  private:
    std::vector<std::string> fields_;
};

}  // namespace tclink
