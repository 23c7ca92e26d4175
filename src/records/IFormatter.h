#pragma once
// A formatter of punch lines from one form into another.
#include <string>
#include <string_view>

namespace qv {

class IFormatter {
  public:
    virtual ~IFormatter() = default;
    // The line in the formatter's output form; fails on a line it cannot take.
    virtual std::string format(std::string_view line) const = 0;
    // True when the formatter can format the line.
    virtual bool Formattable(std::string_view line) const = 0;
    // True when the line already has the output form.
    virtual bool AlreadyFormatted(std::string_view line) const = 0;
};

}  // namespace qv
