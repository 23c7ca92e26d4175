/*
 * Converts Variants and text to numbers, Booleans, dates and text by the rules of the VB
 * conversion functions. Most numeric conversions meet in NumberOf, which gives each kind its value
 * as a double; the integer conversions then round and check the range. Text is read in two ways:
 * Val takes whatever number the text begins with, while TryParseNumber accepts the text only as a
 * whole. Failures are raised as RuntimeError by number, except in the functions that only test or
 * try.
 */
#include "platform/classlib/Convert.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/classlib/DateParser.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace classlib {

namespace {

bool IsValBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// 99 is above every base in use, so the one comparison in ReadRadix stops at foreign characters as
// well as at an 8 in an octal number.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// "&H" and "&O" values: what fits 16 bits is a signed 16-bit value, what
// fits 32 bits a signed 32-bit value.
double RadixValue(uint64_t value) {
    // &HFFFF gives -1, &H10000 gives 65536 and &HFFFFFFFF gives -1 again.
    if (value <= 0xFFFF) return static_cast<int16_t>(value);
    if (value <= 0xFFFFFFFF) return static_cast<int32_t>(value);
    throw RuntimeError(6);
}

// Digits of the given base from text[i], skipping blanks when lenient.
// Returns false when no digit was read.
bool ReadRadix(std::string_view text, size_t i, int base, bool lenient, uint64_t& value, size_t& end) {
    bool any = false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (lenient && IsValBlank(text[i])) continue;
        const int d = DigitValue(text[i]);
        if (d >= base) break;
        any = true;
        value = value * base + d;
        // Checked after each digit, so value stays far below the 64-bit limit however long the
        // text is.
        if (value > 0xFFFFFFFFull) throw RuntimeError(6);
    }
    // end is the first character not read, by which a strict caller can tell whether the text was
    // used up.
    end = i;
    return any;
}

double ToDouble(const std::string& number) {
    const double v = std::strtod(number.c_str(), nullptr);
    if (std::isinf(v)) throw RuntimeError(6);
    return v;
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

[[noreturn]] void TypeMismatch() {
    throw RuntimeError(13);
}

// True counts as -1, as in VB, and Empty as 0. Null has no number and raises error 94. Text must
// be a number as a whole.
double NumberOf(const Variant& v) {
    switch (v.kind()) {
        case Variant::Kind::Empty:
            return 0;
        case Variant::Kind::Null:
            throw RuntimeError(94);
        case Variant::Kind::Boolean:
            return v.AsBool() ? -1 : 0;
        case Variant::Kind::Double:
            return v.AsDouble();
        case Variant::Kind::Date:
            return v.AsDate().value;
        case Variant::Kind::String: {
            double d;
            if (!TryParseNumber(v.AsString(), d)) TypeMismatch();
            return d;
        }
        default:
            return v.AsInteger();
    }
}

int32_t RoundToRange(double value, double lo, double hi) {
    // The range is checked after rounding: for CInt, 32767.4 passes, 32767.5 becomes 32768 and
    // fails, and -32768.5 becomes -32768 and passes. NaN needs its own test because it compares
    // false with both limits.
    const double r = RoundHalfEven(value);
    if (std::isnan(r) || r < lo || r > hi) throw RuntimeError(6);
    return static_cast<int32_t>(r);
}

std::string General(double value, int digits) {
    // Negative zero also lands here; snprintf would write it as "-0".
    if (value == 0) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*G", digits, value);
    return buf;
}

std::string DateText(OleDate d) {
    char buf[40];
    std::string text;
    // A value without a day part shows its time alone, even at midnight, where it reads "12:00:00
    // AM". Other dates leave the time out at midnight.
    const bool dayZero = DateValue(d).value == 0;
    if (!dayZero) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", Month(d), Day(d), Year(d));
        text = buf;
    }
    const int h = Hour(d), n = Minute(d), s = Second(d);
    if (dayZero || h || n || s) {
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, n, s,
                      h < 12 ? "AM" : "PM");
        if (!text.empty()) text += ' ';
        text += buf;
    }
    return text;
}

}  // namespace

// Reads the longest number at the start and ignores the rest. Blanks are skipped even between
// digits, so "1 2.5x" gives 12.5. Text without a number gives 0, and only a number too large
// raises an error.
double Val(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsValBlank(text[i])) ++i;
    if (i + 1 < text.size() && text[i] == '&') {
        const char prefix = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
        if (prefix == 'H' || prefix == 'O') {
            uint64_t value;
            size_t end;
            if (!ReadRadix(text, i + 2, prefix == 'H' ? 16 : 8, true, value, end)) return 0;
            return RadixValue(value);
        }
    }
    std::string number;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsValBlank(c)) continue;
        // A sign counts only before the first digit or point; a later one ends the number.
        if (number.empty() && (c == '+' || c == '-'))
            number += c;
        else if (std::isdigit(static_cast<unsigned char>(c)))
            number += c, digits = true;
        else if (c == '.' && !point)
            number += c, point = true;
        else
            break;
    }
    if (!digits) return 0;
    // Exponent: E or D, a sign, digits; without digits it is not part of the number.
    if (i < text.size() && std::strchr("EeDd", text[i])) {
        // The exponent is collected apart and joined only if it has digits, so "12E" gives 12. It
        // is always written with E, since strtod does not know D.
        std::string exponent = "E";
        size_t j = i + 1;
        bool expDigits = false;
        for (; j < text.size(); ++j) {
            const char c = text[j];
            if (IsValBlank(c)) continue;
            if (exponent.size() == 1 && (c == '+' || c == '-'))
                exponent += c;
            else if (std::isdigit(static_cast<unsigned char>(c)))
                exponent += c, expDigits = true;
            else
                break;
        }
        if (expDigits) number += exponent;
    }
    return ToDouble(number);
}

