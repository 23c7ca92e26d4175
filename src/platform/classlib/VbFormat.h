#pragma once
// The VB runtime's Format function (US English). Date patterns: d dd ddd
// dddd ddddd dddddd, m mm mmm mmmm, yy yyyy, y (day of year), h hh, n nn,
// s ss, w ww q, c, ttttt, AM/PM am/pm A/P a/p AMPM, "/" and ":"; letters are
// read in any case ("Hh" is hh). m and mm are the minute directly after an
// h/hh or directly before an s/ss (separators between do not count), else
// the month; hours are 0-23 unless the pattern has an AM/PM marker. Digit
// patterns as NumberPattern, halves rounded away from zero. Named formats:
// "General Date", "Long Date", "Medium Date", "Short Date", "Long Time",
// "Medium Time", "Short Time", "General Number", "Currency", "Fixed",
// "Standard", "Percent", "Scientific", "Yes/No", "True/False", "On/Off".
// For .NET-style "{0:HH:mm}" formatting use CompositeFormat.h instead.
#include <string>
#include <string_view>

#include "platform/classlib/Variant.h"

namespace classlib {

// Text that is neither a number nor a date comes back unchanged; Null gives
// the empty text; an empty pattern gives CStr(value).
std::string Format(const Variant& value, std::string_view pattern = "");

}  // namespace classlib
