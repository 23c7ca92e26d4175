#include "records/TransferDatabase.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "core/Globals.h"
#include "common/ItemNotFoundException.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"
#include "platform/events/MessageLoop.h"
#include "records/PunchSync.h"
#include "records/TcdDbWriter.h"
#include "records/TransferFiles.h"

namespace qv::Transfer {

namespace fs = std::filesystem;
using classlib::Paths;
using classlib::Strings;
using classlib::TextFile;
using classlib::Variant;

namespace {

constexpr int kRetries = 10;
constexpr const char* kNotAppended = "Punch not appended - (transferred to file BADPUNCH.TXT)";
constexpr const char* kTerminating = "Terminating Communications";

classlib::RuntimeError FileNotFound(const std::string& message, const fs::path& path) {
    classlib::RuntimeError error(53, message);
    error.Data()["FileName"] = path.string();
    return error;
}

// Logging inside a failure handler must not end the handler.
void Quietly(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception&) {
    }
}

// One line of the communications display, opened by the date and time.
void Display(const std::string& text) {
    Quietly([&] {
        if (IMainWindow* window = MainWindow::Get()) {
            window->AppendDisplay(classlib::CStr(Variant(classlib::Now())) + text + "\r\n");
        }
    });
}

// End or the window's closing: a punch no longer waits for the database.
bool StopRequested() {
    return SessionState::mStopSession || SessionState::mUnloading;
}

// Runs the step, trying it again one second apart (the window's events run
// meanwhile, after `beforeWait`) while retries is below the limit and no stop
// is requested.
// False when it failed for good; error then holds the last failure.
struct Failure {
    int32_t number = 0;
    std::string text;
    // A stop ended the waiting before the retries ran out.
    bool stopped = false;
    std::string ToString() const { return std::to_string(number) + " " + text; }
};

bool WithRetries(int& retries, const std::function<void()>& step, Failure& error,
                 const std::function<void()>& beforeWait = {}) {
    for (;;) {
        try {
            step();
            return true;
        } catch (const std::exception& failure) {
            error = {ErrorNumber(failure), failure.what()};
            if (retries >= kRetries) return false;
        }
        if (beforeWait) beforeWait();
        events::WaitUntil(StopRequested, std::chrono::seconds(1));
        if (StopRequested()) {
            error.stopped = true;
            Quietly([&] { Globals::WriteDebugLog("Punch no longer waits for the database (stop): {0}", error.ToString()); });
            return false;
        }
        ++retries;
    }
}

std::vector<Variant> QuotedFields(const std::string& first, const PunchValues& values, size_t from) {
    std::vector<Variant> fields{Variant(first)};
    for (size_t i = from; i < values.size(); ++i) fields.emplace_back(values[i]);
    return fields;
}

// The punch that could not be stored, after the clock name, so that it is not lost.
std::string BadPunchLine(const PunchValues& values) {
    return TextFile::WriteLine(QuotedFields(Strings::UCase(Globals::CompanyClockName), values, 0));
}

// The line the backup file, the archive and the hold take.
std::string TcdLine(const PunchValues& values) {
    std::vector<Variant> fields = QuotedFields(values[0], values, 1);
    fields.insert(fields.begin() + 1, Variant(std::string()));
    return TextFile::WriteLine(fields) + "\r\n";
}

// A punch given up goes to BADPUNCH.TXT; the hold keeps it instead when a
// stop ended the wait (the start-up recovery stores it), or when
// BADPUNCH.TXT cannot take it. `cause` tells why BADPUNCH.TXT did not take it.
PunchKept GiveUp(const PunchValues& values, const PunchHold* hold, bool held, bool stopped, std::string& cause) {
    PunchKept kept = held ? PunchKept::Held : PunchKept::Nowhere;
    if (!(held && stopped)) {
        try {
            // In one place only: a held punch is moved from its file by the hold.
            if (held) hold->moveToBadPunch(BadPunchLine(values));
            else AppendBadPunchLine(BadPunchLine(values));
            kept = PunchKept::BadPunch;
        } catch (const std::exception& error) {
            cause = error.what();
            Quietly([&] { Globals::WriteDebugLog("BADPUNCH.TXT did not take a punch: {0}", cause); });
        }
    }
    if (kept == PunchKept::Held) Quietly([&] { hold->leave(); });
    Quietly([] {
        if (IMainWindow* window = MainWindow::Get()) window->ShowError();
    });
    ImportFailed = true;
    return kept;
}

// The description of a given-up punch's event row: the usual one when it is
// in BADPUNCH.TXT, else where it is.
std::string WhereKept(PunchKept kept, const std::string& inBadPunch, const std::string& cause) {
    switch (kept) {
        case PunchKept::BadPunch:
            return inBadPunch;
        case PunchKept::Held:
            return "Punch not appended (kept in its punch file for the import at the next start)";
        default:
            return "Punch not kept: BADPUNCH.TXT could not take it: " + cause;
    }
}

// The messages of a backup or archive file that could not be written; kind
// is "TCD" or "ARC".
void ReportFileFailure(const std::string& kind, int32_t number, const std::string& text, PunchKept kept,
                       const std::string& cause) {
    const std::string shown = WhereKept(kept, kNotAppended, cause);
    const std::string title = "System error Writing Backup (" + kind + ") File: ";
    Display(" " + title + std::to_string(number) + " " + text);
    Quietly([&] { Globals::WriteDebugLog(title + "{0} {1}", number, text); });
    Quietly([&] { Globals::WriteScreenLog(title + "{0} {1}{2}", number, text, "\r\n"); });
    for (const std::string& line : {shown, std::string(kTerminating)}) {
        Display(" " + line);
        Quietly([&] { Globals::WriteDebugLog(line); });
        Quietly([&] { Globals::WriteScreenLog(line + "\r\n"); });
    }
    Globals::WriteEventLog(title + std::to_string(number) + " " + text,
                           WhereKept(kept, "Punch not appended (Transferred to BADPUNCH.TXT)", cause));
}

struct Insert {
    std::string sql;
    std::vector<Variant> params;
};

// Every value goes in as a bound parameter; numbers are the leading number of
// their text, dates to the day and times to the minute.
Insert BuildInsert(const PunchValues& v) {
    Insert insert;
    std::string columns =
        "INSERT INTO [Clock Data Table] (Punch, [Card ID], Department, JobNumber, Level4, "
        "level5, [Punch Type]";
    insert.params = {Variant(classlib::Val(v[0])),
                     Variant(classlib::Val(v[1])),
                     Variant(classlib::Val(v[2])),
                     Variant(v[3]),
                     Variant(v[4]),
                     Variant(v[5]),
                     Variant(v[6])};
    const char* sides[] = {"[Date In]", "[Time In]", "[Date Out]", "[Time Out]"};
    for (size_t i = 0; i < 4; ++i) {
        const std::string& text = v[7 + i];
        if (text.empty()) continue;
        const classlib::OleDate value = classlib::CDate(Variant(text));
        columns += std::string(", ") + sides[i];
        insert.params.emplace_back(
            i % 2 == 0 ? classlib::DateValue(value)
                       : classlib::TimeSerial(classlib::Hour(value), classlib::Minute(value), 0));
    }
    if (!v[11].empty()) {
        columns += std::string(", [") + TcdDbWriter::AmountColumn(v[6]) + "]";
        insert.params.emplace_back(classlib::Val(v[11]));
    }
    std::string marks = "?";
    for (size_t i = 1; i < insert.params.size(); ++i) marks += ", ?";
    insert.sql = columns + ") VALUES (" + marks + ");";
    return insert;
}

// The company database the stamps of a clock database's punches go to, kept
// open while that clock database is: opened per punch, it made and removed
// its journal files at every punch.
struct StampCompany {
    std::weak_ptr<dao::Database> clock;
    std::string path;
    std::shared_ptr<dao::Database> database;
};
StampCompany stampCompany;

void CloseStampCompany() {
    if (stampCompany.database) Quietly([&] { stampCompany.database->Close(); });
    stampCompany = {};
}

// Today into the current company's clock database (`clock`), inside the
// punch's transaction: it costs no transaction of its own, and a stamp that
// fails leaves the punch's row alone. A stamp that already holds today is left
// alone: writing the same value again would cost a durable commit per punch.
void StampClockTable(const std::shared_ptr<dao::Database>& clock) {
    if (!Paths::IsPlainName(Globals::CompanyClockName)) return;
    const Variant today(classlib::Date());
    // The punch's row stands without it: traced, and the commit goes on.
    StepErrors::Quietly("Clock table stamp", [&] {
        clock->Execute("UPDATE CompanyInfoT SET [Clock Table Updated] = ? WHERE [Clock Table Updated] IS NOT ?;",
                       {today, today});
    });
}

// Today into the company row of the clock whose punch was just committed in `clock`.
void StampUpdated(const std::shared_ptr<dao::Database>& clock) {
    const Variant today(classlib::Date());
    const std::string& clockName = Globals::CompanyClockName;
    // The punch is committed already: a stamp that fails is traced, not the punch's failure.
    StepErrors::Quietly("Company table stamp", [&] {
        const std::string path =
            (Paths::FromStored(Globals::GetWorkingDirectory()) / "COMPANY3.MDB").string();
        if (!stampCompany.database || stampCompany.path != path || stampCompany.clock.lock() != clock) {
            CloseStampCompany();
            stampCompany.database = dao::Database::Open(path);
            stampCompany.path = path;
            stampCompany.clock = clock;
        }
        try {
            // Looked at first: a read costs no write lock, and the row holds today for every punch after the first.
            dao::Statement& stale = stampCompany.database->Prepared(
                "SELECT 1 FROM COMPANY WHERE [Clock Name] = ? AND [Clock Table Updated] IS NOT ?;");
            bool due = false;
            {
                dao::ResetOnExit reset{stale};
                stale.Bind({Variant(clockName), today});
                due = stale.Step();
            }
            if (due) {
                stampCompany.database->Execute(
                    "UPDATE COMPANY SET [Clock Table Updated] = ? WHERE [Clock Name] = ? AND [Clock Table Updated] IS "
                    "NOT ?;",
                    {today, Variant(clockName), today});
            }
        } catch (...) {
            // The next punch opens it afresh.
            CloseStampCompany();
            throw;
        }
    });
}

// The day's backup file and the archive stay open between the punches of a
// session, until the clock data closes.
HeldAppend heldBackup;
HeldAppend heldArchive;

// Appends the text to the file, through the one held open for it when there is one.
void AppendPunchLine(HeldAppend& held, const fs::path& path, std::string_view text, bool makeFolder) {
    if (held.Append(path, text)) return;
    if (makeFolder && path.has_parent_path() && !fs::exists(path.parent_path())) fs::create_directories(path.parent_path());
    AppendText(path, text);
    held.Hold(path);
}

std::string Mid(const std::string& text, size_t start, size_t length) {
    return start < text.size() ? text.substr(start, length) : std::string();
}

std::string Right(const std::string& text, size_t length) {
    return text.size() <= length ? text : text.substr(text.size() - length);
}

}  // namespace

