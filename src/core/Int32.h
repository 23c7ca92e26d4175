#pragma once
// Text to 32-bit signed integer: decimal digits with an optional sign and
// surrounding blanks; empty text, other text and values out of range fail.
#include <cstdint>
#include <string_view>

namespace qv {

class Int32 {
  public:
    // On failure returns false and leaves value as it was; never raises.
    static bool TryParse(std::string_view text, int32_t& value);
    // Raises classlib::FormatException "Invalid Int32 format." on failure.
    static int32_t Parse(std::string_view text);
    // The conversion of a number group (decimal, or hexadecimal digits without
    // sign, up to 32 bits). Raises classlib::RuntimeError 13 (type mismatch)
    // for text that is no number and 6 (overflow) for a value out of range.
    static int32_t Convert(std::string_view text, bool hexadecimal);
};

}  // namespace qv
