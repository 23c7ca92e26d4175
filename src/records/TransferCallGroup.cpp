#include "records/TransferCallGroup.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "core/BatchImport.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainView.h"
#include "common/ItemNotFoundException.h"
#include "core/MyPaths.h"
#include "core/SessionState.h"
#include "core/ParameterOverride.h"
#include "platform/events/MessageLoop.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Stopwatch.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/WaitCount.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/EmployeeInfoMap.h"
#include "records/MatchBreakAndLunch.h"
#include "records/PunchFileImports.h"
#include "records/PunchFileMarker.h"
#include "records/ResolveToggledPunchType.h"
#include "records/TCDComparer.h"
#include "records/TcdDbWriter.h"
#include "records/TcdFileReader.h"
#include "records/TcdRecordOverrideService.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"

namespace qv::Transfer {

namespace fs = std::filesystem;
using classlib::Paths;
using classlib::Variant;

namespace {

constexpr const char* kArchived = "Data transferred to the archive file.";
constexpr const char* kRetained = "The original clock file was retained.";

std::string NowText() {
    return classlib::CStr(Variant(classlib::Now()));
}

// A line of text as it stands: names and paths in it may hold braces.
void Line(IMainView& view, const std::string& text) {
    view.WriteLine({Variant("{0}"), Variant(text)});
}

// The value a Null field gives where a date is needed.
classlib::OleDate Required(const std::optional<classlib::OleDate>& value) {
    if (!value) throw classlib::RuntimeError(94);
    return *value;
}

// A clock name from a clock's header may name files only when it is plain.
void CheckPlainName(const std::string& clockName) {
    if (!Paths::IsPlainName(clockName)) {
        throw classlib::ArgumentException("Clock name '" + clockName + "' is not a plain file name.",
                                          "clockName");
    }
}

// The rules before a record is written: toggle resolution, an "O" punch's
// in-side time moved out, department and job overrides.
void PrepareRecord(const std::shared_ptr<dao::Database>& database, TcdRecord& record,
                   TcdRecordOverrideService& overrides) {
    if (record.PunchType().empty()) {
        record.SetPunchType(ResolveToggledPunchType(database, record.BadgeId(), Required(record.DateIn()),
                                                    Required(record.TimeIn())));
    }
    // An "O" punch written with its time already out (WritePunch) keeps it.
    if (record.PunchType() == "O" && record.TimeIn()) {
        const Variant dateIn = record.DateIn() ? Variant(*record.DateIn()) : Variant::Null();
        record.SetDateOut(dateIn);
        record.SetTimeout(Variant(*record.TimeIn()));
        record.SetDateIn(Variant::Null());
        record.SetTimeIn(Variant::Null());
    }
    overrides.OverrideDepartment(record);
    overrides.OverrideJobNumber(record);
}

// The rule after a record is written: an ATS break or lunch in completes its pair.
void MatchAfterWrite(const std::shared_ptr<dao::Database>& database, const TcdRecord& record) {
    if (Globals::TerminalType != 2 && Globals::TerminalType != 6) return;
    if (record.PunchType() != "LI" && record.PunchType() != "BI") return;
    MatchBreakAndLunch(database, record.BadgeId(), record.PunchType(), Required(record.DateOut()),
                       Required(record.Timeout()));
}

std::vector<TcdRecord> ReadGroup(const std::vector<std::string>& files) {
    std::vector<TcdRecord> records;
    for (const std::string& file : files) {
        const fs::path path = Paths::ResolveExisting(Paths::FromStored(file));
        if (!Paths::FileExists(path)) continue;
        auto reader = NewTcdFileReader(path);
        while (reader->Read()) records.push_back(*reader->Record());
        reader->CloseReader();
    }
    return records;
}

}  // namespace

std::shared_ptr<TcdRecordOverrideService> CreateOverrideService(
    const std::string& clockName, std::shared_ptr<const ParameterOverride> settings) {
    auto database = OpenClockDatabase(clockName);
    if (!settings) settings = std::make_shared<ParameterOverride>();
    auto employees = std::make_shared<EmployeeInfoMap>();
    employees->Load(*database);
    database->Close();
    return NewTcdRecordOverrideService(employees, settings);
}

void TransferCallGroup(const std::vector<std::string>& files, IMainView& view,
                       std::shared_ptr<const ParameterOverride> settings) {
    if (files.empty()) return;

    std::vector<TcdRecord> records = ReadGroup(files);
    TCDComparer().Sort(records);

    const int32_t count = static_cast<int32_t>(records.size());
    Globals::WriteEventLog(std::to_string(count) + " records in group.", "");
    view.WriteLine({Variant("{0} {1} records in group."), Variant(classlib::Now()), Variant(count)});
    Globals::WriteEventLog("Start of Data Transfer", Globals::ClockName + " database");

    if (Globals::ClockName.empty() && Globals::CurrentCompany && !Globals::CurrentCompany->Name().empty()) {
        Globals::ClockName = Globals::CurrentCompany->ClockName();
    }
    if (Globals::ClockName.empty()) {
        view.WriteLine({Variant("{0} - Invalid Object: 'CurrentCompany'.  Canceling transfer."),
                        Variant(classlib::Now())});
        return;
    }

    CheckPlainName(Globals::ClockName);
    const auto company = CompanyFactory::Instance().GetCompanyByClockName(Globals::ClockName);
    if (!company) {
        throw NewItemNotFoundException(
            classlib::CompositeFormat("Clock name '{0}' was not found in Company3.mdb", Globals::ClockName));
    }
    auto database = dao::Database::Open(company->QuorivelDatabaseFilename() + ".mdb");
    auto writer = NewTcdDbWriter(database);
    auto overrides = CreateOverrideService(Globals::ClockName, settings);
    PunchFileImports imports(database);
    const bool kept = imports.Prepare();

    // The group's rows and the files' "imported" marks commit together: a
    // failure or a kill leaves the files to the start-up recovery with no row
    // of them stored, and a finished group is never imported again.
    database->BeginTrans();
    try {
        int32_t i = 0;
        for (TcdRecord& record : records) {
            view.UpdateProgress(++i);
            PrepareRecord(database, record, *overrides);
            writer->WriteRecord(record);
            MatchAfterWrite(database, record);
        }
        writer->CloseWriter();
        // A file known only by its marker gets its row here, finished, so that
        // the marker, should it outlive the commit, finds its registration done.
        if (kept)
            for (const std::string& file : files) {
                imports.Register(file, Globals::UploadType);
                imports.Finish(file);
            }
        database->CommitTrans();
        for (const std::string& file : files) PunchFileMarker::Drop(file);
    } catch (...) {
        try {
            if (database->TransactionDepth() > 0) database->Rollback();
            database->Close();
        } catch (const std::exception& error) {
            // The database went away; its transaction went with it.
            Globals::WriteDebugLog("TransferCallGroup rollback: {0}", std::string(error.what()));
        }
        throw;
    }
    database->Close();

    if (Globals::UploadType != "W") {
        std::string text;
        for (const TcdRecord& record : records) {
            record.AppendTcdString(text, 1);
            text += "\r\n";
        }
        if (!text.empty()) AppendText(Paths::ChangeExtension(MyPaths().QuorivelDatabase(), ".arc"), text);
        Globals::WriteEventLog(kArchived, kRetained);
    }
    Line(view, NowText() + " Transfer for call group complete");
    view.WriteLine({});
}

namespace {

// One punch file to import: the call's own, from its first record, or one
// whose import was cut short, from the record after those already stored.
struct Batch {
    std::string clockName;
    // The clock named in the messages: the call's clock (Globals::ClockName).
    std::string shownName;
    std::string file;
    std::string uploadType;
    int32_t storedBefore = 0;
    bool resumed = false;
};

// The clock's database as the batch import opens it.
std::shared_ptr<dao::Database> OpenBatchDatabase(const std::string& name) {
    CheckPlainName(name);
    const fs::path folder = Paths::FromStored(GetClockDirectory(name));
    return dao::Database::Open(Paths::Combine(folder, name + ".mdb").string());
}

// The punch files an import is under way for: the waits of one yield to the
// window, where another must not start on the same file and store its punches twice.
std::vector<std::string>& FilesBeingImported() {
    static std::vector<std::string> files;
    return files;
}

class ImportingFile {
  public:
    explicit ImportingFile(std::string file) : file_(std::move(file)) {
        auto& files = FilesBeingImported();
        refused_ = std::find(files.begin(), files.end(), file_) != files.end();
        if (!refused_) files.push_back(file_);
    }
    ~ImportingFile() {
        if (refused_) return;
        auto& files = FilesBeingImported();
        files.erase(std::find(files.begin(), files.end(), file_));
    }
    ImportingFile(const ImportingFile&) = delete;
    ImportingFile& operator=(const ImportingFile&) = delete;
    bool Refused() const { return refused_; }

