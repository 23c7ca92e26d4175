#pragma once
// Break and lunch matching of the Transfer module: once a break-in or
// lunch-in punch is stored, the badge's plain out punch a break's or a
// lunch's length before it is marked as the start of that break or lunch.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"

namespace dao {
class Database;
}

namespace qv::Transfer {

// For "BI" the first "O" row of the badge whose out side lies in the break
// window before the punch becomes a "BO" row with that time on its in side;
// for any other type (meant: "LI") an "LO" row is added at the time of the
// "O" row found in the lunch window. The day of `date` and the time of day of
// `time` make the punch moment. The window is bounded to the minute, by date
// and by time of day separately, both ends included.
//
// The lengths come from the first row of "ParametersT" (hours), read again
// when the database's were last used more than 3 minutes ago; a table without
// rows ends the call quietly. A null database does nothing. Other failures
// reach the caller.
void MatchBreakAndLunch(const std::shared_ptr<dao::Database>& database, int32_t badge,
                        const std::string& punchType, classlib::OleDate date, classlib::OleDate time);

}  // namespace qv::Transfer
