#include "anviz_handpunch/DSeriesSession.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anviz_handpunch/AnvizSessionLoop.h"
#include "anviz_handpunch/BadPunchCount.h"
#include "anviz_handpunch/ClockFactoryStatic.h"
#include "core/Globals.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/dao/Database.h"
#include "records/ITcdWriter.h"
#include "records/PunchFileImports.h"
#include "records/TransferCallGroup.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"

namespace qv {

using L = AnvizSessionLoop;
using classlib::Paths;

namespace {

constexpr int32_t kUsb = 5;

ClockEntry EntryOf(IPollList& grid) {
    ClockEntry entry;
    entry.Init(grid.CellText(IPollList::kLocationName), grid.CellText(IPollList::kLocationPhone),
               grid.CellValue(IPollList::kDialTime), classlib::CBool(grid.CellValue(IPollList::kSelectToDial)),
               classlib::CLng(grid.CellValue(IPollList::kLocationId)));
    return entry;
}

}  // namespace

void DSeriesSession::CommLoopTCB() {
    L::Run({kUsb, "D-Series clocks are only supported on USB connection.", "{0} Connecting USB Device",
            "D-Series w/USB Connection", OutBoundTCB});
}

void DSeriesSession::OutBoundTCB() {
    IPollList* grid = nullptr;
    L::Quietly("D-Series poll list", [&] { grid = L::Window().PollListGrid(); });
    if (!grid || !L::ChooseEntry(*grid)) return;
    L::Announce(*grid);
    std::unique_ptr<AnvizClock> clock;
    L::Quietly("D-Series create clock", [&] { clock = ClockFactoryStatic::CreateAnviz(EntryOf(*grid)); });
    bool connected = false;
    if (clock) L::Quietly("D-Series connect", [&] { connected = clock->Connect(); });
    bool moveOn = true;
    if (connected) {
        moveOn = Download(*clock);
        L::Quietly("D-Series disconnect", [&] { clock->Disconnect(); });
    }
    if (moveOn) L::Advance(*grid);
}

namespace {

namespace fs = std::filesystem;

void Say(const std::string& event, const std::string& text) {
    L::Quietly("D-Series status line", [&] { L::Window().LogLine("{0} {1}", {classlib::Now(), text}); });
    L::Quietly("D-Series event log", [&] { Globals::WriteEventLog(event, text); });
}

std::string Punches(size_t count) {
    return std::to_string(count) + (count == 1 ? " punch" : " punches");
}

// The file written holds punches still on the clock: the start-up must not import it.
void KeepPunchFileOut() {
    L::Quietly("D-Series keep punch file out", [] {
        if (!Transfer::KeepPunchFileOut(Globals::ClockName, Globals::TcdFileName))
            throw classlib::IOException(Globals::TcdFileName + " could not be kept out of the import.");
    });
}

// The clock lets go of nothing until it is told to, and it cannot be told in
// one step with the filing: from before BADPUNCH.TXT takes any of the pass's
// records until the mark, "DSERIES<id>.UNMARKED" in the clock's punch-file
// folder names the punch file (none when every record was set aside), what
// the clock told of each record and, for each record that does not convert,
// whether BADPUNCH.TXT has taken its line. A stop there leaves it; the next
// call finds the clock offering those records first and only marks them old:
// the file is imported by the start-up or by that call, and a line the marker
// says is kept is not kept again, whatever a clerk did to BADPUNCH.TXT since.
// The marker says so once the line is on the disk; should a stop come between
// the two, how many lines of the record's bytes BADPUNCH.TXT had before
// (BadPunchCount) tells: the same bytes elsewhere in BADPUNCH.TXT (another
// clock's record, or an earlier one of this clock) do not.
struct Aside {
    enum class State { Due, Placed, Kept, AtOffset };
    State state = State::Due;
    // AtOffset (an older marker): where BADPUNCH.TXT ended before it.
    int64_t at = -1;
    std::string line;
    // Placed: the file and the lines of these bytes before it.
    BadPunchCount::Place place{};
};

struct Unmarked {
    std::string file;
    std::vector<std::string> keys;
    std::vector<Aside> aside;
};

// No key has it: each begins with the badge and a comma.
const std::string kAsideHeading = "Set aside in BADPUNCH.TXT";
const std::string kKept = "kept";

fs::path UnmarkedPath(const AnvizClock& clock) {
    return Paths::Combine(Paths::FromStored(Globals::GetWorkingDirectory()), Globals::ClockName) /
           ("DSERIES" + std::to_string(clock.DeviceId()) + ".UNMARKED");
}

std::string PlaceText(const Aside& aside) {
    switch (aside.state) {
        case Aside::State::Kept:
            return kKept;
        case Aside::State::Placed:
            return BadPunchCount::Text(aside.place);
        case Aside::State::AtOffset:
            return std::to_string(aside.at);
        case Aside::State::Due:
            break;
    }
    return "-1";
}

Aside AsideOf(const std::string& place, std::string line) {
    if (place == kKept) return {Aside::State::Kept, -1, std::move(line)};
    if (const auto placed = BadPunchCount::FromText(place)) return {Aside::State::Placed, -1, std::move(line), *placed};
    const int64_t at = std::strtoll(place.c_str(), nullptr, 10);
    return {at < 0 ? Aside::State::Due : Aside::State::AtOffset, at, std::move(line)};
}

// Whole or not at all, so a stop while writing leaves none. The folder is
// made when no punch file made it (every record of the pass was set aside).
void WriteUnmarked(const fs::path& path, const Unmarked& unmarked) {
    fs::create_directories(path.parent_path());
    std::string text = unmarked.file + '\n';
    for (const std::string& key : unmarked.keys) text += key + '\n';
    if (!unmarked.aside.empty()) text += kAsideHeading + '\n';
    for (const Aside& aside : unmarked.aside) text += PlaceText(aside) + ' ' + aside.line + '\n';
    classlib::ReplaceWhole(path, text);
}

// A marker of an older program has no records set aside: it wrote the marker once BADPUNCH.TXT held them.
std::optional<Unmarked> ReadUnmarked(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    Unmarked unmarked;
    if (!std::getline(in, unmarked.file)) throw classlib::IOException("Could not read " + path.string());
    std::string line;
    while (std::getline(in, line) && line != kAsideHeading) unmarked.keys.push_back(line);
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) throw classlib::IOException(path.string() + ": no place in BADPUNCH.TXT: " + line);
        unmarked.aside.push_back(AsideOf(line.substr(0, space), line.substr(space + 1)));
    }
    return unmarked;
}

