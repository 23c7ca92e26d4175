#pragma once
// Toggle resolution of the Transfer module: a punch that means in when the
// employee is out and out when the employee is in becomes "I" or "O" by the
// badge's earlier punches in the clock database.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"

namespace dao {
class Database;
}

namespace qv::Transfer {

// "O" when the latest in or out side of the badge's rows inside the toggle
// window before the punch (window start included, punch moment excluded) is
// an in side, else "I". Of equal moments the later side in query order wins
// (rows by moment and Counter, the out side after the in side of a row). Only
// the date of `punchDate` and the time of day of `punchTime` are used.
//
// The window is "MatchMax_Shift_Len" (hours) of the first row of
// "ParametersT", read again when the database's window was last used more
// than 10 seconds ago. A null database, or a settings table without rows,
// gives "I" at once. Other database failures reach the caller.
std::string ResolveToggledPunchType(const std::shared_ptr<dao::Database>& database, int32_t badge,
                                    classlib::OleDate punchDate, classlib::OleDate punchTime);

}  // namespace qv::Transfer
