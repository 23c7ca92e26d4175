#pragma once
// The Transfer module's clock database access and the host-mode import of one
// ZON 2.x line: each punch goes at once to the backup TCD file, the archive
// and "Clock Data Table", and into "BADPUNCH.TXT" when it cannot be stored.
#include <array>
#include <functional>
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

// A file its caller keeps each punch in before the punch can wait for the
// database: a punch file registered for the start-up recovery, which stores
// what the file holds past its count of records stored.
struct PunchHold {
    // Appends the punch's TCD line; raises when it cannot. Not yet on the
    // disk: the commit that counts it follows at once, or `secure` comes first.
    std::function<void(const std::string& line)> keep;
    // The punch is to wait (for the database or the archive): its line goes on
    // the disk now, so that a kill or a power cut in the wait leaves it to the
    // recovery; raises when it cannot (the file is then out of the recovery).
    std::function<void()> secure;
    // Inside the transaction of the punch's row: one more record of the file is stored.
    std::function<void()> alongWithRow;
    // The punch goes to BADPUNCH.TXT (the line given) instead of the file,
    // such that a kill at any moment leaves it in one of the two, never both;
    // raises when BADPUNCH.TXT cannot take it (the punch is in the file then).
    std::function<void(const std::string& badPunchLine)> moveToBadPunch;
    // The punch stays in the file, on the disk, for the recovery; no later punch may count past it.
    std::function<void()> leave;
    // Given, the punch's commit does not wait for the disk: this is called once
    // its row is committed, to ask for its sync (the clock let go of it before).
    std::function<void(const std::shared_ptr<dao::Database>& database)> committed;
};

// Where InsertTcdLine left the punch, from the best to the worst.
enum class PunchKept {
    Stored,
    // Raw in BADPUNCH.TXT, with an event row.
    BadPunch,
    // In the caller's PunchHold, for the start-up recovery.
    Held,
    // Nowhere: BADPUNCH.TXT could not take it either (an event row says so).
    Nowhere,
};

// Appends the quoted line (first value, an empty sequence number, the other
// twelve) to the hold (when given), the backup file (its folder made when
// missing) and the archive, inserts the row into ClockDatabase in a
// transaction of its own (every value a bound parameter), then stamps today
// into CompanyInfoT of the current company's clock database and into its
// "Company" row.
// Never raises. A backup failure stores nothing more; archive, statement and
// database failures are retried ten times one second apart (the window's
// events run meanwhile); End or the window's closing ends the waiting. A punch
// that is given up is logged, shows the error indicator and sets
// ImportFailed; it is written to "BADPUNCH.TXT", unless a stop ended the wait
// and the hold keeps it, or BADPUNCH.TXT cannot take it and the hold does.
PunchKept InsertTcdLine(const std::string& backupPath, const std::string& archivePath, const PunchValues& values,
                        const PunchHold* hold = nullptr);

// A ZON 2.x comma line (13 fields, dates yymmdd, times hhmm, punch types "PC"
// "PI" "PE" "PO") rearranged to mm/dd/yy and hh:mm and given to
// InsertTcdLine. A short line puts its last field into the punch class.
// Never raises.
void ImportZon2xLine(const std::string& line, const std::string& backupPath, const std::string& archivePath);

// The 13 fields of a ZON 2.x line as ImportZon2xLine hands them on.
PunchValues Zon2xLineValues(const std::string& line);

}  // namespace qv::Transfer