double Val(const Variant& value) {
    // CStr raises an error on Null, so Null must be caught before it.
    if (value.IsNull() || value.IsEmpty()) return 0;
    // Other kinds are read through their text, so True gives 0 here but -1 in CDbl, and the date
    // 3/5/2009 gives 3.
    return Val(CStr(value));
}

// The whole text apart from outer blanks must be one number. result is written only on success.
bool TryParseNumber(std::string_view text, double& result) {
    const std::string s = Trim(text);
    if (s.size() > 2 && s[0] == '&') {
        const char prefix = static_cast<char>(std::toupper(static_cast<unsigned char>(s[1])));
        if (prefix != 'H' && prefix != 'O') return false;
        uint64_t value;
        size_t end;
        // Digits beyond 32 bits, as in "&H100000000", raise an error inside; here that only means
        // the text is not a number.
        try {
            if (!ReadRadix(s, 2, prefix == 'H' ? 16 : 8, false, value, end) || end != s.size()) return false;
            result = RadixValue(value);
        } catch (const RuntimeError&) {
            return false;
        }
        return true;
    }
    std::string number;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
    bool digits = false;
    for (; i < s.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(s[i])))
            number += s[i], digits = true;
        else if (s[i] != ',' || !digits)
            break;
    }
    if (i < s.size() && s[i] == '.') {
        number += s[i++];
        for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            number += s[i], digits = true;
    }
    if (!digits) return false;
    if (i < s.size() && std::strchr("EeDd", s[i])) {
        number += 'E';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
        bool expDigits = false;
        for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            number += s[i], expDigits = true;
        // Val would drop an unfinished exponent; here "12E" is refused.
        if (!expDigits) return false;
    }
    if (i != s.size()) return false;
    const double v = std::strtod(number.c_str(), nullptr);
    if (std::isinf(v)) return false;
    result = v;
    return true;
}

bool IsNumeric(const Variant& value) {
    if (value.IsText()) {
        double d;
        return TryParseNumber(value.AsString(), d);
    }
    return value.IsEmpty() || value.IsNumberKind();
}

bool IsDate(const Variant& value) {
    if (value.IsDate()) return true;
    return value.IsText() && TryParseDate(value.AsString()).has_value();
}

double RoundHalfEven(double value) {
    // floor makes diff run from 0 to below 1 for negative values too. An exact half goes to the
    // even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    const double f = std::floor(value);
    const double diff = value - f;
    if (diff < 0.5) return f;
    if (diff > 0.5) return f + 1;
    return std::fmod(f, 2) == 0 ? f : f + 1;
}

double CDbl(const Variant& value) {
    return NumberOf(value);
}

int32_t CLng(const Variant& value) {
    if (value.IsInteger()) return value.AsInteger();
    return RoundToRange(NumberOf(value), std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max());
}

// Integers get no shortcut as in CLng, because a 32-bit value such as 40000 must still fail the
// 16-bit range.
int16_t CInt(const Variant& value) {
    return static_cast<int16_t>(RoundToRange(NumberOf(value), std::numeric_limits<int16_t>::min(),
                                             std::numeric_limits<int16_t>::max()));
}

bool CBool(const Variant& value) {
    // The two words match in any case and with blanks around them. Other text must be a number:
    // "0" is false, and "abc" raises error 13.
    if (value.IsText()) {
        const std::string s = Trim(value.AsString());
        if (EqualsNoCase(s, "true")) return true;
        if (EqualsNoCase(s, "false")) return false;
    }
    return NumberOf(value) != 0;
}

std::string CStr(const Variant& value) {
    switch (value.kind()) {
        case Variant::Kind::Empty:
            return "";
        case Variant::Kind::Null:
            throw RuntimeError(94);
        case Variant::Kind::Boolean:
            return value.AsBool() ? "True" : "False";
        case Variant::Kind::Double:
            return General(value.AsDouble(), 15);
        case Variant::Kind::String:
            return value.AsString();
        case Variant::Kind::Date:
            return DateText(value.AsDate());
        default:
            return std::to_string(value.AsInteger());
    }
}

std::string CStrSingle(float value) {
    // Seven digits hide what widening to double brings out: 0.1f reads "0.1".
    return General(value, 7);
}

OleDate CDate(const Variant& value) {
    if (value.IsDate()) return value.AsDate();
    // Text goes to the date parser alone and never falls back to NumberOf. Other kinds supply the
    // raw value of the date, so Empty gives 0.
    if (value.IsText()) {
        auto d = TryParseDate(value.AsString());
        if (!d) TypeMismatch();
        return *d;
    }
    return OleDate(NumberOf(value));
}

}  // namespace classlib
