/*
 * Lets the database fold a clock's queued rows into distinct tasks and keeps the highest row ID
 * behind them, the bound up to which a finished run may delete.
 */
#include "fingerprint/Kx7TaskList.h"

#include <algorithm>

#include "core/Company.h"
#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

void Kx7TaskList::Loadtasks(const std::string& clockId, const std::shared_ptr<dao::Database>& database) {
    // Null badges group together, so repeated "Load All Users" rows become one. MAX(ID) takes in
    // the later duplicates as well, so they are deleted along with the first.
    auto rows = database->OpenRecordset(
        "SELECT ClockTasks.Task, ClockTasks.BadgeID, MAX(ClockTasks.ID) AS LastID FROM ClockTasks "
        "WHERE (ClockTasks.ClockID = ?) GROUP BY ClockTasks.Task, ClockTasks.BadgeID ORDER BY MIN(ClockTasks.ID);",
        dao::RecordsetType::Dynaset, {Variant(clockId)});
    tasks_.clear();
    lastId_ = 0;
    for (; !rows->Eof(); rows->MoveNext()) {
        const Variant badge = rows->Field("BadgeID");
        Kx7Task task;
        task.Init(classlib::CLng(rows->Field("Task")),
                  badge.IsNull() ? std::nullopt : std::optional<int32_t>(classlib::CLng(badge)));
        tasks_.push_back(task);
        lastId_ = std::max<int64_t>(lastId_, static_cast<int64_t>(classlib::CDbl(rows->Field("LastID"))));
    }
}

}  // namespace qv
