/*
 * Gathers the punches of a clock visit and stores them together: rows in one database transaction,
 * text lines in a daily file, and punches that could not be stored in BADPUNCH.TXT. Begin opens
 * the transaction, and Add, PutAside and AlreadyKept fill lines_, putAside_ and taken_ while the
 * visit runs. Store writes the files first and commits last, cutting the files back if a step
 * fails. Abandon rolls back and forgets what was gathered. A database handed to the constructor
 * stays open between visits; otherwise each visit opens and closes its own.
 */
#include "fingerprint/Kx7PacketWriter.h"

#include "core/ClockAssignments.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/StepErrors.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7StoredPunches.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "records/PunchTypeRules.h"
#include "records/TcdDbWriter.h"
#include "records/TcdRecord.h"
#include "records/TransferAssignment.h"
#include "records/TransferFiles.h"

namespace qv {

using classlib::Variant;

namespace {

// Turns a missing company into an exception, so that callers can use the reference without a test.
const Company& CurrentCompany() {
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    return *Globals::CurrentCompany;
}

// Two spellings of the same punch types.
std::string Folded(const std::string& punchType) {
    // Add compares the result with upper-case names, so "lr" has to arrive there as "LI"; a type
    // without a second spelling is just upper-cased.
    const std::string upper = classlib::Strings::UCase(punchType);
    if (upper == "LR") return "LI";
    if (upper == "BR") return "BI";
    if (upper == "LL") return "LO";
    if (upper == "BL") return "BO";
    return upper;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The punch as the clock gave it, seconds included, for a person to enter by hand.
std::string RawLine(const Kx7Clock& clock) {
    // AlreadyKept compares this text whole with the lines of BADPUNCH.TXT, so a change of field
    // order or format would stop earlier lines from matching. Badge 1234 on device 3 might give
    // "DOOR","3","1234","1","2024/3/15","10:45:00","".
    const Variant at(clock.Moment());
    return Quoted(clock.Name()) + "," + Quoted(std::to_string(clock.DeviceNumber())) + "," +
           Quoted(std::to_string(clock.BadgeId())) + "," + Quoted(std::to_string(clock.InOut())) + "," +
           Quoted(classlib::Format(at, "yyyy/m/d")) + "," + Quoted(classlib::Format(at, "hh:nn:ss")) + "," +
           Quoted(clock.WorkCode());
}

}  // namespace

Kx7PacketWriter::Kx7PacketWriter() : held_(false) {}

// held_ is worked out from the parameter before the move empties it; members are initialised in
// the order of their declaration, so held_ must stay declared ahead of database_.
Kx7PacketWriter::Kx7PacketWriter(std::shared_ptr<dao::Database> database,
                                 std::shared_ptr<dao::Database> companyDatabase)
    : held_(database != nullptr), database_(std::move(database)), companyDatabase_(std::move(companyDatabase)) {}

// A visit still open at this point is rolled back.
Kx7PacketWriter::~Kx7PacketWriter() { Abandon(); }

std::filesystem::path Kx7PacketWriter::DailyFile() {
    // The file lies beside the clock database and is named for the day of storing, not of the
    // punch: 15 March gives "0315" and the suffix.
    const std::filesystem::path database = classlib::Paths::FromStored(CurrentCompany().QuorivelDatabaseFilename());
    return database.parent_path() / (classlib::Format(Variant(classlib::Now()), "mmdd") + kFileSuffix);
}

std::string Kx7PacketWriter::MapPunchType(int32_t code) {
    switch (code) {
        case 1: return "I";
        case 2: return "BI";
        case 4: return "SW";
        case 5: return "O";
        case 6: return "BO";
        // A code without a case, such as 3, gives an empty text.
        default: return "";
    }
}

void Kx7PacketWriter::Begin() {
    // Add and PutAside call this for each punch; after the first call of a visit it does nothing.
    if (inVisit_) return;
    try {
        if (!database_) database_ = dao::Database::Open(CurrentCompany().QuorivelDatabaseFilename() + ".mdb");
        if (!rows_) rows_ = NewTcdDbWriter(database_);
        Kx7StoredPunches(database_).Prepare();
        rules_.emplace();
        settings_.emplace();
        // Comes last, so a failure in an earlier step leaves no transaction open and Close is
        // enough to clean up.
        database_->BeginTrans();
    } catch (...) {
        Close();
        throw;
    }
    inVisit_ = true;
}

// Turns a punch into one or two records. A failure while converting goes to the caller, before any
// line is gathered; a failure while writing the rows is handled here, by putting the lines aside.
void Kx7PacketWriter::Add(Kx7Clock& clock) {
    Begin();
    const int32_t inOut = clock.InOut();
    const int32_t badge = clock.BadgeId();
    const classlib::OleDate timestamp = clock.Timestamp();

    bool isFixed = false;
    const std::string punchType =
        Folded(rules_->GetFinalPunchType(inOut, badge, timestamp, timestamp, isFixed, database_));

    TcdRecord record;
    record.SetBadgeId(badge);
    record.SetClockNumber(std::to_string(clock.DeviceNumber()));
    record.SetPunchType(punchType);
    const ClockAssignments& assignments = ClockAssignments::Instance();
    std::string department = assignments.GetDepartmentFromWorkCode(clock.Name(), clock.WorkCode());
    std::string job = assignments.GetJobFromWorkCode(clock.Name(), clock.WorkCode());
    // It reads the settings again: only where they ask for it.
    if (settings_->AssignHomeDept() || settings_->AssignDefaultJob())
        Transfer::AssignHomeDepartmentAndJob(punchType, std::to_string(badge), department, job, database_);
    record.SetDepartment(Variant(department));
    record.SetJobNumber(job);
    record.SetPunchClass("1");

    std::vector<TcdRecord> records;
    const Variant at(timestamp);
    // "O", "BI" and "LI" fill the out columns under their own names, "SW" and "LO" fill them as
    // "O", and the rest, "BO" among them, fill the in columns.
    const bool outSide = punchType == "O" || punchType == "BI" || punchType == "LI";
    if (punchType == "SW" || punchType == "LO") record.SetPunchType("O");
    if (outSide || punchType == "SW" || punchType == "LO") {
        record.SetDateOut(at);
        record.SetTimeout(at);
    } else {
        record.SetDateIn(at);
        record.SetTimeIn(at);
    }
    records.push_back(record);
    // These types make a second record at the same moment. "SW" at 10:45 gives "O" out 10:45 and
    // "I" in 10:45; "LO" gives "O" and "LO"; "LI" gives "LI" and "I".
    if (punchType == "SW" || punchType == "LO" || punchType == "LI") {
        record.SetPunchType(punchType == "LO" ? "LO" : "I");
        // The record is reused after a copy went into the list, so the out values must be emptied
        // first.
        record.SetDateOut(Variant::Null());
        record.SetTimeout(Variant::Null());
        record.SetDateIn(at);
        record.SetTimeIn(at);
        records.push_back(record);
    }

    std::vector<std::string> lines;
    for (const TcdRecord& each : records) lines.push_back(each.ToTcdString(1));
    // Runs after every line has been made, so a record that fails to convert adds none. The daily
    // file gets these lines even when the database refuses the rows below.
    for (const std::string& line : lines) lines_ += line + "\r\n";
    // The punch's rows stand or fall together, apart from the rest of the visit; one row refused
    // leaves nothing of itself.
    const bool several = records.size() > 1;
    if (several) database_->BeginTrans();
    // Stored or put aside below, it is taken.
    Taken(clock);
    try {
        for (const TcdRecord& each : records) rows_->WriteRecord(each);
        if (several) database_->CommitTrans();
        return;
    } catch (const std::exception& error) {
        if (several)
            StepErrors::Quietly("Rolling back a refused punch of " + clock.Name(), [&] { database_->Rollback(); });
        StepErrors::Trace("Writing a punch of " + clock.Name() + " to " + database_->Name().string(), error);
        if (IMainWindow* window = MainWindow::Get()) window->ShowError();
    }
    // Not in the database: kept where a person will find it.
    for (const std::string& line : lines) putAside_.push_back({line, "Kept in BADPUNCH.TXT: " + line});
}

// The cause goes into the event log alone; in the file it would keep AlreadyKept from matching the
// line.
void Kx7PacketWriter::PutAside(Kx7Clock& clock, const std::string& cause) {
    Begin();
    Taken(clock);
    const std::string line = RawLine(clock);
    putAside_.push_back({line, "Kept in BADPUNCH.TXT: " + line + "; " + cause});
}

void Kx7PacketWriter::Taken(const Kx7Clock& clock) {
    Kx7StoredPunches::Clock taker = Kx7StoredPunches::Of(clock);
    // Just the last group is compared, so punches from targets A, A, B make two groups, and a
    // further A would start a third.
    if (taken_.empty() || taken_.back().first.target != taker.target)
        taken_.emplace_back(std::move(taker), std::vector<Kx7StoredPunches::Punch>());
    taken_.back().second.push_back({clock.BadgeId(), clock.Moment()});
}

bool Kx7PacketWriter::WasTaken(const Kx7Clock& clock) {
    if (!earlier_) {
        // With a held database the question starts no visit; without one, Begin opens the database
        // and a transaction with it.
        if (!database_) Begin();
        Kx7StoredPunches(database_).Prepare();
        earlier_.emplace(database_);
    }
    // Badge and moment are the same pair that Taken notes and Store records.
    return earlier_->Contains(clock.BadgeId(), clock.Moment());
}

void Kx7PacketWriter::LogCleared(const Kx7Clock& clock) {
    StepErrors::Quietly("Forgetting the punches taken from " + clock.Name(), [&] {
        // A database that is not held was closed at the end of Store, so this step then opens its
        // own.
        const auto database =
            database_ ? database_ : dao::Database::Open(CurrentCompany().QuorivelDatabaseFilename() + ".mdb");
        Kx7StoredPunches(database).Forget(clock.PunchesRead());
    });
}

bool Kx7PacketWriter::AlreadyKept(const Kx7Clock& clock) {
    if (!keptLines_) {
        keptLines_.emplace();
        std::string text;
        // Unread, it holds nothing to skip: at worst a punch is kept a second time.
        StepErrors::Quietly("Reading BADPUNCH.TXT", [&] { text = Transfer::ReadBadPunchText(); });
        for (const std::string& each : classlib::Strings::Split(text, '\n')) {
            // Lines ending in CR LF and in LF alone both match.
            std::string line = classlib::Strings::TrimEnd(each, "\r");
            if (!line.empty()) keptLines_->insert(std::move(line));
        }
    }
    // As a rule there is nothing to look for: the punch's line is not even made.
    if (keptLines_->empty()) return false;
    const std::string line = RawLine(clock);
    if (!keptLines_->contains(line)) return false;
    Begin();
    Taken(clock);
    // The false keeps Store from writing the line again; the event is still logged.
    putAside_.push_back({line, "Kept in BADPUNCH.TXT by an earlier visit: " + line, false});
    return true;
}

// The commit comes after both files because a file can be cut back to its old length, while a
// commit cannot be undone.
bool Kx7PacketWriter::Store() {
    if (!inVisit_ && putAside_.empty()) return true;
    // Where the files ended before the visit: a visit not stored takes its lines back, as the
    // clock keeps its punches and hands them over again.
    std::optional<std::filesystem::path> daily;
    int64_t dailyLength = 0;
    std::optional<int64_t> badPunchLength;
    try {
        if (!lines_.empty()) {
            const std::filesystem::path file = DailyFile();
            dailyLength = Transfer::FileLength(file);
            // Set once the old length is known but before the append, so that a half-written
            // append is cut back too: a file of 120 bytes returns to 120.
            daily = file;
            Transfer::AppendText(file, lines_);
            // A file that held lines already has its name on the disk: the visit that made it put it there.
            const std::filesystem::path existing = classlib::Paths::ResolveExisting(file);
            if (dailyLength > 0) {
                classlib::SyncData(existing);
            } else {
                classlib::SyncToDisk(existing);
            }
        }
        // Before the commit, in one write: when BADPUNCH.TXT cannot take them the visit stores nothing.
        if (!putAside_.empty()) {
            std::string text;
            for (const PutAsideLine& each : putAside_) {
                if (each.append) text += (text.empty() ? "" : "\r\n") + each.line;
            }
            // Empty when all the lines were kept by an earlier visit; the file is then left alone,
            // and with no length noted the failure path does not cut it.
            if (!text.empty()) {
                badPunchLength = Transfer::BadPunchLength();
                Transfer::AppendBadPunchLine(text);
            }
        }
        if (inVisit_) {
            // Recorded in the transaction of the rows, so a punch and the note that it was taken
            // are committed together or not at all.
            Kx7StoredPunches stored(database_);
            for (const auto& [clock, punches] : taken_) stored.Record(clock, punches);
            // Left alone when it holds today already: a stamp costs no extra commit.
            StepErrors::Quietly("Stamping the clock table date in " + database_->Name().string(), [&] {
                // IS NOT also holds for a NULL date, which a plain inequality would pass over.
                database_->Execute(
                    "UPDATE CompanyInfoT SET [Clock Table Updated] = ? WHERE [Clock Table Updated] IS NOT ?",
                    {Variant(classlib::Date()), Variant(classlib::Date())});
            });
            database_->CommitTrans();
            inVisit_ = false;
        }
    } catch (const std::exception& error) {
        // True when lines may remain in BADPUNCH.TXT because cutting them back failed; the event
        // text then says so.
        const bool keptAside = badPunchLength && !StepErrors::Quietly("Taking a visit's punches back from BADPUNCH.TXT",
                                                                      [&] { Transfer::CutBadPunchBack(*badPunchLength); });
        if (daily)
            StepErrors::Quietly("Taking a visit's lines back from " + daily->string(),
                                [&] { Transfer::CutBack(*daily, dailyLength); });
        Globals::WriteEventLog("Punches Not Stored",
                               std::string(error.what()) + "; they stay on the clock" +
                                   (keptAside ? ", those put aside are in BADPUNCH.TXT as well." : "."));
        // If the commit itself failed, inVisit_ is still true and the transaction is rolled back
        // here.
        Abandon();
        return false;
    }
    // Only now are they kept there.
    for (const PutAsideLine& each : putAside_) Globals::WriteEventLog("Punch Not Stored", each.event);
    lines_.clear();
    putAside_.clear();
    // The file may have grown, so the next visit reads it afresh.
    keptLines_.reset();
    earlier_.reset();
    taken_.clear();
    // The visit is already committed, so a failure here does not change the result.
    StepErrors::Quietly("Stamping the clock table date in the company database", [&] {
        auto company = companyDatabase_ ? companyDatabase_ : dao::Database::Open(CompanyFactory::Instance().DatabaseName());
        company->Execute(
            "UPDATE COMPANY SET [Clock Table Updated] = ? WHERE [Clock Name] = ? AND [Clock Table Updated] IS NOT ?",
            {Variant(classlib::Date()), Variant(Globals::CompanyClockName), Variant(classlib::Date())});
        if (!companyDatabase_) company->Close();
    });
    Close();
    return true;
}

// Can be called with no visit open, as after a successful Store; the rollback is then skipped.
void Kx7PacketWriter::Abandon() {
    if (inVisit_) {
        StepErrors::Quietly("Rolling back a visit's punches", [&] { database_->Rollback(); });
        inVisit_ = false;
    }
    lines_.clear();
    putAside_.clear();
    keptLines_.reset();
    earlier_.reset();
    taken_.clear();
    Close();
}

void Kx7PacketWriter::Close() {
    // A held database keeps its row writer as well, and the next Begin uses both again.
    if (held_ || !database_) return;
    rows_.reset();
    StepErrors::Quietly("Closing " + database_->Name().string(), [&] { database_->Close(); });
    database_.reset();
}

// Stores a single punch as a visit of its own. One that the database refused but BADPUNCH.TXT took
// counts as stored and raises nothing.
void Kx7PacketWriter::WritePacket(Kx7Clock& clock) {
    try {
        Add(clock);
    } catch (...) {
        Abandon();
        throw;
    }
    // Store has already abandoned the visit when it returns false, so all that is left is to tell
    // the caller.
    if (!Store()) throw classlib::RuntimeError(75, "The punch of " + clock.Name() + " could not be stored.");
}

}  // namespace qv
