/*
 * Writes clock tasks into the company's clock database and, when a clock visits, runs them against
 * it. Queuing for many clocks reads the poll list from COMPANY3.MDB and inserts one row per clock
 * id. A run loads the list, executes each task, and only then deletes the rows up to the highest
 * ID loaded, so an error or a stopped clock leaves the queue as it was.
 */
#include "fingerprint/Kx7TaskManager.h"

#include <filesystem>

#include "core/Company.h"
#include "core/Globals.h"
#include "core/status.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7TaskList.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

namespace {

std::shared_ptr<dao::Database> ClockDatabase() {
    // Without a current company there is no database name to build; 91 is Visual Basic's "object
    // variable not set".
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    return dao::Database::Open(Globals::CurrentCompany->QuorivelDatabaseFilename() + ".mdb");
}

std::string TextOf(const Variant& value) { return value.IsNull() ? std::string() : classlib::CStr(value); }

}  // namespace

void Kx7TaskManager::CreateAddAllEmployees(const std::string& clockId) {
    ClockDatabase()->Execute("INSERT INTO ClockTasks ( Task, ClockID ) VALUES ( 0, ? )", {Variant(clockId)});
}

void Kx7TaskManager::DeleteAllTasks(const std::string& clockId) {
    ClockDatabase()->Execute("DELETE FROM [ClockTasks] WHERE ((ClockID)=?)", {Variant(clockId)});
}

void Kx7TaskManager::Queue(int32_t task, int32_t badge, const std::string& excludedClockId) {
    const std::vector<std::string> ids = GetOtherClockIds(excludedClockId);
    auto database = ClockDatabase();
    for (const std::string& id : ids)
        database->Execute("INSERT INTO ClockTasks ( Task, ClockID, BadgeID ) VALUES ( ?, ?, ? )",
                          {Variant(task), Variant(id), Variant(badge)});
}

void Kx7TaskManager::CreateAddEmployee(int32_t badge, const std::string& excludedClockId) {
    Queue(1, badge, excludedClockId);
}

void Kx7TaskManager::CreateRemoveEmployee(int32_t badge) { Queue(2, badge, ""); }

std::vector<std::string> Kx7TaskManager::GetOtherClockIds(const std::string& excludedClockId) {
    auto database = dao::Database::Open(
        (std::filesystem::path(Globals::GetWorkingDirectory()) / "COMPANY3.MDB").string());
    auto rows = database->OpenRecordset(
        "SELECT PollT.LocationID, PollT.LocationPhone FROM PollT GROUP BY PollT.LocationID, PollT.LocationPhone;",
        dao::RecordsetType::Dynaset);
    std::vector<std::string> ids;
    for (; !rows->Eof(); rows->MoveNext()) {
        const std::string id = TextOf(rows->Field("LocationID")) + "_" + TextOf(rows->Field("LocationPhone"));
        if (id != excludedClockId) ids.push_back(id);
    }
    return ids;
}

void Kx7TaskManager::ProcessTasks(Kx7Clock& clock) {
    Globals::WriteDebugLog("Processing Tasks {0}", "ClockId: " + clock.ID());
    const auto database = clock.ClockDatabase();
    Kx7TaskList list;
    list.Loadtasks(clock.ID(), database);
    Globals::WriteDebugLog("Tasks Loaded {0}", "TaskCount: " + std::to_string(list.tasks().size()));
    status::Instance().show();
    try {
        // The copy is needed because ProcessTask is not const and the list hands out const tasks.
        for (Kx7Task task : list.tasks()) {
            if (clock.Stopped()) break;
            task.ProcessTask(clock);
        }
    } catch (...) {
        // The window is closed before the error goes on to the caller, and the rethrow skips the
        // delete below.
        status::Unload();
        throw;
    }
    status::Unload();
    // Stopped before or inside a task: every one stays queued, to run again in order at the next
    // visit (each may run twice: a load or a removal done again leaves the clock as it was).
    if (clock.Stopped()) return;
    // If rows 11 and 12 were loaded and 13 arrived during the run, the bound is 12 and row 13
    // survives. An empty list gives the bound 0.
    Globals::WriteDebugLog("Deleting Tasks");
    // Only what was loaded: a task queued while these ran waits for the next visit.
    database->Execute("DELETE FROM [ClockTasks] WHERE ((ClockID)=?) AND (ID <= ?)",
                             {Variant(clock.ID()), Variant(static_cast<double>(list.LastLoadedId()))});
}

}  // namespace qv
