#include "anviz_handpunch/RsiPunchFile.h"

#include "anviz_handpunch/BadPunchCount.h"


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
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"

namespace qv {

namespace fs = std::filesystem;
using classlib::Variant;

namespace {

// The note beside a punch file while one of its punches moves to BADPUNCH.TXT.
constexpr const char* kMoveExtension = ".TOBADPUNCH";
// At the session's end, the last punch's sync is waited for through a stop this long.
constexpr std::chrono::milliseconds kSyncLimitAtClose{2000};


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
    // Nothing to write: the reader holds the record until its rows are on the disk.
    hold_.keep = [](const std::string&) {};
    hold_.secure = [] {};
    hold_.alongWithRow = [this] { Stored(); };
    hold_.moveToBadPunch = [this](const std::string& line) { MoveToBadPunch(line); };
    hold_.leave = [this] { Leave(); };
    hold_.committed = [this](const std::shared_ptr<dao::Database>& database) { Committed(database); };
}

void RsiPunchFile::Next(const std::string& reader, const std::string& record, int64_t serial, int64_t stored) {
    reader_ = reader;
    record_ = record;
    serial_ = serial;
    storedSerial_ = stored;
    remembered_ = false;
    latest_.reset();
}

void RsiPunchFile::Stored() {
    if (reader_.empty()) return;
    RsiStoredPunches stored(Transfer::ClockDatabase);
    // The table is looked for once in each clock database the session opens.
    if (prepared_.lock() != Transfer::ClockDatabase || !Transfer::ClockDatabase) {
        stored.Prepare();
        prepared_ = Transfer::ClockDatabase;
    }
    stored.Remember(reader_, record_, storedSerial_);
    remembered_ = true;
}

void RsiPunchFile::MoveToBadPunch(const std::string& badPunchLine) {
    RsiStoredPunches::KeepInBadPunch(reader_, record_, serial_, badPunchLine);
}

void RsiPunchFile::Leave() {
    // The reader got no normal request since: it sends the record again to the next session.
    const std::string text = "the record stays with its reader for the next session";
    StepErrors::Quietly("HandPunch debug log", [&] { Globals::WriteDebugLog("Punch left on its reader: {0}", text); });
    StepErrors::Quietly("HandPunch event log", [&] { Globals::WriteEventLog("Punch left on its reader", text); });
}

void RsiPunchFile::Committed(const std::shared_ptr<dao::Database>& database) {
    try {
        latest_ = PunchSync::Sync(database);
        syncs_.push_back(latest_);
    } catch (const std::exception& error) {
        // The punch is stored, but nothing will say that it is on the disk.
        SyncFailed("Couldn't ask for the sync of the punches in " + database->Name().string() + ": " + error.what());
        return;
    }
    PunchSync::Reap();
    // The syncs that ended are looked at for their failures; the readers wait for their own.
    while (!syncs_.empty() && syncs_.front()->Done()) {
        AwaitSync(*syncs_.front(), SyncLimit, false);
        syncs_.pop_front();
    }
}

bool RsiPunchFile::AwaitSync(const PunchSync::Ticket& ticket, std::chrono::milliseconds timeout, bool throughStop) {
    const bool done = throughStop ? PunchSync::WaitThroughStop(ticket, timeout) : PunchSync::Wait(ticket, timeout);
    if (!done && !throughStop && events::StopDue()) return false;
    if (!done) {
        SyncFailed("The punches stored in " +
                   (Transfer::ClockDatabase ? Transfer::ClockDatabase->Name().string() : std::string("the clock database")) +
                   " did not reach the disk within " + std::to_string(timeout.count() / 1000) + " seconds");
    } else if (!ticket.Error().empty()) {
        SyncFailed(ticket.Error());
    } else {
        failing_.erase(DatabaseName());
    }
    return true;
}

void RsiPunchFile::SyncFailed(const std::string& failure) {
    StepErrors::Quietly("HandPunch debug log", [&] { Globals::WriteDebugLog("Punch sync: {0}", failure); });
    if (!syncFailure_.empty()) return;
    // It ends the session; the event log hears of it once for each failure,
    // not again while the database's syncs go on failing.
    syncFailure_ = failure;
    if (!failing_.insert(DatabaseName()).second) return;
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
    latest_.reset();
    reader_.clear();
    // Said once a session: the next one finds out for itself.
    syncFailure_.clear();
}

std::string RsiPunchFile::DatabaseName() {
    return Transfer::ClockDatabase ? Transfer::ClockDatabase->Name().string() : std::string();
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
