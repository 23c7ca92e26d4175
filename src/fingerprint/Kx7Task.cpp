/*
 * Carries out one task on a connected clock: loading all active users, or adding, removing or
 * reloading a single one. Init sets the task code and badge, then ProcessTask logs the task and
 * passes the work to the clock. Templates to load are read from the current company's database at
 * that moment.
 */
#include "fingerprint/Kx7Task.h"

#include "core/Company.h"
#include "core/Globals.h"
#include "core/status.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7Enrollment.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"

namespace qv {

using classlib::CompositeFormat;
using classlib::Variant;

namespace {

Kx7EnrollmentList Enrollments(const std::string& sql, const std::vector<Variant>& params) {
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    auto database = dao::Database::Open(Globals::CurrentCompany->QuorivelDatabaseFilename() + ".mdb");
    auto rows = database->OpenRecordset(sql, dao::RecordsetType::Dynaset, params);
    // The list is built while the database and its rows are still open, as both are local to this
    // function.
    return Kx7EnrollmentList::FromTemplateRows(*rows);
}

void LogTask(Kx7Clock& clock, const std::string& debugText, const std::string& task, int32_t badge, bool withBadge) {
    Globals::WriteDebugLog(debugText);
    const std::string description =
        withBadge ? CompositeFormat("Task: {0}, Clock ID: {1}, User ID: {2}", task, clock.ID(), badge)
                  : CompositeFormat("Task: {0}, Clock ID: {1}", task, clock.ID());
    Globals::WriteEventLog(CompositeFormat("{0} - Process Task", clock.Name()), description);
}

}  // namespace

void Kx7Task::Init(int32_t taskCode, std::optional<int32_t> badge) {
    taskCode_ = taskCode;
    // A task without a badge gets 0, which only matters to the tasks for a single user.
    badge_ = badge.value_or(0);
}

void Kx7Task::LoadUser(Kx7Clock& clock) {
    clock.LoadEmployees(
        Enrollments("SELECT * FROM Templates WHERE (BadgeID = ?) ORDER BY Id", {Variant(badge_)}));
}

void Kx7Task::ProcessTask(Kx7Clock& clock) {
    switch (taskCode_) {
        case LoadAllUsers:
            LogTask(clock, "Processing 'Load All'", "Load All Users", 0, false);
            // The condition on Active also drops templates whose badge has no employee: the LEFT
            // JOIN gives them NULL, and NULL <> 0 is not true.
            clock.LoadEmployees(Enrollments(
                "SELECT Templates.* FROM Templates LEFT JOIN [Employee Table] ON Templates.BadgeID = "
                "[Employee Table].[Card ID] WHERE ([Employee Table].Active <> 0) ORDER BY Templates.Id",
                {}));
            break;
        case AddUser:
            LogTask(clock, "Processing 'Load User'", "Add User", badge_, true);
            LoadUser(clock);
            break;
        case RemoveUser:
            LogTask(clock, "Processing 'Remove User'", "Remove User", badge_, true);
            status::Instance().DisplayString("Removing Template: " + std::to_string(badge_));
            // Lets the window show the message before the removal starts.
            events::DoEvents();
            clock.RemoveEmployee(badge_);
            break;
        case ReloadUser:
            LogTask(clock, "Processing 'Reload User'", "Reload User", badge_, true);
            // The removal goes first, as it would otherwise take away what was just loaded; if it
            // raises, nothing is loaded.
            clock.RemoveEmployee(badge_);
            LoadUser(clock);
            break;
        default:
            // An unknown task code leaves the clock untouched and writes no log entry.
            break;
    }
}

}  // namespace qv
