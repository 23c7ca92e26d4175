#pragma once
// The VB runtime's conversions between kinds of values (US English: the
// point is the decimal mark, "," groups thousands). Failures are the
// runtime's numbered errors: 13 type mismatch, 6 overflow, 94 invalid use
// of Null.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/Variant.h"

namespace classlib {

// The number a text begins with, read leniently: blanks, tabs and line feeds
// anywhere are skipped; a sign, digits with one decimal point and an exponent
// (E or D); "&H" hexadecimal and "&O" octal (up to four digits a 16-bit, up
// to eight a 32-bit value, as the runtime reads them); reading stops at the
// first other character; 0 when no digit is read.
double Val(std::string_view text);
inline double Val(const std::string& text) {
    return Val(std::string_view(text));
}
inline double Val(const char* text) {
    return Val(std::string_view(text));
}
// Val of the value's text; Empty and Null read as 0.
double Val(const Variant& value);

// A text that reads wholly as a number: blanks around, a sign, digits with
// "," groups, one point, an exponent, or "&H"/"&O" digits. The empty text is
// not a number.
bool TryParseNumber(std::string_view text, double& result);
// Numbers, Booleans and Empty; texts that read wholly as a number.
bool IsNumeric(const Variant& value);
// Dates, and texts that read as a date or time.
bool IsDate(const Variant& value);

// To the nearest whole number, halves to the even neighbour (2.5 -> 2).
double RoundHalfEven(double value);

// The value as a number; texts must read wholly as a number. True is -1.
double CDbl(const Variant& value);
// The nearest whole number (halves to even); out of range raises error 6.
int32_t CLng(const Variant& value);
int16_t CInt(const Variant& value);
// Numbers: not 0. Texts: "True"/"False" in any case, or a number.
bool CBool(const Variant& value);
// The runtime's text forms: "True"/"False", numbers to 15 significant digits,
// dates "m/d/yyyy h:nn:ss AM/PM" (the date alone at midnight, the time alone
// on day zero). Null raises error 94; Empty gives the empty text.
std::string CStr(const Variant& value);
// A single-precision number's text: at most 7 significant digits.
std::string CStrSingle(float value);
// Dates unchanged, numbers as days since 30 December 1899, date texts read.
OleDate CDate(const Variant& value);

}  // namespace classlib