  private:
    std::string file_;
    bool refused_ = false;
};

// A group of records shares one transaction: it ends after this many records
// or this long, whichever comes first, and the import yields and asks for a
// stop between two groups.
constexpr int32_t kRecordsPerGroup = 1000;
constexpr std::chrono::milliseconds kGroupTime{50};

// An import that End stopped waits for the next start of a session or of the
// program: the recovery does not take it up while that End stands.
bool stoppedByEnd = false;

// What stops an import: the program's stop (SIGTERM, the close) always; End
// when it came during the import, a call's or the recovery's, or when the
// user gave it before (the batch waits for the next start). A session that
// ended itself before its import still imports its call's file, and the
// recovery that runs under a session's end runs through it.
class ImportStop {
  public:
    ImportStop() : hearsEnd_(!SessionState::mStopSession || SessionState::mEndPressed) {}
    bool Heard() const { return SessionState::mUnloading || (SessionState::mStopSession && hearsEnd_); }
    // The row and the line that say so, naming the file and what was added.
    void Report(const Batch& batch, IMainView& view, int32_t stored) const {
        if (!SessionState::mUnloading) stoppedByEnd = true;
        const std::string by = SessionState::mUnloading ? "the close" : "End";
        const std::string title = std::string(batch.resumed ? "Unfinished import" : "Import") + " stopped by " + by;
        const std::string added = std::to_string(stored) + " record(s) added";
        Globals::WriteEventLog(title, batch.file + ": " + added);
        Line(view, NowText() + " " + title + ": " + batch.file + ", " + added +
                       "; the rest is imported at the next start");
    }