void DropUnmarked(const fs::path& path) {
    std::error_code ec;
    if (fs::remove(path, ec) || !ec) return;
    Say("D-Series marker not removed", path.string() + ": " + ec.message());
}

// Names the records in the marker, then keeps in BADPUNCH.TXT, in one write
// on the disk, each record set aside that it has not taken, and says in the
// marker that they are kept; each has its event row. The marker is
// rewritten only for what changed, unless `named` is false (it is not
// written yet). False, said why, when the records must stay on the clock.
bool NameAndKeep(const fs::path& path, Unmarked& unmarked, const AnvizClock& clock, bool named,
                 const std::string& stay) {
    std::vector<size_t> due;
    bool settled = false;
    const bool placed = L::Quietly("D-Series place in BADPUNCH.TXT", [&] {
        for (size_t i = 0; i < unmarked.aside.size(); ++i) {
            Aside& aside = unmarked.aside[i];
            bool kept = aside.state == Aside::State::Kept;
            if (aside.state == Aside::State::Placed) kept = BadPunchCount::Since(aside.place, aside.line) > aside.place.before;
            if (aside.state == Aside::State::AtOffset) kept = Transfer::BadPunchHolds(aside.at, aside.line + "\r\n");
            if (kept && aside.state != Aside::State::Kept) {
                aside.state = Aside::State::Kept;
                settled = true;
            }
            if (!kept) due.push_back(i);
        }
        // Each line due counts those of its bytes before it, the earlier ones of this write too.
        std::vector<std::string> lines;
        for (size_t i : due) lines.push_back(unmarked.aside[i].line);
        const std::vector<BadPunchCount::Place> places = BadPunchCount::Now(lines);
        for (size_t n = 0; n < due.size(); ++n) {
            Aside& aside = unmarked.aside[due[n]];
            aside.state = Aside::State::Placed;
            aside.place = places[n];
            for (size_t m = 0; m < n; ++m) aside.place.before += lines[m] == aside.line ? 1 : 0;
        }
    });
    const std::string notKept = stay + ": BADPUNCH.TXT could not take the records that do not convert.";
    if (!placed) {
        Say("Bad punches not kept", notKept);
        return false;
    }
    const auto write = [&] { return L::Quietly("D-Series write " + path.string(), [&] { WriteUnmarked(path, unmarked); }); };
    if ((!named || !due.empty() || settled) && !write()) {
        Say("Punches not marked", stay + ": " + path.string() + " could not be written.");
        return false;
    }
    std::string lines;
    for (size_t i : due) lines += (lines.empty() ? "" : "\r\n") + unmarked.aside[i].line;
    // A failure names the lines in the debug log, whole.
    if (!lines.empty() &&
        !L::Quietly("D-Series keep in BADPUNCH.TXT: " + lines, [&] { Transfer::AppendBadPunchLine(lines); })) {
        Say("Bad punches not kept", notKept);
        return false;
    }
    // Kept, for every later call, whatever becomes of BADPUNCH.TXT; should this fail, the counts tell.
    if (!due.empty()) {
        for (size_t i : due) unmarked.aside[i].state = Aside::State::Kept;
        write();
    }
    const auto& records = clock.BadRecords();
    for (size_t i = 0; i < unmarked.aside.size(); ++i) {
        const std::string cause = i < records.size() ? records[i].cause : unmarked.aside[i].line;
        const bool now = std::find(due.begin(), due.end(), i) != due.end();
        L::Quietly("D-Series event log", [&] {
            Globals::WriteEventLog(now ? "Punch not appended (transferred to file BADPUNCH.TXT)"
                                       : "Punch kept in BADPUNCH.TXT by an earlier call",
                                   cause);
        });
    }
    return true;
}

