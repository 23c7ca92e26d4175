/*
 * Converts text to a 32-bit integer through one shared routine that tells success, no number and
 * overflow apart. The public methods differ in how they report failure: TryParse folds both kinds
 * into false, Parse turns that false into a FormatException, and Convert keeps them apart as two
 * error numbers.
 */
#include "core/Int32.h"

#include "platform/classlib/Exception.h"

namespace qv {

namespace {

enum class Result { Ok, NotNumber, Overflow };

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c, int radix) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    // The radix check also rejects letters in decimal text: 'A' gives 10, which is not below 10,
    // so the result is -1.
    return d < radix ? d : -1;
}

Result ConvertText(std::string_view text, int radix, int32_t& value) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    bool negative = false;
    // One sign at most is taken off; in "+-1" the '-' reaches the digit loop and fails there.
    if (radix == 10 && !text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return Result::NotNumber;
    // Decimal values are signed; hexadecimal ones fill all 32 bits (FFFFFFFF is -1).
    const uint64_t limit = radix == 16 ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : text) {
        int d = DigitValue(c, radix);
        if (d < 0) return Result::NotNumber;
        // After an overflow the loop goes on just to check the remaining characters, so
        // "99999999999x" is no number rather than an overflow. Skipping the multiplication keeps
        // magnitude from wrapping around 64 bits.
        if (!overflow) {
            magnitude = magnitude * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
            overflow = magnitude > limit;
        }
    }
    if (overflow) return Result::Overflow;
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Negating as unsigned also works for 2147483648, which has no positive int32_t: the bits stay
    // 80000000, the smallest value.
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return Result::Ok;
}

}  // namespace

bool Int32::TryParse(std::string_view text, int32_t& value) {
    return ConvertText(text, 10, value) == Result::Ok;
}

int32_t Int32::Parse(std::string_view text) {
    int32_t value = 0;
    if (!TryParse(text, value)) throw classlib::FormatException("Invalid Int32 format.");
    return value;
}

int32_t Int32::Convert(std::string_view text, bool hexadecimal) {
    int32_t value = 0;
    switch (ConvertText(text, hexadecimal ? 16 : 10, value)) {
        case Result::Ok:
            return value;
        case Result::Overflow:
            throw classlib::RuntimeError(6);
        default:
            throw classlib::RuntimeError(13);
    }
}

}  // namespace qv
