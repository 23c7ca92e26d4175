#include "anviz_handpunch/RsiPunchFile.h"

#include "anviz_handpunch/BadPunchCount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/StepErrors.h"
#include "core/Tools.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/PunchFileImports.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"

namespace qv {

namespace fs = std::filesystem;
using classlib::Variant;

namespace {

// The batch import does not archive this upload type: the lines are there already.
constexpr const char* kNotArchived = "W";
constexpr int kLastNumber = 999;
// The note beside a punch file while one of its punches moves to BADPUNCH.TXT.
constexpr const char* kMoveExtension = ".TOBADPUNCH";
// At the session's end, the last punch's sync is waited for through a stop this long.
constexpr std::chrono::milliseconds kSyncLimitAtClose{2000};
// The stored punches whose sync may still run while the readers are polled for more.
constexpr int kNotYetOnDisk = 3;

fs::path NoteOf(const std::string& file) {
    return fs::path(file + kMoveExtension);
}

void DropNote(const fs::path& note) {
    StepErrors::Quietly("HandPunch note " + note.string() + " removed", [&] {
        fs::remove(note);
        classlib::SyncFolder(note.parent_path());
    });
}

// The note says how long the file is without the punch, which file
// BADPUNCH.TXT was and how many lines of the punch's bytes it had before it
// (BadPunchCount; an older note gives where it ended instead), and the
// punch's line there.
// The file's length tells whether the move got past taking the punch out of
// the file; the count, whether BADPUNCH.TXT took it, whatever a clerk did to
// its other lines since.
void FinishMove(const fs::path& note) {
    const std::string text = Transfer::ReadAllText(note);
    const size_t first = text.find('\n');
    const size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    int64_t length = 0, mark = 0;
    std::optional<BadPunchCount::Place> place;
    try {
        if (second == std::string::npos) throw std::invalid_argument("no line");
        length = std::stoll(text.substr(0, first));
        place = BadPunchCount::FromText(text.substr(first + 1, second - first - 1));
        if (!place) mark = std::stoll(text.substr(first + 1, second - first - 1));
    } catch (const std::exception&) {
        throw classlib::IOException("The note " + note.string() + " of a punch moving to BADPUNCH.TXT cannot be read");
    }
    const std::string line = text.substr(second + 1);
    const fs::path file = note.parent_path() / note.stem();
    if (Transfer::FileLength(file) <= length) {
        const bool kept = place ? BadPunchCount::Since(*place, line) > place->before
                                : Transfer::BadPunchHolds(mark, line + "\r\n");
        if (!kept) Transfer::AppendBadPunchLine(line);
        Globals::WriteEventLog("Punch not appended (transferred to file BADPUNCH.TXT)",
                               "HandPunch punch moved from " + file.string() + " after a stop: " + line);
    }
    DropNote(note);
}

}  // namespace

RsiPunchFile::RsiPunchFile() {
    hold_.keep = [this](const std::string& line) { Keep(line); };
    hold_.alongWithRow = [this] { Stored(); };
    hold_.secure = [this] { Secure(); };
    hold_.moveToBadPunch = [this](const std::string& line) { MoveToBadPunch(line); };
    hold_.leave = [this] { Leave(); };
    hold_.committed = [this](const std::shared_ptr<dao::Database>& database) { Committed(database); };
}

RsiPunchFile::~RsiPunchFile() {
    CloseDescriptor();
}

void RsiPunchFile::CloseDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

void RsiPunchFile::Forget() {
    CloseDescriptor();
    file_.clear();
}

void RsiPunchFile::Start() {
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    const std::string clockName = Globals::CurrentCompany->ClockName();
    if (!classlib::Paths::IsPlainName(clockName))
        throw classlib::ArgumentException("Clock name '" + clockName + "' is not a plain file name.", "clockName");
    // Where the recovery looks for the markers of the clock's punch files.
    const fs::path folder = classlib::Paths::Combine(Globals::GetWorkingDirectory(), clockName);
    std::error_code ec;
    const bool made = !fs::exists(folder, ec);
    if (!Tools::EnsureFolderExists(folder.string()))
        throw classlib::IOException("Could not make the folder " + folder.string());
    // A folder made now keeps its name after a power cut only once the folder holding it is on the disk.
    if (made) classlib::SyncFolder(folder.parent_path());
    // Named by the day, as the history clean-up expects; "H" keeps it apart from a call's files.
    std::set<std::string> used;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        used.insert(classlib::Strings::UCase(entry.path().filename().string()));
    const std::string day = classlib::Format(Variant(classlib::Now()), "mmdd");
    for (int number = 1; number <= kLastNumber; ++number) {
        const std::string name = day + "H" + classlib::Format(Variant(number), "000") + ".TCD";
        if (used.count(name) || used.count(name + ".PENDING")) continue;
        const std::string file = (folder / name).string();
        // Known to the recovery before the first punch is in it.
        Transfer::RegisterPunchFile(clockName, file, kNotArchived);
        CloseDescriptor();
        file_ = file;
        clockName_ = clockName;
        records_ = 0;
        registered_ = false;
        return;
    }
    throw classlib::IOException("All " + std::to_string(kLastNumber) + " HandPunch punch files of the day are used in " +
                                folder.string());
}

void RsiPunchFile::Keep(const std::string& line) {
    if (file_.empty()) Start();
    try {
        const auto failed = [&](const std::string& what) {
            return classlib::IOException("Could not " + what + " the punch file " + file_ + ": " + std::strerror(errno));
        };
        if (descriptor_ < 0) {
            descriptor_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
            if (descriptor_ < 0) throw failed("open");
        }
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0) throw failed("read the length of");
        // Removed while open, the file is no longer the one the recovery reads.
        if (status.st_nlink == 0) throw classlib::IOException("The punch file " + file_ + " was removed");
        lengthBefore_ = status.st_size;
        for (size_t written = 0; written < line.size();) {
            const ssize_t n = ::write(descriptor_, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw failed("write to");
            written += static_cast<size_t>(n);
        }
    } catch (const std::exception&) {
        // Part of the line may be there, and the punch goes on without the file.
        TakeOut();
        throw;
    }
    line_ = line;
    ++records_;
}

void RsiPunchFile::Secure() {
    try {
        classlib::SyncToDisk(file_);
    } catch (const std::exception&) {
        TakeOut();
        throw;
    }
}

void RsiPunchFile::TakeOut() {
    const std::string file = file_;
    Forget();
    StepErrors::Quietly("HandPunch punch file taken out of the recovery",
                        [&] { Transfer::KeepPunchFileOut(clockName_, file); });
}

void RsiPunchFile::Stored() {
    PunchFileImports imports(Transfer::ClockDatabase);
    // The table is looked for once in each clock database the session opens.
    if (prepared_.lock() != Transfer::ClockDatabase || !Transfer::ClockDatabase) {
        registered_ = false;
        if (!imports.Prepare()) throw classlib::IOException("No table of punch-file imports in the clock database");
        prepared_ = Transfer::ClockDatabase;
    }
    // The file may be known only by its marker (the database was locked): the row makes it known.
    // Once a row of the file is committed, each punch only counts itself; a punch whose row did
    // not reach the database (moved to BADPUNCH.TXT) makes the next one register the file again.
    if (!registered_) imports.Register(file_, kNotArchived);
    imports.Stored(file_, records_);
    registered_ = true;
}

void RsiPunchFile::MoveToBadPunch(const std::string& badPunchLine) {
    registered_ = false;
    // Where the punch is while it moves: a kill at any step leaves it once, the next session finishes the move.
    const fs::path note = NoteOf(file_);
    classlib::ReplaceWhole(note, std::to_string(lengthBefore_) + "\n" +
                                     BadPunchCount::Text(BadPunchCount::Now({badPunchLine})[0]) + "\n" + badPunchLine);
    try {
        Transfer::CutBack(file_, lengthBefore_);
    } catch (const std::exception&) {
        DropNote(note);
        throw;
    }
    --records_;
    try {
        Transfer::AppendBadPunchLine(badPunchLine);
    } catch (const std::exception&) {
        // Back in its file for the recovery, on the disk before the note goes; should that
        // fail, the note keeps it for the next session.
        Transfer::AppendText(file_, line_);
        ++records_;
        classlib::SyncToDisk(file_);
        DropNote(note);
        throw;
    }
    DropNote(note);
}

void RsiPunchFile::Leave() {
    const std::string text = file_ + ": record " + std::to_string(records_) + " is stored by the import at the next start";
    StepErrors::Quietly("HandPunch punch file on the disk", [&] { classlib::SyncToDisk(file_); });
    StepErrors::Quietly("HandPunch debug log", [&] { Globals::WriteDebugLog("Punch left to the recovery: {0}", text); });
    StepErrors::Quietly("HandPunch event log", [&] { Globals::WriteEventLog("Punch left to the recovery", text); });
    Forget();
}

void RsiPunchFile::Committed(const std::shared_ptr<dao::Database>& database) {
    try {
        syncs_.push_back(PunchSync::Sync(database));
    } catch (const std::exception& error) {
        // The punch is stored, but nothing will say that it is on the disk.
        SyncFailed("Couldn't ask for the sync of the punches in " + database->Name().string() + ": " + error.what());
        return;
    }
    PunchSync::Reap();
    // The syncs that ended are looked at; the oldest are waited for while too many run.
    while (!syncs_.empty() && (syncs_.front()->Done() || static_cast<int>(syncs_.size()) > kNotYetOnDisk)) {
        // A stop ends the wait; the close waits for the rest.
        if (!AwaitSync(*syncs_.front(), PunchSync::kWaitLimit, false)) return;
        syncs_.pop_front();
    }
}

bool RsiPunchFile::AwaitSync(const PunchSync::Ticket& ticket, std::chrono::milliseconds timeout, bool throughStop) {
    const bool done = throughStop ? PunchSync::WaitThroughStop(ticket, timeout) : PunchSync::Wait(ticket, timeout);
    if (!done && !throughStop && events::StopDue()) return false;
    if (!done) {
        const auto limit = throughStop ? kSyncLimitAtClose : PunchSync::kWaitLimit;
        SyncFailed("The punches stored in " +
                   (Transfer::ClockDatabase ? Transfer::ClockDatabase->Name().string() : std::string("the clock database")) +
                   " did not reach the disk within " + std::to_string(limit.count() / 1000) + " seconds");
    } else if (!ticket.Error().empty()) {
        SyncFailed(ticket.Error());
    }
    return true;
}

void RsiPunchFile::SyncFailed(const std::string& failure) {
    StepErrors::Quietly("HandPunch debug log", [&] { Globals::WriteDebugLog("Punch sync: {0}", failure); });
    // The first of a session reaches the event log; it ends the session.
    if (!syncFailure_.empty()) return;
    syncFailure_ = failure;
    StepErrors::Quietly("HandPunch event log", [&] { Globals::WriteEventLog("System Error", failure); });
}

void RsiPunchFile::Close() {
    // In order: a round that failed fails the ones behind it, a later one may not say so.
    // The disk takes real time, also under a test's clock.
    const auto deadline = std::chrono::steady_clock::now() + kSyncLimitAtClose;
    for (const auto& sync : std::exchange(syncs_, {})) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        AwaitSync(*sync, std::max(std::chrono::milliseconds(0), left), true);
    }
    // Said once a session: the next one finds out for itself.
    syncFailure_.clear();
    if (file_.empty()) return;
    const std::string file = file_;
    Forget();
    StepErrors::Quietly("HandPunch punch file finished", [&] {
        if (!Transfer::ClockDatabase) return;
        PunchFileImports imports(Transfer::ClockDatabase);
        if (prepared_.lock() == Transfer::ClockDatabase || imports.Prepare()) imports.Finish(file);
    });
}

void RsiPunchFile::FinishMoves() {
    std::vector<fs::path> notes;
    std::set<std::string> clocks;
    for (const auto& company : CompanyFactory::Instance().GetCompanyList()) {
        const std::string name = company ? company->ClockName() : std::string();
        if (name.empty() || !classlib::Paths::IsPlainName(name) || !clocks.insert(classlib::Strings::UCase(name)).second)
            continue;
        std::error_code ec;
        for (const auto& entry :
             fs::directory_iterator(classlib::Paths::Combine(Globals::GetWorkingDirectory(), name), ec)) {
            if (classlib::Strings::UCase(entry.path().extension().string()) == kMoveExtension) notes.push_back(entry.path());
        }
    }
    // One that cannot be finished now stays for the next session.
    for (const fs::path& note : notes)
        StepErrors::Quietly("HandPunch move to BADPUNCH.TXT finished", [&] { FinishMove(note); });
}

}  // namespace qv
