#pragma once
// The Transfer module's clock database access and the host-mode import of one
// ZON 2.x line: each punch goes at once to the backup TCD file, the archive
// and "Clock Data Table", and into "BADPUNCH.TXT" when it cannot be stored.
#include <array>
#include <memory>
#include <string>

namespace dao {
class Database;
class Recordset;
}  // namespace dao

namespace qv::Transfer {

// --- process-wide values that the one-record imports share (window thread) ---

// The database the imports write into; the caller sets it (normally from
// OpenClockDatabase); CloseClockData closes it.
inline std::shared_ptr<dao::Database> ClockDatabase;
// The "Clock Data Table" record set last opened by the ATS row writer; a new
// one replaces it without closing it; CloseClockData closes it.
inline std::shared_ptr<dao::Recordset> ClockRecordSet;
// The directory found by the last OpenClockDatabase.
inline std::string ClockDirectory;
// Set false before an import parses its record; set true by every failure
// handler of the import procedures.
inline bool ImportFailed = false;

// The punch values in the order InsertTcdLine takes them: first value (stored
// as "Punch"), badge, department, job number, level 4, level 5, punch type,
// date in, time in, date out, time out, amount, punch class.
using PunchValues = std::array<std::string, 13>;

// The "Directory" of the clock's row in "company3.mdb" of the working folder
// (the name is a bound value). A missing company database raises
// classlib::RuntimeError 53 "Company3 database was not found." (Data
// "FileName" holds the path); an unlisted clock ItemNotFoundException
// "Clock name '<name>' was not found in Company3.mdb"; an empty or null
// "Directory" RuntimeError 94.
std::string GetClockDirectory(const std::string& clockName);

// Sets ClockDirectory and opens "<directory>/<clock name>.mdb" (text after a
// "." of the name replaced by "mdb"). A name that is no plain file name raises
// classlib::ArgumentException before anything is read; a missing file
// RuntimeError 53 "<clock name>.mdb was not found." (Data "FileName").
std::shared_ptr<dao::Database> OpenClockDatabase(const std::string& clockName);

// Closes ClockRecordSet, then ClockDatabase, where they are open, and lets go
// of both.
void CloseClockData();

// Appends the quoted line (first value, an empty sequence number, the other
// twelve) to the backup file (its folder made when missing) and to the
// archive, inserts the row into ClockDatabase in a transaction of its own
// (every value a bound parameter), then stamps today into CompanyInfoT of the
// current company's clock database and into its "Company" row.
// Never raises. A backup failure stores nothing more; archive, statement and
// database failures are retried ten times one second apart (the window's
// events run meanwhile). A punch that is given up is logged, written to
// "BADPUNCH.TXT", shows the error indicator and sets ImportFailed.
void InsertTcdLine(const std::string& backupPath, const std::string& archivePath, const PunchValues& values);

// A ZON 2.x comma line (13 fields, dates yymmdd, times hhmm, punch types "PC"
// "PI" "PE" "PO") rearranged to mm/dd/yy and hh:mm and given to
// InsertTcdLine. A short line puts its last field into the punch class.
// Never raises.
void ImportZon2xLine(const std::string& line, const std::string& backupPath, const std::string& archivePath);

// The 13 fields of a ZON 2.x line as ImportZon2xLine hands them on.
PunchValues Zon2xLineValues(const std::string& line);

}  // namespace qv::Transfer