std::string GetClockDirectory(const std::string& clockName) {
    const fs::path file =
        Paths::ResolveExisting(Paths::FromStored(Globals::GetWorkingDirectory()), "company3.mdb");
    if (!Paths::FileExists(file)) throw FileNotFound("Company3 database was not found.", file);
    auto company = dao::Database::Open(file.string());
    auto rows = company->OpenRecordset("SELECT Directory FROM Company WHERE [Clock Name] = ?",
                                       dao::RecordsetType::ForwardOnly, {Variant(clockName)});
    if (rows->Eof()) {
        rows->Close();
        company->Close();
        throw NewItemNotFoundException(
            classlib::CompositeFormat("Clock name '{0}' was not found in Company3.mdb", clockName));
    }
    const Variant directory = rows->Field("Directory");
    rows->Close();
    company->Close();
    if (directory.IsNull() || classlib::CStr(directory).empty()) throw classlib::RuntimeError(94);
    return classlib::CStr(directory);
}

std::shared_ptr<dao::Database> OpenClockDatabase(const std::string& clockName) {
    // The name may come from a clock's header and names a file here.
    if (!Paths::IsPlainName(clockName)) {
        throw classlib::ArgumentException("Clock name '" + clockName + "' is not a plain file name.",
                                          "clockName");
    }
    ClockDirectory = GetClockDirectory(clockName);
    const fs::path file = Paths::ResolveExisting(
        Paths::ChangeExtension(Paths::Combine(Paths::FromStored(ClockDirectory), clockName), ".mdb"));
    if (!Paths::FileExists(file)) throw FileNotFound(clockName + ".mdb was not found.", file);
    return dao::Database::Open(file.string());
}

