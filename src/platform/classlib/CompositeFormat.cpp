/*
 * Writes values as text by a format and fills the numbered items of a composite text with them.
 * CompositeFormatList scans the text, cuts out index, alignment and item format, and hands each
 * value to FormatValue, which picks a formatter by the value's kind. Dates expand a one-letter
 * format to a full pattern and then walk that pattern. Integers handle D and X themselves and pass
 * the other formats on as doubles. Errors in the format surface as FormatException from whichever
 * step meets them.
 */
#include "platform/classlib/CompositeFormat.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/NumberPattern.h"
#include "platform/classlib/VbDate.h"

namespace classlib {

namespace {

[[noreturn]] void BadFormat() {
    throw FormatException("Input string was not in a correct format.");
}
[[noreturn]] void BadSpecifier() {
    throw FormatException("Format specifier was invalid.");
}

// Zeros go in front of the whole text, a minus sign included: -5 at width 3 would read "0-5".
// FormatInteger therefore passes the magnitude and adds the sign afterwards. A number longer than
// the width is kept whole.
std::string Padded(int64_t v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
    return s;
}

// Two letters or fewer: the number; three: the abbreviated name; more: the name.
std::string NumberOrName(int letters, int number, std::string (*name)(int, bool), int nameIndex) {
    if (letters <= 2) return Padded(number, letters);
    return name(nameIndex, letters == 3);
}

std::string CustomDate(OleDate d, std::string_view f) {
    std::string out;
    // A run of one repeated character is one specifier and its length n picks the form. j marks
    // where to go on; quotes, backslash and '%' set it themselves because they do not consume a
    // run.
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        size_t j = i;
        while (j < f.size() && f[j] == c) ++j;
        const int n = static_cast<int>(j - i);
        switch (c) {
            case 'd':
                out += NumberOrName(n, Day(d), WeekdayName, Weekday(d));
                break;
            case 'M':
                out += NumberOrName(n, Month(d), MonthName, Month(d));
                break;
            case 'y':
                // For 2009, "y" gives 9, "yy" gives 09 and "yyyy" gives 2009.
                out += n <= 2 ? Padded(Year(d) % 100, n) : Padded(Year(d), n);
                break;
            case 'H':
                out += Padded(Hour(d), std::min(n, 2));
                break;
            case 'h':
                // Hours 0 and 12 both read 12 on the twelve-hour clock; 17 reads 5.
                out += Padded(Hour(d) % 12 == 0 ? 12 : Hour(d) % 12, std::min(n, 2));
                break;
            case 'm':
                out += Padded(Minute(d), std::min(n, 2));
                break;
            case 's':
                out += Padded(Second(d), std::min(n, 2));
                break;
            case 'f':
            case 'F': {
                // The fraction of the second is counted in units of 1e-7. Rounding can reach
                // 10000000, which the modulo wraps to 0 so that the text stays within seven
                // digits.
                const double secs = ToLinearSeconds(d);
                const auto frac =
                    static_cast<int64_t>(std::llround((secs - std::floor(secs)) * 1e7)) % 10000000;
                // Further digits are cut, not rounded: a fraction of .9876543 gives "987" for
                // "fff".
                std::string digits = Padded(frac, 7).substr(0, std::min(n, 7));
                // "F" drops trailing zeros. When all digits are zero the search gives npos, npos +
                // 1 is 0, and the whole text is erased.
                if (c == 'F') digits.erase(digits.find_last_not_of('0') + 1);
                out += digits;
                break;
            }
            case 't':
                out += std::string(Hour(d) < 12 ? "AM" : "PM").substr(0, n == 1 ? 1 : 2);
                break;
            case '"':
            case '\'': {
                // Quoted text is copied as it stands, so letters in it are not read as specifiers.
                // The closing quote must be the same character as the opening one.
                const size_t end = f.find(c, i + 1);
                if (end == std::string_view::npos) BadFormat();
                out += f.substr(i + 1, end - i - 1);
                j = end + 1;
                break;
            }
            case '\\':
                if (i + 1 >= f.size()) BadFormat();
                out += f[i + 1];
                j = i + 2;
                break;
            case '%':
                // Only the '%' itself is skipped, and the next turn reads the letter after it. It
                // makes a lone letter two characters long, so FormatDate does not take it for a
                // standard pattern.
                j = i + 1;
                break;
            default:
                out.append(n, c);
        }
        i = j;
    }
    return out;
}

const char* StandardDatePattern(char c) {
    switch (c) {
        case 'd':
            return "M/d/yyyy";
        case 'D':
            return "dddd, MMMM d, yyyy";
        case 't':
            return "h:mm tt";
        case 'T':
            return "h:mm:ss tt";
        case 'f':
            return "dddd, MMMM d, yyyy h:mm tt";
        case 'F':
            return "dddd, MMMM d, yyyy h:mm:ss tt";
        case 'g':
            return "M/d/yyyy h:mm tt";
        case 'G':
            return "M/d/yyyy h:mm:ss tt";
        case 'M':
        case 'm':
            return "MMMM d";
        case 'Y':
        case 'y':
            return "MMMM yyyy";
        case 's':
            return "yyyy-MM-dd'T'HH:mm:ss";
        case 'u':
            return "yyyy-MM-dd HH:mm:ss'Z'";
    }
    return nullptr;
}

std::string FormatDate(OleDate d, std::string_view f) {
    if (f.empty()) f = "G";
    // One character names a standard pattern: for 5 March "M" gives "March 5", while "%M" gives
    // "3".
    if (f.size() == 1) {
        const char* pattern = StandardDatePattern(f[0]);
        if (!pattern) BadSpecifier();
        return CustomDate(d, pattern);
    }
    return CustomDate(d, f);
}

// Standard numeric format: letter and precision (-1 when not given).
bool Standard(std::string_view f, char& letter, int& precision) {
    if (f.empty() || !std::isalpha(static_cast<unsigned char>(f[0]))) return false;
    precision = -1;
    if (f.size() > 1) {
        // At most two precision digits are accepted. A longer text such as "F100" is not a
        // standard format, and FormatDouble treats it as a digit pattern.
        if (f.size() > 3) return false;
        precision = 0;
        for (char c : f.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            precision = precision * 10 + (c - '0');
        }
    }
    // letter is set only on success, so callers may read it only after a true result. The case is
    // folded here; callers that need the original case look at f[0].
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
    return true;
}

std::string Fixed(double v, int decimals, bool group) {
    const NumberPattern::Decimal d = NumberPattern::ToDecimal(v, decimals);
    std::string s = group ? NumberPattern::GroupThousands(d.integer) : d.integer;
    if (decimals > 0) s += "." + d.fraction;
    // The sign depends on the digits that will be shown. A negative value whose digits all come
    // out as zero is written without a minus.
    const bool zero = d.integer == "0" && d.fraction.find_first_not_of('0') == std::string::npos;
    return (v < 0 && !zero ? "-" : "") + s;
}

std::string FormatInteger(const Variant& value, std::string_view f) {
    const int64_t v = value.AsInteger();
    char letter;
    int precision;
    if (f.empty()) return std::to_string(v);
    if (Standard(f, letter, precision)) {
        if (letter == 'D') {
            // Without a precision the width is -1 and no zeros are added. "D3" writes -5 as
            // "-005", since the sign does not count toward the width.
            const std::string digits = Padded(v < 0 ? -v : v, precision);
            return (v < 0 ? "-" : "") + digits;
        }
        if (letter == 'X') {
            // Negative numbers show their two's complement bits: -1 gives FFFFFFFF, or FFFF for
            // the 16-bit kind, whose sign extension is masked off.
            uint64_t bits = static_cast<uint32_t>(v);
            if (value.kind() == Variant::Kind::Integer) bits &= 0xFFFF;
            char buf[24];
            std::snprintf(buf, sizeof buf, f[0] == 'X' ? "%llX" : "%llx",
                          static_cast<unsigned long long>(bits));
            std::string s = buf;
            if (static_cast<int>(s.size()) < precision) s.insert(0, precision - s.size(), '0');
            return s;
        }
    }
    // Formats other than D and X go through FormatValue again as a double and end in FormatDouble,
    // so "N0" and "#,##0" work alike for both kinds of number.
    return FormatValue(Variant(static_cast<double>(v)), f);
}

std::string FormatDouble(double v, std::string_view f) {
    char letter;
    int precision;
    if (f.empty()) return CStr(Variant(v));
    if (!Standard(f, letter, precision)) return NumberPattern::Format(v, f, false);
    switch (letter) {
        case 'F':
            return Fixed(v, precision < 0 ? 2 : precision, false);
        case 'N':
            return Fixed(v, precision < 0 ? 2 : precision, true);
        case 'P':
            // The value is scaled before rounding, so 0.256 with "P1" gives "25.6 %".
            return Fixed(v * 100, precision < 0 ? 2 : precision, true) + " %";
        case 'C': {
            // The magnitude is formatted and parentheses stand for the minus: -2.5 gives
            // "($2.50)". An amount that shows only zeros gets none.
            const std::string s = Fixed(std::fabs(v), precision < 0 ? 2 : precision, true);
            return v < 0 && s.find_first_not_of("0.,") != std::string::npos ? "($" + s + ")" : "$" + s;
        }
        case 'G': {
            // Without a precision, or with 0, the general text of CStr is used, which keeps 15
            // significant digits and so writes 0.1 + 0.2 as "0.3".
            if (precision <= 0) return CStr(Variant(v));
            char buf[48];
            std::snprintf(buf, sizeof buf, "%.*G", precision, v);
            return buf;
        }
        case 'E': {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*E", precision < 0 ? 6 : precision, v);
            // Three exponent digits, as the class library writes them.
            std::string s = buf;
            // e + 2 steps over the letter and the sign. For 1234.5 with "E2", snprintf gives
            // "1.23E+03", exp is "03", and one zero makes it "1.23E+003".
            const size_t e = s.find('E');
            const std::string exp = s.substr(e + 2);
            s = s.substr(0, e + 2) + std::string(exp.size() < 3 ? 3 - exp.size() : 0, '0') + exp;
            if (f[0] == 'e') s[e] = 'e';
            return s;
        }
    }
    // Letters without a case above end here, among them D and X, which only integers accept.
    BadSpecifier();
}

}  // namespace

