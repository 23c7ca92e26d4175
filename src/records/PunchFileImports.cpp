/*
 * Keeps one row per punch file in the clock database's PunchFileImportT, so that an interrupted
 * import can be taken up where it stopped. Prepare makes or extends the table, and Start or
 * Register enters a file. Stored and Archiving then note the progress, and Finish closes the row
 * or Withdraw removes it. Unfinished lists what is still open. A registration read from the marker
 * beside the row tells a new file from an earlier one of the same name.
 */
#include "records/PunchFileImports.h"

#include "core/StepErrors.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Variant.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"
#include "records/PunchFileMarker.h"

namespace qv {

using classlib::Variant;

namespace {

// An absent registration is stored as Null, the same value that rows from before the column
// existed have.
Variant TextOrNull(const std::string& text) {
    return text.empty() ? Variant::Null() : Variant(text);
}

}  // namespace

// May be called again on a table already complete, which it leaves as it is. A failure is traced
// and answered with false instead of being raised.
bool PunchFileImports::Prepare() {
    try {
        if (!database_->TableExists(kTable)) {
            database_->Execute(
                "CREATE TABLE IF NOT EXISTS \"PunchFileImportT\" (\"Punch File\" TEXT PRIMARY KEY, "
                "\"Upload Type\" TEXT, \"Records Imported\" INTEGER NOT NULL DEFAULT 0, "
                "\"Finished\" INTEGER NOT NULL DEFAULT 0, \"Registration\" TEXT, \"Archived From\" REAL)");
            return true;
        }
        // The table of an older program has no registrations (its rows count as of no marker)
        // and no archive lengths (its rows' archiving has not begun).
        dao::Statement& columns = database_->Prepared(
            "SELECT sum(name = 'Registration' COLLATE NOCASE), sum(name = 'Archived From' COLLATE NOCASE) "
            "FROM pragma_table_info('PunchFileImportT')");
        bool registration = false;
        bool archivedFrom = false;
        {
            // Resets the statement at the end of this block, before the table it asks about is
            // altered.
            dao::ResetOnExit reset{columns};
            if (columns.Step()) {
                registration = classlib::CDbl(columns.Column(0)) > 0;
                archivedFrom = classlib::CDbl(columns.Column(1)) > 0;
            }
        }
        // The two columns are tested separately, so a table that has just one of them gets only
        // the other.
        if (!registration) database_->Execute("ALTER TABLE PunchFileImportT ADD COLUMN Registration TEXT");
        if (!archivedFrom) database_->Execute("ALTER TABLE PunchFileImportT ADD COLUMN [Archived From] REAL");
        return true;
    } catch (const std::exception& error) {
        StepErrors::Trace("Punch file bookkeeping not made in " + database_->Name().string(), error);
        return false;
    }
}

// Empty both when there is no marker and when it cannot be read, so callers treat the two alike.
std::string PunchFileImports::MarkedRegistration(const std::string& file) {
    try {
        const auto marker = PunchFileMarker::Find(file);
        return marker ? marker->registration : std::string();
    } catch (const std::exception& error) {
        // Reported with its file by the recovery, which leaves it to the user.
        StepErrors::Trace("Punch file marker not read: " + PunchFileMarker::Of(file).string(), error);
        return {};
    }
}

// Begins afresh whatever is known of the file. REPLACE deletes the old row, so the count returns
// to 0, [Archived From], which is not listed, becomes Null, and the file moves to the end of the
// order Unfinished uses.
void PunchFileImports::Start(const std::string& file, const std::string& uploadType) {
    database_->Execute(
        "INSERT OR REPLACE INTO PunchFileImportT ([Punch File], [Upload Type], [Records Imported], Finished, "
        "Registration) VALUES (?, ?, 0, 0, ?)",
        {Variant(file), Variant(uploadType), TextOrNull(MarkedRegistration(file))});
}

void PunchFileImports::Register(const std::string& file, const std::string& uploadType) {
    // The marker takes the upload type first and the file second, the reverse of this method's
    // parameters.
    Register({uploadType, file, MarkedRegistration(file)});
}

// Unlike Start, keeps the progress of a file already entered under the same registration. With 40
// records stored under A, registering A again leaves 40, while B sets the count to 0 and clears
// the archive length. IS NOT also counts a Null registration as different, where a plain <> would
// yield Null and leave the row alone.
void PunchFileImports::Register(const PunchFileMarker& marker) {
    // Without a registration nothing tells two files of one name apart, so an existing row stays
    // untouched, finished or not.
    if (marker.registration.empty()) {
        database_->Execute(
            "INSERT OR IGNORE INTO PunchFileImportT ([Punch File], [Upload Type], [Records Imported], Finished) "
            "VALUES (?, ?, 0, 0)",
            {Variant(marker.file), Variant(marker.uploadType)});
        return;
    }
    // Another registration's row is an older file's, whatever its state: this file starts from its first record.
    database_->Execute(
        "INSERT INTO PunchFileImportT ([Punch File], [Upload Type], [Records Imported], Finished, Registration) "
        "VALUES (?, ?, 0, 0, ?) ON CONFLICT ([Punch File]) DO UPDATE SET [Upload Type] = excluded.[Upload Type], "
        "[Records Imported] = 0, Finished = 0, Registration = excluded.Registration, [Archived From] = NULL "
        "WHERE Registration IS NOT excluded.Registration",
        {Variant(marker.file), Variant(marker.uploadType), Variant(marker.registration)});
}

// The count is the total so far and replaces the old one. A file without a row is not added.
void PunchFileImports::Stored(const std::string& file, int32_t count) {
    database_->Execute("UPDATE PunchFileImportT SET [Records Imported] = ? WHERE [Punch File] = ?",
                       {Variant(count), Variant(file)});
}

// A value here, 0 included, means that archiving has begun; Null means it has not.
void PunchFileImports::Archiving(const std::string& file, int64_t from) {
    // A REAL holds every length a file can have exactly.
    database_->Execute("UPDATE PunchFileImportT SET [Archived From] = ? WHERE [Punch File] = ?",
                       {Variant(static_cast<double>(from)), Variant(file)});
}

std::optional<int64_t> PunchFileImports::ArchivedFrom(const std::string& file) {
    auto rows = database_->OpenRecordset("SELECT [Archived From] FROM PunchFileImportT WHERE [Punch File] = ?",
                                         dao::RecordsetType::ForwardOnly, {Variant(file)});
    std::optional<int64_t> from;
    // A missing row and a Null both give an empty result, which callers must keep apart from a
    // length of 0.
    if (!rows->Eof() && !rows->Field("Archived From").IsNull())
        from = static_cast<int64_t>(classlib::CDbl(rows->Field("Archived From")));
    rows->Close();
    return from;
}

void PunchFileImports::Finish(const std::string& file) {
    // The row stays, so registering the same file again does not reopen it. Unfinished asks for 0,
    // which -1 no longer meets.
    database_->Execute("UPDATE PunchFileImportT SET Finished = -1 WHERE [Punch File] = ?", {Variant(file)});
}

void PunchFileImports::Withdraw(const std::string& file) {
    // The table may not exist yet, and the marker has to go in that case too.
    if (database_->TableExists(kTable))
        database_->Execute("DELETE FROM PunchFileImportT WHERE [Punch File] = ?", {Variant(file)});
    // A marker left would register the file again at the next start.
    PunchFileMarker::Drop(file);
}

std::vector<PunchFileImports::Entry> PunchFileImports::Unfinished() {
    std::vector<Entry> entries;
    if (!database_->TableExists(kTable)) return entries;
    // The rowid order is the order in which the files were entered; updates to a row do not move
    // it.
    auto rows = database_->OpenRecordset("SELECT * FROM PunchFileImportT WHERE Finished = 0 ORDER BY rowid",
                                         dao::RecordsetType::Snapshot);
    for (; !rows->Eof(); rows->MoveNext()) {
        const Variant type = rows->Field("Upload Type");
        // Upload Type may be Null in the table and is then handed on as empty text.
        entries.push_back({classlib::CStr(rows->Field("Punch File")),
                           type.IsNull() ? std::string() : classlib::CStr(type),
                           classlib::CLng(rows->Field("Records Imported"))});
    }
    rows->Close();
    return entries;
}

}  // namespace qv