  private:
    bool hearsEnd_;
};

void AtPoint(ImportPoint point, int32_t count) {
    if (ImportPointHook) ImportPointHook(point, count);
}

// Imports the batch's file record by record, in file order, in groups of
// records that each commit together with the count of records stored so far.
// The groups' commits leave the syncing to the finish: until the file's import
// is finished, the punch file holds every record and the count says where to
// go on, so a kill or power cut at any point loses only what the recovery
// stores again. The finish commits with a sync of its own, which makes every
// group durable before the file counts as imported. Reports its own failures
// and returns the number of records it stored, or -1 when it did not finish.
int32_t ImportBatch(const Batch& batch, IMainView& view, std::shared_ptr<const ParameterOverride> settings) {
    // Where a failure arises decides how it is reported.
    enum class Phase { Setup, Loop, Write } phase = Phase::Setup;
    int step = 1;
    std::shared_ptr<dao::Database> database;
    std::unique_ptr<TcdFileReader> reader;
    std::unique_ptr<TcdDbWriter> writer;
    int32_t stored = 0;
    const ImportStop stop;
    const ImportingFile importing(Paths::FromStored(batch.file).lexically_normal().string());
    if (importing.Refused()) {
        Globals::WriteEventLog("Import refused: punch file already being imported", batch.file);
        Line(view, NowText() + " Import refused: " + batch.file + " is already being imported");
        return -1;
    }
    try {
        if (!batch.resumed) {
            const std::string count = std::to_string(Globals::RecordsInBatch) + " record(s) in batch.";
            Globals::WriteEventLog(count, "");
            Line(view, NowText() + " " + count);
        }
        // A stop heard before the import began: the file, registered when it was opened, waits for the
        // next start, and nothing is read or stored after the stop.
        if (stop.Heard()) {
            stop.Report(batch, view, 0);
            return -1;
        }

        step = 2;
        Globals::WriteEventLog("Start of data transfer", batch.shownName + " database");

        step = 3;
        CheckPlainName(batch.clockName);
        const fs::path directory = Paths::FromStored(GetClockDirectory(batch.clockName));

        step = 4;
        Line(view, NowText() + " Clockfile= " + batch.file);
        Line(view, NowText() + " Adding records to database...");

        step = 5;
        database = dao::Database::Open(Paths::Combine(directory, batch.clockName + ".mdb").string());
        reader = NewTcdFileReader(Paths::FromStored(batch.file));
        writer = NewTcdDbWriter(database);
        const auto overrides = CreateOverrideService(batch.clockName, settings);
        PunchFileImports imports(database);
        const bool kept = imports.Prepare();
        if (kept && !batch.resumed) imports.Start(batch.file, batch.uploadType);
        if (kept) PunchFileMarker::Drop(batch.file);

        phase = Phase::Loop;
        // The groups' commits do not sync (see above); the connection is the import's own.
        database->Execute("PRAGMA synchronous=NORMAL");
        // 32 bits: a punch file may hold more than 32,767 records.
        int32_t count = 0;
        bool more = true;
        bool stopped = false;
        while (more) {
            if (count > 0) AtPoint(ImportPoint::BetweenGroups, count);
            if ((stopped = stop.Heard())) break;
            const auto watch = classlib::Stopwatch::StartNew();
            int32_t inGroup = 0;
            int32_t storedInGroup = 0;
            while (inGroup < kRecordsPerGroup && watch.Elapsed() < kGroupTime) {
                if (!(more = reader->Read())) break;
                ++count;
                ++inGroup;
                // Stored by the import that was cut short.
                if (count <= batch.storedBefore) continue;
                TcdRecord& record = *reader->Record();
                if (database->TransactionDepth() == 0) {
                    phase = Phase::Write;
                    database->BeginTrans();
                    phase = Phase::Loop;
                }
                PrepareRecord(database, record, *overrides);
                phase = Phase::Write;
                writer->WriteRecord(record);
                phase = Phase::Loop;
                MatchAfterWrite(database, record);
                ++storedInGroup;
            }
            if (database->TransactionDepth() > 0) {
                phase = Phase::Write;
                if (kept) imports.Stored(batch.file, count);
                database->CommitTrans();
                phase = Phase::Loop;
                stored += storedInGroup;
                AtPoint(ImportPoint::GroupStored, count);
            }
            // Outside the group's transaction: the gauge may yield, and others write to this database meanwhile.
            view.UpdateProgress(count);
            // The file goes on: the window's turn before the next group (the gauge yields only when its
            // percent moves, and not at all past a maximum nobody set, as in the start-up recovery).
            if (more) {
                // Between two groups: a stop may come here, and the next turn hears it.
                const classlib::WaitScope wait("ImportBatch::BetweenGroups");
                events::DoEvents();
            }
        }

        reader->CloseReader();
        writer->CloseWriter();
        database->Execute("PRAGMA synchronous=FULL");
        if (stopped) {
            // What the groups stored reaches the disk with the next synced commit of this database;
            // until then the punch file and the count hold it.
            database->Close();
            stop.Report(batch, view, stored);
            return -1;
        }

        if (batch.uploadType != "W") {
            const std::string text = ReadAllText(Paths::FromStored(batch.file));
            const fs::path archive = Paths::ChangeExtension(Paths::Combine(directory, batch.clockName), ".ARC");
            // Once per registration: its row keeps the archive's length from before the append (synced,
            // as every commit from here), so an import of it cut short after that finds its text there.
            std::optional<int64_t> from = kept ? imports.ArchivedFrom(batch.file) : std::nullopt;
            if (!from || !FileHolds(archive, *from, text)) {
                if (from) {
                    // What a cut-short append left of the text goes, and nothing of others.
                    const int64_t past = FileLength(archive) - *from;
                    if (past > 0 && past < static_cast<int64_t>(text.size()) &&
                        FileHolds(archive, *from, text.substr(0, static_cast<size_t>(past))))
                        CutBack(archive, *from);
                } else {
                    from = FileLength(archive);
                    if (kept) imports.Archiving(batch.file, *from);
                }
                AtPoint(ImportPoint::BeforeArchive, count);
                AppendText(archive, text);
            }
            Globals::WriteEventLog(kArchived, kRetained);
        }
        AtPoint(ImportPoint::BeforeFinish, count);
        // Synced: the groups' rows are on the disk before the file counts as imported.
        if (kept) imports.Finish(batch.file);
        else database->Execute("PRAGMA wal_checkpoint(PASSIVE)");
        database->Close();
        Line(view, NowText() + " Transfer for clock " + batch.shownName + " complete");
        return stored;
    } catch (const std::exception& error) {
        const std::string message = error.what();
        switch (phase) {
            case Phase::Setup: {
                const std::string where = "System error [ImportVQ51Data], Line: " + std::to_string(step);
                Globals::WriteEventLog(where, message);
                Line(view, where + " " + message);
                break;
            }
            case Phase::Loop:
                Globals::WriteEventLog("System error [ImportVQ51Data]", message);
                Line(view, "System error [ImportVQ51Data], " + message);
                break;
            case Phase::Write:
                Globals::WriteEventLog("DBEngine.Rollback error [ImportVQ51Data]", message);
                Line(view, "DBEngine.Rollback error [ImportVQ51Data], " + message);
                break;
        }
        // The group under way goes back with its count: the recovery stores it later.
        try {
            if (database && database->TransactionDepth() > 0) database->Rollback();
        } catch (const std::exception&) {
            // The database went away; its transaction went with it.
        }
        try {
            if (reader) reader->CloseReader();
            if (writer) writer->CloseWriter();
            if (database) database->Close();
        } catch (const std::exception&) {
        }
        return -1;
    }
}

}  // namespace

void ImportVQ51Data(const std::string& clockName, IMainView& view,
                    std::shared_ptr<const ParameterOverride> settings) {
    Batch batch;
    batch.clockName = clockName.empty() ? Globals::CompanyClockName : clockName;
    batch.shownName = Globals::ClockName;
    batch.file = Globals::TcdFileName;
    batch.uploadType = Globals::UploadType;
    ImportBatch(batch, view, std::move(settings));
}

void RegisterPunchFile(const std::string& clockName, const std::string& file, const std::string& uploadType) {
    try {
        auto database = OpenBatchDatabase(clockName.empty() ? Globals::CompanyClockName : clockName);
        PunchFileImports imports(database);
        // Made when missing, which a lock can prevent as well: the marker then keeps the file known.
        if (!imports.Prepare())
            throw classlib::IOException("The import bookkeeping of " + database->Name().string() + " cannot be made.");
        imports.Start(file, uploadType);
        database->Close();
        PunchFileMarker::Drop(file);
    } catch (const std::exception& error) {
        // The call goes on; the marker keeps the file known until the database is reachable.
        std::string kept = "; marked " + PunchFileMarker::Of(file).string();
        try {
            PunchFileMarker::Write(file, uploadType, PunchFileMarker::NewRegistration());
        } catch (const std::exception& markerError) {
            kept = "; not marked either: " + std::string(markerError.what());
        }
        Globals::WriteDebugLog("Punch file not registered for import: {0}: {1}{2}", file, std::string(error.what()),
                               kept);
        Globals::WriteEventLog("Punch file not registered for import", file + ": " + error.what() + kept);
    }
}

namespace {

// The files of the clock's punch-file folder that carry a marker become known
// to its database (PunchFileImports::Register: a row of the marker's own
// registration keeps its state). A marker that cannot be read or registered
// is reported and left for the user; the others and the clock's recovery go on.
void RegisterMarkedFiles(const std::string& clockName, const std::shared_ptr<dao::Database>& database) {
    std::error_code ec;
    const fs::path folder = Paths::Combine(Paths::FromStored(Globals::GetWorkingDirectory()), clockName);
    PunchFileMarker::DropCutShort(folder);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path marker = entry.path();
        if (classlib::Strings::UCase(marker.extension().string()) != PunchFileMarker::kExtension) continue;
        try {
            const PunchFileMarker marked = PunchFileMarker::Read(marker);
            PunchFileImports imports(database);
            if (!imports.Prepare()) return;
            imports.Register(marked);
            PunchFileMarker::Drop(marked.file);
        } catch (const std::exception& error) {
            Globals::WriteDebugLog("Punch file marker not read: {0}: {1}", marker.string(), std::string(error.what()));
            Globals::WriteEventLog("Punch file marker not read", marker.string() + ": " + error.what());
        }
    }
}

}  // namespace