std::string FormatValue(const Variant& value, std::string_view format) {
    switch (value.kind()) {
        case Variant::Kind::Empty:
        case Variant::Kind::Null:
            return "";
        case Variant::Kind::Boolean:
            return value.AsBool() ? "True" : "False";
        case Variant::Kind::String:
            return value.AsString();
        case Variant::Kind::Date:
            return FormatDate(value.AsDate(), format);
        case Variant::Kind::Double:
            return FormatDouble(value.AsDouble(), format);
        // The remaining kinds are read as integers.
        default:
            return FormatInteger(value, format);
    }
}

std::string CompositeFormatList(std::string_view format, const std::vector<Variant>& args) {
    std::string out;
    size_t i = 0;
    const size_t n = format.size();
    auto skipBlanks = [&] {
        while (i < n && format[i] == ' ') ++i;
    };
    while (i < n) {
        const char c = format[i];
        // Outside an item a closing brace must be doubled; a single one is an error.
        if (c == '}') {
            if (i + 1 < n && format[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            BadFormat();
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        ++i;
        // The index must follow the brace directly. Blanks are allowed after it, but "{ 0}" fails.
        if (i >= n || !std::isdigit(static_cast<unsigned char>(format[i]))) BadFormat();
        size_t index = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
            index = index * 10 + (format[i++] - '0');
            // Checking after each digit stops a long run of digits before it can overflow index.
            if (index > 1000000) BadFormat();
        }
        skipBlanks();
        int alignment = 0;
        if (i < n && format[i] == ',') {
            ++i;
            skipBlanks();
            // A minus sign means left-aligned. It is kept as the sign of alignment until the
            // padding step.
            const bool left = i < n && format[i] == '-';
            if (left) ++i;
            if (i >= n || !std::isdigit(static_cast<unsigned char>(format[i]))) BadFormat();
            while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
                alignment = alignment * 10 + (format[i++] - '0');
                if (alignment > 1000000) BadFormat();
            }
            if (left) alignment = -alignment;
            skipBlanks();
        }
        std::string itemFormat;
        if (i < n && format[i] == ':') {
            ++i;
            while (true) {
                if (i >= n) BadFormat();
                // A doubled brace inside the item format is a literal one, and pairs are taken
                // from the left. In "{0:D3}}}" the first two braces therefore join the format,
                // which becomes "D3}", and the third closes the item.
                if (format[i] == '}') {
                    if (i + 1 < n && format[i + 1] == '}') {
                        itemFormat += '}';
                        i += 2;
                        continue;
                    }
                    break;
                }
                if (format[i] == '{') {
                    if (i + 1 < n && format[i + 1] == '{') {
                        itemFormat += '{';
                        i += 2;
                        continue;
                    }
                    BadFormat();
                }
                itemFormat += format[i++];
            }
        }
        // Items with and without a format meet here, and both must stand on the closing brace.
        if (i >= n || format[i] != '}') BadFormat();
        ++i;
        // The index is checked after the item was read in full, so a malformed item reports its
        // bad format first.
        if (index >= args.size())
            throw FormatException(
                "Index (zero based) must be greater than or equal to zero and less than the size of the "
                "argument "
                "list.");
        std::string text = FormatValue(args[index], itemFormat);
        // The width counts bytes of the text. It is a minimum: longer text is never cut.
        const size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);
        if (text.size() < width) {
            if (alignment > 0)
                text.insert(0, width - text.size(), ' ');
            else
                text.append(width - text.size(), ' ');
        }
        out += text;
    }
    return out;
}

}  // namespace classlib