// Known to the clock's database, or marked beside it for the next start.
bool Registered(const std::string& file) {
    if (fs::exists(Paths::FromStored(file).string() + ".PENDING")) return true;
    bool known = false;
    L::Quietly("D-Series punch file registration", [&] {
        auto database = Transfer::OpenClockDatabase(Globals::ClockName);
        for (const auto& entry : PunchFileImports(database).Unfinished()) known = known || entry.file == file;
        database->Close();
    });
    return known;
}

// The file of an earlier pass is to be imported: registered unless the
// database knows it, whose count and state then stay (it may be done).
void RegisterAgain(const std::string& file) {
    auto database = Transfer::OpenClockDatabase(Globals::ClockName);
    PunchFileImports imports(database);
    const bool prepared = imports.Prepare();
    if (prepared) imports.Register(file, Globals::UploadType);
    database->Close();
    if (!prepared) throw classlib::IOException(file + " could not be registered for import.");
}

enum class Earlier { None, Marked, Left };

// The records the last pass filed and did not mark, offered first again:
// the file is imported once, the records set aside kept once, all marked
// old. Left: they stay on the clock (said why) and the pass ends. A file
// gone is filed again; its records set aside that BADPUNCH.TXT holds go to
// `kept`, for the new marker to name.
Earlier MarkEarlierPass(AnvizClock& clock, std::vector<Aside>& kept) {
    const fs::path path = UnmarkedPath(clock);
    std::optional<Unmarked> unmarked;
    if (!L::Quietly("D-Series read " + path.string(), [&] { unmarked = ReadUnmarked(path); })) {
        Say("Punches not checked", path.string() + " could not be read; the clock's punches are filed again.");
        DropUnmarked(path);
        return Earlier::None;
    }
    if (!unmarked) return Earlier::None;
    const auto& keys = clock.FetchedKeys();
    const size_t count = unmarked->keys.size();
    const size_t common = std::min(count, keys.size());
    // Other records first: they were marked before the stop, or the clock was cleared.
    if (count == 0 || !std::equal(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(common),
                                  unmarked->keys.begin())) {
        DropUnmarked(path);
        return Earlier::None;
    }
    // A download that gave none or only some of them tells nothing: the marker waits.
    if (keys.empty()) return Earlier::None;
    const std::string of = unmarked->file.empty() ? "the last call" : unmarked->file;
    if (keys.size() < count) {
        Say("Punches not marked", "The clock offered " + std::to_string(keys.size()) + " of the " + Punches(count) +
                                      " of " + of + "; they stay on the clock.");
        return Earlier::Left;
    }
    if (!unmarked->file.empty() && !Paths::FileExists(Paths::FromStored(unmarked->file))) {
        Say("Punch file missing", unmarked->file + " is gone: the " + Punches(count) +
                                      " it held, still new on the clock, are filed again.");
        // The marker stays until the new one names them.
        kept = unmarked->aside;
        return Earlier::None;
    }
    if (!NameAndKeep(path, *unmarked, clock, true, Punches(count) + " of " + of + " stay on the clock"))
        return Earlier::Left;
    if (!unmarked->file.empty() &&
        !L::Quietly("D-Series register " + unmarked->file, [&] { RegisterAgain(unmarked->file); })) {
        Say("Punches not marked", Punches(count) + " of " + unmarked->file +
                                      " stay on the clock: the file could not be registered for import.");
        return Earlier::Left;
    }
    int32_t marked = 0;
    L::Quietly("D-Series mark punches old", [&] { marked = clock.MarkPunchesOld(static_cast<int32_t>(count)); });
    if (marked != 1) {
        Say("Punches not marked", Punches(count) + " of " + of + " stay on the clock: the clock did not mark them old.");
        return Earlier::Left;
    }
    DropUnmarked(path);
    Say("Punches filed before", Punches(count) + " the clock offered again are those of " + of +
                                    ": marked old, not filed twice.");
    IMainView* view = L::Window().View();
    if (view && !unmarked->file.empty())
        L::Quietly("D-Series finish import", [&] { Transfer::FinishInterruptedImports(*view); });
    return Earlier::Marked;
}

