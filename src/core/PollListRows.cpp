/*
 * Decides how a failed reading of the poll list ends: a missing schedule is an error for the
 * caller, while a bookmark or cell that cannot be read becomes empty text, so one bad row need not
 * end a walk.
 */
#include "core/PollListRows.h"

#include "core/EventSchedule.h"
#include "core/IMainWindow.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"

namespace qv {

EventSchedule& PollListRows::Schedule(IMainWindow& window) {
    EventSchedule* schedule = window.Schedule();
    if (!schedule) throw classlib::RuntimeError(91);
    return *schedule;
}

std::string PollListRows::KeyText(const classlib::Variant& bookmark) {
    try {
        return bookmark.IsEmpty() || bookmark.IsNull() ? std::string() : classlib::CStr(bookmark);
    } catch (const std::exception&) {
        // An unreadable bookmark gives the same text as an empty one, so the two compare as equal.
        return {};
    }
}

std::string PollListRows::Cell(IPollList& grid, int column) {
    try {
        return grid.CellText(column);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace qv
