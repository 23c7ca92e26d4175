#pragma once
// Digit patterns shared by the two formatters: "0" and "#" places, "." and
// "," (thousands between places, scaling by 1000 before the point), "%",
// "E+00" exponents, quoted and escaped literals, and up to three sections
// (positive;negative;zero). Halves round away from zero, on the number's 15
// significant digits, as both runtimes do.
#include <string>
#include <string_view>

namespace classlib {

class NumberPattern {
  public:
    // |value| rounded to `decimals` places: integer digits ("0" when none)
    // and exactly `decimals` fraction digits.
    struct Decimal {
        std::string integer;
        std::string fraction;
    };
    static Decimal ToDecimal(double value, int decimals);
    // "1234567" -> "1,234,567".
    static std::string GroupThousands(const std::string& digits);
    // VB Format writes the point even with no fraction digits after it
    // ("5."); the class library leaves it out.
    static std::string Format(double value, std::string_view pattern, bool keepBarePoint);
};

}  // namespace classlib
