#pragma once
// The Transfer module's filling of departments and jobs for single punches from
// "Employee Table" of the current company's clock database, and the tables of
// the validation levels. The settings are read afresh on every call.
#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace dao {
class Database;
}

namespace qv::Transfer {

// Punch types whose department and job may be filled, per procedure.
inline constexpr const char* kHomeDepartmentAndJobPunchTypes =
    " I O C PI LC LO LI BC BO BI H P V B S T X A SW ";
inline constexpr const char* kDepartmentsAndJobsPunchTypes = " I C PI LC LO BC BO H P V B S T X A ";

// Table, key column (fields[0]) and name column (fields[1]) of "LEVEL1" to
// "LEVEL5" (upper case only). "LEVEL4" and "LEVEL5" set only the table; any
// other text sets nothing.
void GetLevelTable(std::string_view level, std::string& tableName, std::array<std::string, 2>& fields);

// A department or job whose leading number is 0 (empty, "0", "W12") is missing
// when AssignHomeDept or AssignDefaultJob is on. For a listed punch type a
// missing one becomes the employee's "Home Department" or "DefaultAssignment"
// as text, the employee found by the badge's leading number. Failures (settings,
// database) pass on with department and job unchanged; an unknown badge changes
// nothing. The lookup reads the current company's clock database, through
// clockDatabase when the caller holds it open.
void AssignHomeDepartmentAndJob(std::string_view punchType, std::string_view badge, std::string& department,
                                std::string& job, const std::shared_ptr<dao::Database>& clockDatabase = nullptr);

// One punch line as a ZON terminal sends it (13 fields, no clock number) with
// dashes cleaned out and a missing department and job filled; returns the
// quoted 14-field TCD line beginning with Globals::ClockNumber. Parsing and
// cleaning errors pass on; a failure while filling is logged and gives the
// line as cleaned, without clock number or filling. Logs its progress.
std::string AssignDepartmentsAndJobs(std::string_view line);

}  // namespace qv::Transfer
