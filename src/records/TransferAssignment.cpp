/*
 * Fills missing departments and jobs from the employee's row in the current company's clock
 * database, and maps level names to tables. Both filling procedures look at the settings and a
 * list of punch types before they touch the database, then find the badge through the same query.
 * AssignHomeDepartmentAndJob changes the caller's strings and lets failures through, while
 * AssignDepartmentsAndJobs works on a whole line and, once filling has begun, answers a failure
 * with the cleaned line.
 */
#include "records/TransferAssignment.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/Company.h"
#include "core/Globals.h"
#include "core/ParameterOverride.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "records/PunchTypeList.h"
#include "records/TcdRecordStatic.h"

namespace qv::Transfer {

using classlib::Variant;

namespace {

std::shared_ptr<dao::Database> OpenCurrentClockDatabase() {
    // Without a current company there is no file name to build, so this raises 91 before anything
    // is opened.
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    return dao::Database::Open(Globals::CurrentCompany->QuorivelDatabaseFilename() + ".mdb");
}

// The badge's row of "Employee Table"; the badge is bound, never spliced in.
std::unique_ptr<dao::Recordset> OpenEmployeeRow(dao::Database& database, double badge) {
    return database.OpenRecordset(
        "SELECT [Home Department], [DefaultAssignment] FROM [Employee Table] WHERE ([CARD ID] = ?);",
        dao::RecordsetType::Snapshot, {Variant(badge)});
}

std::string FieldText(const Variant& value) {
    return value.IsNull() ? std::string() : classlib::CStr(value);
}

// Copies the text from left to right and does not search the inserted text again: "A-1-2" with "-"
// replaced by nothing gives "A12". from must not be empty, because the search position moves on by
// its length.
std::string Replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    size_t start = 0;
    for (size_t hit; (hit = text.find(from, start)) != std::string_view::npos; start = hit + from.size()) {
        result.append(text.substr(start, hit - start)).append(to);
    }
    return result.append(text.substr(start));
}

}  // namespace

void GetLevelTable(std::string_view level, std::string& tableName, std::array<std::string, 2>& fields) {
    if (level == "LEVEL1") {
        tableName = "Employee Table";
        fields = {"Card ID", "Name"};
    } else if (level == "LEVEL2") {
        tableName = "DeptCodes";
        // The empty second entry clears whatever name column the caller passed in.
        fields = {"Department", ""};
    } else if (level == "LEVEL3") {
        tableName = "JobCodes";
        fields = {"JobNumber", ""};
    } else if (level == "LEVEL4") {
        tableName = "Level4T";
    } else if (level == "LEVEL5") {
        tableName = "Level5T";
    }
}

void AssignHomeDepartmentAndJob(std::string_view punchType, std::string_view badge, std::string& department,
                                std::string& job, const std::shared_ptr<dao::Database>& clockDatabase) {
    const ParameterOverride settings;
    // The setting is part of the flag, so with it off even a 0 counts as present and is kept.
    const bool departmentMissing = settings.AssignHomeDept() && classlib::Val(department) == 0;
    const bool jobMissing = settings.AssignDefaultJob() && classlib::Val(job) == 0;
    if (!departmentMissing && !jobMissing) return;
    if (!PunchTypeList::Contains(kHomeDepartmentAndJobPunchTypes, punchType)) return;

    const auto database = clockDatabase ? clockDatabase : OpenCurrentClockDatabase();
    const auto employee = OpenEmployeeRow(*database, classlib::Val(badge));
    if (!employee->Eof()) {
        // Both new values are read before either string of the caller changes, so a failing read
        // leaves the two as they were.
        std::string newDepartment =
            departmentMissing ? FieldText(employee->Field("Home Department")) : department;
        std::string newJob = jobMissing ? FieldText(employee->Field("DefaultAssignment")) : job;
        department = std::move(newDepartment);
        job = std::move(newJob);
    }
    employee->Close();
    // Only a database opened here is closed; one handed in stays open for its owner.
    if (!clockDatabase) database->Close();
}