namespace {

// The file is no longer registered nor marked; false when the clock's
// database could not be reached (logged).
bool Withdraw(const std::string& clockName, const std::string& file) {
    PunchFileMarker::Drop(file);
    try {
        auto database = OpenBatchDatabase(clockName.empty() ? Globals::CompanyClockName : clockName);
        PunchFileImports(database).Withdraw(file);
        database->Close();
        return true;
    } catch (const std::exception& error) {
        Globals::WriteDebugLog("Punch file not withdrawn from import: {0}: {1}", file, std::string(error.what()));
        Globals::WriteEventLog("Punch file not withdrawn from import", file + ": " + error.what());
        return false;
    }
}

}  // namespace

void DeferPunchFile(const std::string& clockName, const std::string& file) {
    Withdraw(clockName, file);
}

void RemoveEmptyPunchFile(const std::string& file) {
    const fs::path path = Paths::FromStored(file);
    std::error_code error;
    if (!fs::remove(path, error) && error)
        throw classlib::IOException("Could not remove " + path.string() + ": " + error.message());
    classlib::SyncFolder(path.parent_path());
}

bool KeepPunchFileOut(const std::string& clockName, const std::string& file) {
    if (Withdraw(clockName, file)) return true;
    // Still registered: renamed, so that the recovery finds it missing instead
    // of storing punches that the clock still holds.
    std::error_code ec;
    const fs::path path = Paths::FromStored(file);
    fs::rename(path, fs::path(path.string() + ".KEPT"), ec);
    if (ec && fs::exists(path)) {
        Globals::WriteEventLog("Punch file not renamed", file + ": " + ec.message());
        return false;
    }
    Globals::WriteEventLog("Punch file renamed", file + ".KEPT");
    return true;
}