std::vector<TcdRecord> Fetch(AnvizClock& clock, bool& failed) {
    std::vector<TcdRecord> punches;
    failed = false;
    try {
        punches = clock.GetAllNewPunches(L::Window().View());
    } catch (const std::exception& error) {
        Say("D-Series download failed", std::string("The punches stay on the clock: ") + error.what());
        failed = true;
    }
    return punches;
}

}  // namespace

bool DSeriesSession::Download(AnvizClock& clock) {
    IMainWindow& window = L::Window();
    bool failed = false;
    std::vector<TcdRecord> punches = Fetch(clock, failed);
    if (failed) return true;
    std::vector<Aside> kept;
    switch (MarkEarlierPass(clock, kept)) {
        case Earlier::Left:
            return true;
        case Earlier::Marked:
            // What came after them.
            punches = Fetch(clock, failed);
            if (failed) return true;
            break;
        case Earlier::None:
            break;
    }
    // Bad records were set aside; they are marked with the good ones.
    const int32_t fetched = clock.FetchedCount();
    if (fetched == 0) return true;
    const std::string stay = Punches(static_cast<size_t>(fetched)) + " stay on the clock";
    Unmarked unmarked{"", clock.FetchedKeys(), {}};
    // Those a gone file's marker placed come first; they are kept once.
    const auto& bad = clock.BadRecords();
    kept.resize(std::min(kept.size(), bad.size()));
    unmarked.aside = kept;
    for (size_t i = kept.size(); i < bad.size(); ++i) unmarked.aside.push_back({Aside::State::Due, -1, bad[i].line});
    if (!punches.empty()) {
        Globals::RecordsInBatch = static_cast<int32_t>(punches.size());
        // A file or writer left from an earlier pass must not pass for this one.
        Globals::FileOpened = false;
        Globals::TcdFileNumber = 0;
        Globals::TcdWriter.reset();
        L::Quietly("D-Series open punch file", [&] { window.OpenFile(); });
        if (!Globals::FileOpened || !Globals::TcdWriter) {
            // The entry is not moved on: its punches are fetched at its next call.
            Say("Punch file not opened", stay + ": the punch file could not be opened.");
            return false;
        }
        // Out of the start-up's import until whole: a stop while writing leaves the punches to the clock alone.
        L::Quietly("D-Series defer punch file", [] { Transfer::DeferPunchFile(Globals::ClockName, Globals::TcdFileName); });
        try {
            for (const TcdRecord& record : punches) Globals::TcdWriter->WriteRecord(record);
            classlib::TextFile::Close(Globals::TcdFileNumber);
            classlib::SyncToDisk(Globals::TcdFileName);
        } catch (const std::exception& error) {
            Say("Punch file not written",
                std::string(error.what()) + "; " + stay + ", " + Globals::TcdFileName + " is not imported.");
            L::Quietly("D-Series close punch file", [] { classlib::TextFile::Close(Globals::TcdFileNumber); });
            KeepPunchFileOut();
            return true;
        }
        unmarked.file = Globals::TcdFileName;
    }
    // The file is whole: it is named for the next call with the records set aside, which are kept, the file
    // registered, and only then are the punches marked old, before the import, which the start-up finishes
    // should it be cut short.
    const fs::path path = UnmarkedPath(clock);
    if (!NameAndKeep(path, unmarked, clock, false, stay)) {
        if (!unmarked.file.empty()) KeepPunchFileOut();
        return true;
    }
    if (!unmarked.file.empty()) {
        Transfer::RegisterPunchFile(Globals::ClockName, unmarked.file, Globals::UploadType);
        if (!Registered(unmarked.file)) {
            // The next call registers the file and marks its punches.
            Say("Punch file not registered", stay + " until the next call: " + unmarked.file +
                                                 " could not be registered for import.");
            return true;
        }
    }
    int32_t marked = 0;
    L::Quietly("D-Series mark punches old", [&] { marked = clock.MarkPunchesOld(fetched); });
    if (marked == 1) DropUnmarked(path);
    else Say("Punches not marked", Punches(static_cast<size_t>(fetched)) + " of " +
                                       (unmarked.file.empty() ? std::string("BADPUNCH.TXT") : unmarked.file) +
                                       " stay on the clock; the next call marks them without filing them again.");
    if (unmarked.file.empty()) return true;
    SessionState::mDataReceived = true;
    L::Quietly("D-Series send batch to database", [&] { window.SendBatchToDatabase(); });
    return true;
}

}  // namespace qv
