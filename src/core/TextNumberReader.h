#pragma once
// Reads a text as a row of fixed-width number groups: "071526" with width 2
// gives 7, 15 and 26 (packed dates and times).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class TextNumberReader {
  public:
    // True while groups are left.
    bool HasMore() const { return offset_ < length_; }
    // The next group's value, or 0 without moving when none is left. A group
    // that is no number raises classlib::RuntimeError (13, or 6 when out of
    // range) and the reader stays where it was.
    int32_t Read();

  private:
    friend TextNumberReader NewTextNumberReader(std::string, int32_t, const std::optional<classlib::Variant>&,
                                                const std::optional<classlib::Variant>&, bool);
    TextNumberReader() = default;

    std::string text_;
    int32_t width_ = 1;
    int32_t start_ = 1;
    int32_t length_ = 0;
    bool hexadecimal_ = false;
    int32_t offset_ = 0;
};

// start is one-based (1 when left out); length defaults to the characters from
// start to the end. Both must be integers when given (see Tools::GetOptionalInteger).
// width must be 1 or more; it is not checked.
TextNumberReader NewTextNumberReader(std::string text, int32_t width,
                                     const std::optional<classlib::Variant>& start = std::nullopt,
                                     const std::optional<classlib::Variant>& length = std::nullopt,
                                     bool hexadecimal = false);

}  // namespace qv
