#pragma once
// Reads date and time text the way the VB runtime's CDate and IsDate do under
// US English settings: month/day/year with "/" or "-" (a four-digit year may
// also lead: 2009/1/1), month names ("Jan 2, 2008", "2-Jan-2008"), two-digit
// years 00-29 as 20xx and 30-99 as 19xx, times "h:nn" and "h:nn:ss" with an
// optional AM/PM ("8:30am", "9pm"), and a date with a time in either order.
// A date without a year takes the current year; a time without a date lies
// on day zero. Bare digit strings ("091020", "1224") and numbers are no dates.
#include <optional>
#include <string_view>

#include "platform/classlib/Variant.h"

namespace classlib {

// The date, or nothing when the text is no date.
std::optional<OleDate> TryParseDate(std::string_view text);
bool TryParseDate(std::string_view text, OleDate& result);
// Raises FormatException when the text is no date.
OleDate ParseDate(std::string_view text);

}  // namespace classlib