void CloseClockData() {
    CloseStampCompany();
    heldBackup.Close();
    heldArchive.Close();
    if (ClockRecordSet) ClockRecordSet->Close();
    ClockRecordSet.reset();
    if (ClockDatabase) ClockDatabase->Close();
    ClockDatabase.reset();
}

PunchKept InsertTcdLine(const std::string& backupPath, const std::string& archivePath, const PunchValues& values,
                        const PunchHold* hold) {
    bool held = false;
    try {
        const std::string line = TcdLine(values);
        std::string cause;

        // In the hold before anything can wait, and on the disk before it waits: a kill from
        // then on leaves it to the start-up recovery. Without a wait the commit keeps it.
        if (hold) {
            try {
                hold->keep(line);
                held = true;
            } catch (const std::exception& error) {
                // The punch goes on without it, as before there was one.
                StepErrors::Trace("Punch not kept in its punch file", error);
            }
        }
        bool secured = false;
        const auto secure = [&] {
            if (!held || secured) return;
            secured = true;
            try {
                hold->secure();
            } catch (const std::exception& error) {
                StepErrors::Trace("Punch not kept in its punch file", error);
                held = false;
            }
        };

        try {
            AppendPunchLine(heldBackup, Paths::FromStored(backupPath), line, true);
        } catch (const std::exception& failure) {
            const PunchKept kept = GiveUp(values, hold, held, false, cause);
            ReportFileFailure("TCD", ErrorNumber(failure), failure.what(), kept, cause);
            return kept;
        }

        int retries = 0;
        Failure error;
        Insert insert;
        // A value that is no date stays so however long one waits: building the row is tried once.
        int noRetries = kRetries;
        if (!WithRetries(
                retries, [&] { AppendPunchLine(heldArchive, Paths::FromStored(archivePath), line, false); }, error,
                secure) ||
            !WithRetries(
                noRetries, [&] { insert = BuildInsert(values); }, error)) {
            const PunchKept kept = GiveUp(values, hold, held, error.stopped, cause);
            ReportFileFailure("ARC", error.number, error.text, kept, cause);
            std::string description = Strings::UCase(Globals::CompanyClockName);
            for (const std::string& value : values) description += "," + value;
            Globals::WriteEventLog("Error Writing to File: " + Paths::FromStored(archivePath).string(),
                                   description);
            return kept;
        }

        retries = 0;
        std::shared_ptr<dao::Database> database;
        std::optional<PunchSync::UnsyncedCommit> unsynced;
        const bool syncLater = hold && hold->committed;
        bool inTransaction = false;
        bool stamped = false;
        const bool stored = WithRetries(
                                retries,
                                [&] {
                                    if (!inTransaction) {
                                        database = ClockDatabase;
                                        if (!database) throw classlib::RuntimeError(91);
                                        if (syncLater && !unsynced) unsynced.emplace(*database);
                                        database->BeginTrans();
                                        inTransaction = true;
                                    }
                                },
                                error, secure) &&
                            WithRetries(
                                retries, [&] { database->Execute(insert.sql, insert.params); }, error, secure) &&
                            (!held || !hold->alongWithRow || WithRetries(retries, hold->alongWithRow, error, secure)) &&
                            WithRetries(
                                retries,
                                [&] {
                                    if (!stamped) StampClockTable(database);
                                    stamped = true;
                                    database->CommitTrans();
                                    inTransaction = false;
                                },
                                error, secure);
        if (!stored) {
            if (inTransaction) Quietly([&] { database->Rollback(); });
            const PunchKept kept = GiveUp(values, hold, held, error.stopped, cause);
            Globals::WriteEventLog("EP=. System error " + error.ToString(),
                                   WhereKept(kept, "Punch not appended (transferred to file BADPUNCH.TXT)", cause));
            return kept;
        }
        StampUpdated(database);
        if (syncLater) StepErrors::Quietly("Punch sync", [&] { hold->committed(database); });
        return PunchKept::Stored;
    } catch (const std::exception&) {
        // Nothing may escape the end of a punch's chain of work.
        ImportFailed = true;
        if (!held) return PunchKept::Nowhere;
        Quietly([&] { hold->leave(); });
        return PunchKept::Held;
    }
}