void FinishInterruptedImports(IMainView& view) {
    // Nested in a session's wait, or in itself, it leaves the files to the run under way.
    if (BatchImport::RecoveryRunning) return;
    if (stoppedByEnd && SessionState::mStopSession) return;
    stoppedByEnd = false;
    const ImportStop stop;
    BatchImport::RecoveryRunning = true;
    struct Over {
        ~Over() { BatchImport::RecoveryRunning = false; }
    } over;
    std::vector<std::string> done;
    for (const auto& company : CompanyFactory::Instance().GetCompanyList()) {
        // A stop (the close, End) stops it; the next start goes on from the counts stored.
        if (stop.Heard()) return;
        const std::string name = company ? company->ClockName() : std::string();
        if (name.empty() || !Paths::IsPlainName(name)) continue;
        if (std::find(done.begin(), done.end(), name) != done.end()) continue;
        done.push_back(name);
        std::vector<PunchFileImports::Entry> unfinished;
        try {
            auto database = OpenBatchDatabase(name);
            RegisterMarkedFiles(name, database);
            unfinished = PunchFileImports(database).Unfinished();
            database->Close();
        } catch (const std::exception& error) {
            // A clock without a database has nothing of ours to finish.
            Globals::WriteDebugLog("Unfinished imports of {0} not looked for: {1}", name, std::string(error.what()));
            continue;
        }
        for (const auto& entry : unfinished) {
            if (stop.Heard()) return;
            if (!Paths::FileExists(Paths::FromStored(entry.file))) {
                Globals::WriteEventLog("Unfinished import: punch file missing", entry.file);
                Line(view, NowText() + " Unfinished import: punch file missing: " + entry.file);
                try {
                    auto database = OpenBatchDatabase(name);
                    PunchFileImports(database).Finish(entry.file);
                    database->Close();
                } catch (const std::exception&) {
                }
                continue;
            }
            Line(view, NowText() + " Finishing the import of " + entry.file);
            const int32_t stored = ImportBatch(
                {name, name, entry.file, entry.uploadType, entry.recordsImported, true}, view, nullptr);
            if (stored < 0) continue;
            Globals::WriteEventLog("Unfinished import completed",
                                   entry.file + ": " + std::to_string(stored) + " record(s) added");
        }
    }
}

void RegisterBatchImport() {
    BatchImport::ImportVQ51Data = [](const std::string& clockName, IMainView& view) {
        ImportVQ51Data(clockName, view, nullptr);
    };
    BatchImport::PunchFileOpened = RegisterPunchFile;
    BatchImport::FinishInterrupted = FinishInterruptedImports;
}

}  // namespace qv::Transfer
