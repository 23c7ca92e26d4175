#pragma once
// The class library's Base64 conversion between bytes and text: the standard
// alphabet, "=" padding, no line breaks.
#include <string>
#include <string_view>

namespace classlib {

class Base64 {
  public:
    static std::string ToBase64String(std::string_view bytes);
    // Blanks and line breaks are skipped. Any other character outside the
    // alphabet, or a length that is not a multiple of four, raises FormatException.
    static std::string FromBase64String(std::string_view text);
};

}  // namespace classlib