std::string AssignDepartmentsAndJobs(std::string_view line) {
    Globals::WriteEventLog("Assign Departments and Jobs", "Data [" + std::string(line) + "]");
    // Only a dash right before a quote goes here, so a field of a lone dash becomes empty and "0-"
    // becomes "0", while "A-1" keeps its dash until the job is cleaned below. This text is also
    // what a failed filling returns.
    const std::string cleaned = Replaced(line, "-\"", "\"");
    Globals::WriteEventLog("Create Record Object", "New TCDRecord");
    Globals::WriteEventLog("TcdRecord.Parse", "Appending ClockNum and Parsing Data");
    // The clock number in front makes 14 fields of the 13. Parsing stands outside the try block,
    // so its errors reach the caller.
    TcdRecord record = TcdRecordStatic::Parse(std::to_string(Globals::ClockNumber) + "," + cleaned);

    Globals::WriteEventLog("Begin", "Replace \"-\" in JobNumber");
    record.SetJobNumber(Replaced(record.JobNumber(), "-", ""));
    Globals::WriteEventLog("Begin", "Replace \"-\" in Department");
    const std::string departmentText = record.Department() ? std::to_string(*record.Department()) : "";
    record.SetDepartment(Variant(Replaced(departmentText, "-", "")));
    Globals::WriteEventLog("Complete", "Replace dash in Dept");

    // Holds the stage last begun, which the catch block logs as the location; set it before the
    // work it names.
    std::string step;
    try {
        Globals::WriteEventLog("Information", "Setting Error Goto");
        Globals::WriteEventLog("Information", "Setting Location");
        step = "New ParameterOverride";
        Globals::WriteEventLog("Information", "Setting Parameter Override Object");
        const ParameterOverride settings;
        Globals::WriteEventLog("Information", "Setting Location");
        step = "If AssignHomeDept or AssignDefaultJob";
        Globals::WriteEventLog("Information", "Running if statement");
        if (settings.AssignHomeDept() || settings.AssignDefaultJob()) {
            step = "If InStr([punch type list])";
            // This list is shorter than the one for AssignHomeDepartmentAndJob: an "O" punch, for
            // example, is filled there but not here.
            if (PunchTypeList::Contains(kDepartmentsAndJobsPunchTypes, record.PunchType())) {
                step = "Set Database";
                const auto database = OpenCurrentClockDatabase();
                step = "Set Recordset";
                const auto employee = OpenEmployeeRow(*database, record.BadgeId());
                step = "If not EOF";
                if (!employee->Eof()) {
                    step = "Assigning Home Dept";
                    const std::optional<int32_t>& department = record.Department();
                    if ((!department || *department == 0) && settings.AssignHomeDept()) {
                        record.SetDepartment(classlib::Val(employee->Field("Home Department")));
                    }
                    step = "Assigning Default Job";
                    // Here a job is missing only when it is empty; a job of "0" is kept, unlike in
                    // AssignHomeDepartmentAndJob.
                    if (record.JobNumber().empty() && settings.AssignDefaultJob()) {
                        record.SetJobNumber(FieldText(employee->Field("DefaultAssignment")));
                    }
                }
                step = "Closing Recordset";
                employee->Close();
                step = "Closing Database";
                database->Close();
            }
        }
        step = "Assigning Record.toTcdString to Return";
        std::string result = record.ToTcdString(1);
        Globals::WriteEventLog("ResultOfFunction", result);
        return result;
    } catch (const std::exception&) {
        Globals::WriteEventLog("AssignDepartmentsAndJobs Error", "Location: " + step);
        // Changes made to the record are dropped with it, so dashes inside a job, as in "A-1", are
        // still in this line.
        return cleaned;
    }
}

}  // namespace qv::Transfer