PunchValues Zon2xLineValues(const std::string& line) {
    PunchValues f;
    size_t pos = 0;
    size_t comma = line.find(',');
    if (comma != std::string::npos) {
        f[0] = line.substr(0, comma);
        pos = comma + 1;
    }
    for (size_t i = 1; i < 12; ++i) {
        comma = line.find(',', pos);
        if (comma == std::string::npos) continue;
        f[i] = line.substr(pos, comma - pos);
        pos = comma + 1;
    }
    f[12] = line.substr(pos);

    std::string& punchType = f[6];
    if (punchType == "PC" || punchType == "PI" || punchType == "PE" || punchType == "PO") {
        punchType = punchType.substr(1);
    }
    for (size_t i : {7, 9}) {
        if (!f[i].empty()) f[i] = Mid(f[i], 2, 2) + "/" + Right(f[i], 2) + "/" + f[i].substr(0, 2);
    }
    for (size_t i : {8, 10}) {
        if (!f[i].empty()) f[i] = f[i].substr(0, 2) + ":" + Right(f[i], 2);
    }
    return f;
}

void ImportZon2xLine(const std::string& line, const std::string& backupPath, const std::string& archivePath) {
    // A short line is stored as it always was (its last field as the punch class), but not silently.
    const size_t fields = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    if (fields < PunchValues().size()) {
        const std::string text = "Short ZON line (" + std::to_string(fields) + " of " +
                                 std::to_string(PunchValues().size()) + " fields): " + line;
        Display(" " + text);
        Quietly([&] { Globals::WriteDebugLog(text); });
        Quietly([&] { Globals::WriteEventLog("Short ZON Line", text); });
    }
    InsertTcdLine(backupPath, archivePath, Zon2xLineValues(line));
}

}  // namespace qv::Transfer
