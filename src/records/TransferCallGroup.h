#pragma once
// The Transfer module's roads from punch files into the clock databases: the
// transfer of a call group's files, merged and sorted, and the batch import
// of the call's punch file, record by record in groups of records that commit
// together. Both keep a copy in the archive beside the database and leave the
// punch files alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {
class IMainView;
class ParameterOverride;
class TcdRecordOverrideService;
}  // namespace qv

namespace qv::Transfer {

// The department and job override service of the clock's database: the
// employees read through OpenClockDatabase (closed again), and the settings
// given, or those of "SettingsOverride.txt" when none. Failures pass on.
std::shared_ptr<TcdRecordOverrideService> CreateOverrideService(
    const std::string& clockName, std::shared_ptr<const ParameterOverride> settings);

// Reads every record of the files that exist (others are skipped), sorts them
// by punch time (TCDComparer) and writes them without a transaction into the
// database of the company whose clock name is Globals::ClockName (filled from
// the current company when empty), resolving toggles, moving an "O" punch's
// in-side time out, overriding department and job and matching breaks and
// lunches (terminal types 2 and 6), in one transaction that also marks each
// file imported (PunchFileImports). Then, unless Globals::UploadType is "W",
// appends each record's quoted TCD line to the current company's ".arc".
// An empty list does nothing at all. Failures pass on at once; no row of the
// group stays and its files are left to FinishInterruptedImports. A clock
// name that is no plain file name, or that no company has, fails before
// anything is written.
void TransferCallGroup(const std::vector<std::string>& files, IMainView& view,
                       std::shared_ptr<const ParameterOverride> settings);

// Imports the file Globals::TcdFileName into the clock's database (an empty
// name means Globals::CompanyClockName), in file order, in groups of records
// of a bounded size and time that each commit in one transaction, then appends
// the file's text unchanged to the clock's ".ARC" (not for upload type "W").
// Each group's transaction also records how far the file is imported
// (PunchFileImports), so that FinishInterruptedImports can finish a file whose
// import was cut short; the groups' commits are not synced, the file's finish
// is (it makes them durable). Between two groups the import yields and hears a
// stop (the close, SIGTERM, End): it stops there, says so in the event log,
// and leaves the rest to the recovery. Never raises: a failure is logged and
// shown; the groups committed before it stay, the one under way is rolled
// back, nothing is archived.
void ImportVQ51Data(const std::string& clockName, IMainView& view,
                    std::shared_ptr<const ParameterOverride> settings);

// A call has opened this punch file: it is registered as not yet imported in
// the clock's database, so that a call or import cut short is found later. It
// is a new file: a row of its name (an older file's, the names come back) is
// replaced. Where the database cannot take it (locked), a marker beside the
// file (PunchFileMarker) holds the registration until the next start. Failures
// are logged; the call goes on.
void RegisterPunchFile(const std::string& clockName, const std::string& file, const std::string& uploadType);

// A family keeps a registered punch file out of the import on purpose: its
// punches are still on the clock (the clock's log was not cleared, the file
// was only partly written). Call it where the file is given up, with the
// clock name the file was opened under (Globals::ClockName); the file stays
// where it is and FinishInterruptedImports leaves it alone. When the clock's
// database cannot be reached the file is renamed to "<file>.KEPT" instead.
// Logs its failures; false only when the file is still due for import.
bool KeepPunchFileOut(const std::string& clockName, const std::string& file);

// The call's punch file holds punches that the clock keeps until the call
// ends well (a ZON terminal lets go of them at its final EOT): it is taken out
// of the recovery until RegisterPunchFile names it again at that moment, so
// that a kill in between does not store punches the clock sends again. The
// file is left alone. Logs its failures.
void DeferPunchFile(const std::string& clockName, const std::string& file);

// Removes a punch file that got no record, once DeferPunchFile took it out of
// the import, and makes the removal durable. Throws what the disk refused.
void RemoveEmptyPunchFile(const std::string& file);

// Finishes, for the clock of every company, each registered punch file whose
// import did not finish: from the record after those stored, so that each
// punch is stored once, then archived; an event row names the file. A file
// that no longer exists is reported and given up. A stop (the close, End)
// stops it between two files or two groups; with a stop standing it does
// nothing, and the next start (of the program or of a session) goes on.
void FinishInterruptedImports(IMainView& view);

// Where the batch import stands, for tests that kill or stop it there.
enum class ImportPoint {
    // A group of records and its count were committed (not synced yet).
    GroupStored,
    // The next group is about to begin: the import asks for a stop here.
    BetweenGroups,
    // Every record is stored and the archive's length kept with the file's row; the archive is not appended yet.
    BeforeArchive,
    // Every record is stored and the file archived; its finish is not durable yet.
    BeforeFinish,
};
// Called at each point with the count of the file's records passed so far. Unset in the program.
inline std::function<void(ImportPoint, int32_t count)> ImportPointHook;

// Makes the batch upload of the main window (BatchImport::Run) use
// ImportVQ51Data with the settings of the file. The program's entry calls it.
void RegisterBatchImport();

}  // namespace qv::Transfer
