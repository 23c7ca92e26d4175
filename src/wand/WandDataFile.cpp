/*
 * Carries wand data from the data file to the punch file, with marker files that let a later run
 * pick up after a crash. For a fetch, MarkFetch notes the data file's length and FetchSettled
 * clears the note; if it is still there, SetAsideCutShortFetch moves the added bytes to a held
 * file per station, which SettleHeld later drops or joins. Parse writes its own marker, replaces
 * the punch file, passes on unreadable lines and settles the data file; FinishInterruptedParse
 * uses that marker to tell how far it came. Markers are removed after the work they cover.
 */
#include "wand/WandDataFile.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "records/TransferFiles.h"
#include "wand/WandRecord.h"

namespace qv {

namespace fs = std::filesystem;
using classlib::IOException;

namespace {

// Does nothing unless a hook is set. An exception from the hook passes through the caller and
// leaves the files as they stood at the named point.
void Fault(const char* point) {
    if (WandDataFile::FaultPoint) WandDataFile::FaultPoint(point);
}

std::string Failed(const std::string& what, const fs::path& file, const std::error_code& error) {
    return "Could not " + what + " " + file.string() + ": " + error.message();
}

void WriteWhole(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes the buffer, so a full disk may show only here; the stream is therefore
    // tested afterwards.
    out.close();
    if (!out) throw IOException("Could not write " + file.string());
    classlib::SyncToDisk(file);
}

void Rename(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) throw IOException(Failed("rename", from, error) + " to " + to.filename().string());
    classlib::SyncToDisk(to);
}

uintmax_t SizeOf(const fs::path& file) {
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

// The data file as DOWNLOAD.BAK: the one kept generation goes.
void Retire(const fs::path& folder, const fs::path& dataFile) {
    if (const auto backup = classlib::Paths::FindExisting(folder, WandDataFile::kBackupFile)) {
        std::error_code error;
        fs::remove(*backup, error);
        if (error) throw IOException(Failed("remove", *backup, error));
    }
    Rename(dataFile, folder / WandDataFile::kBackupFile);
}

// A file that is already gone is no error. The folder is synced so that the removal itself reaches
// the disk.
void RemoveSynced(const fs::path& folder, const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    if (error) throw IOException(Failed("remove", file, error));
    classlib::SyncFolder(folder);
}

void RemoveMarker(const fs::path& folder) {
    if (const auto marker = classlib::Paths::FindExisting(folder, WandDataFile::kParseMarker))
        RemoveSynced(folder, *marker);
}

// A held file: its first line is -1 while the data waits for its wand, else
// the data file's size when the data began to join it.
constexpr const char* kHeldPrefix = "DOWNLOAD-";
constexpr const char* kHeldExtension = ".HLD";

struct HeldData {
    int64_t joinAt = -1;
    std::string data;
};

HeldData ReadHeld(const fs::path& file) {
    const std::string text = Transfer::ReadAllText(file);
    // Only the first CR LF divides, and the data may hold more: "120\r\nAB\r\n" gives joinAt 120
    // and the data "AB\r\n".
    const size_t end = text.find("\r\n");
    if (end == std::string::npos) throw IOException(file.string() + " does not begin with its state line");
    return {std::strtoll(text.substr(0, end).c_str(), nullptr, 10), text.substr(end + 2)};
}

// The held data joins the data file after its first `at` bytes (again,
// after a crash), then the held file goes.
void Join(const fs::path& folder, const fs::path& held, int64_t at, const std::string& data) {
    const fs::path dataFile =
        classlib::Paths::FindExisting(folder, WandDataFile::kDataFile).value_or(folder / WandDataFile::kDataFile);
    std::error_code error;
    // Cutting back first makes a repeat end the same way: with `at` 120 and 50 bytes to join, a
    // file left at 150 is cut to 120 and ends at 170. Whatever lies past `at` is dropped, so a
    // begun join must be finished before other data is appended.
    if (fs::exists(dataFile) && SizeOf(dataFile) > static_cast<uintmax_t>(at)) {
        fs::resize_file(dataFile, static_cast<uintmax_t>(at), error);
        if (error) throw IOException(Failed("cut back", dataFile, error));
    }
    std::ofstream out(dataFile, std::ios::binary | std::ios::app);
    out << data;
    out.close();
    if (!out) throw IOException("Could not write " + dataFile.string());
    classlib::SyncToDisk(dataFile);
    RemoveSynced(folder, held);
}

// What the data file's lines give: the punch file's records and the lines that do not read.
struct Split {
    struct Bad {
        std::string line;
        WandRecord::Failure failure;
        int32_t punch;
    };
    std::string records;
    std::vector<Bad> bad;
};

// Reading moves the batch count and clock number in Globals, so a caller that only wants to look
// has to save and restore them.
Split SplitLines(const std::string& text) {
    Split split;
    for (const std::string& line : WandDataFile::Lines(text)) {
        WandRecord::Failure failure;
        // A line that does not read is told by the number its punch would have taken.
        if (!WandRecord::Read(
                line, [&](const std::string& tcd) { split.records += tcd + "\r\n"; }, failure))
            split.bad.push_back({line, failure, Globals::RecordsInBatch + 1});
    }
    return split;
}

// The lines that do not read as one append to BADPUNCH.TXT: kept all or none.
std::string BadBlock(const Split& split) {
    std::string block;
    for (const auto& bad : split.bad) block += (block.empty() ? "" : "\r\n") + WandRecord::Kept(bad.line);
    return block;
}

// The punch file holds the good lines: the data file is retired once
// BADPUNCH.TXT holds the others, else it keeps those alone for the next call
// (the wand let go of them).
void Settle(const fs::path& folder, const fs::path& dataFile, const Split& split, int64_t badMark) {
    // Goes by what BADPUNCH.TXT holds, not by whether an append was seen to work, so the same test
    // serves a run after a crash.
    if (split.bad.empty() || Transfer::BadPunchHolds(badMark, BadBlock(split) + "\r\n")) {
        Retire(folder, dataFile);
        Fault("retired");
        return;
    }
    // The lines go back as they were read, not in their Kept form, so the next parse reads them
    // again. The good ones are dropped because the punch file has them.
    std::string rest;
    for (const auto& bad : split.bad) rest += bad.line + "\r\n";
    classlib::ReplaceWhole(dataFile, rest);
}

}  // namespace

// CR, LF and CR LF each end a line, blank lines are kept and an unfinished last line counts:
// "a\r\n\rb" gives a, an empty line and b.
std::vector<std::string> WandDataFile::Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

WandDataFile::Mark WandDataFile::MarkNow(const fs::path& folder) {
    const auto file = classlib::Paths::FindExisting(folder, kDataFile);
    return file ? Mark{true, SizeOf(*file)} : Mark{};
}

void WandDataFile::TakeBack(const fs::path& folder, const Mark& mark) {
    const auto file = classlib::Paths::FindExisting(folder, kDataFile);
    // A file no longer than its mark has nothing to take back; the test also keeps resize_file
    // from padding a shorter one with zeros.
    if (!file || (mark.existed && SizeOf(*file) <= mark.size)) return;
    std::error_code error;
    if (!mark.existed) {
        fs::remove(*file, error);
        if (error) throw IOException(Failed("remove", *file, error));
        classlib::SyncFolder(folder);
        return;
    }
    fs::resize_file(*file, mark.size, error);
    if (error) throw IOException(Failed("cut back", *file, error));
    classlib::SyncToDisk(*file);
}

WandDataFile::Mark WandDataFile::MarkFetch(const fs::path& folder, const std::string& station) {
    const Mark mark = MarkNow(folder);
    classlib::ReplaceWhole(folder / kFetchMarker,
               station + "\r\n" + (mark.existed ? "1" : "0") + "\r\n" + std::to_string(mark.size) + "\r\n");
    return mark;
}

// From here on the fetched bytes count as part of the data file and are no longer set aside.
void WandDataFile::FetchSettled(const fs::path& folder) {
    if (const auto marker = classlib::Paths::FindExisting(folder, kFetchMarker)) RemoveSynced(folder, *marker);
}

fs::path WandDataFile::HeldFile(const fs::path& folder, const std::string& station) {
    return folder / (kHeldPrefix + station + kHeldExtension);
}

std::string WandDataFile::SetAsideCutShortFetch(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kHeldPrefix) || !name.ends_with(kHeldExtension)) continue;
        // A join that had begun is completed; held data marked -1 goes on waiting for its wand.
        if (const HeldData held = ReadHeld(entry.path()); held.joinAt >= 0)
            Join(folder, entry.path(), held.joinAt, held.data);
    }
    // A folder that cannot be opened gives an end iterator at once, so the error is looked at
    // after the empty loop.
    if (error) throw IOException(Failed("list", folder, error));

    const auto marker = classlib::Paths::FindExisting(folder, kFetchMarker);
    if (!marker) return "";
    const std::vector<std::string> lines = Lines(Transfer::ReadAllText(*marker));
    if (lines.size() < 3) throw IOException(marker->string() + " does not name a station and a mark");
    const Mark mark{lines[1] == "1", std::strtoull(lines[2].c_str(), nullptr, 10)};
    const auto dataFile = classlib::Paths::FindExisting(folder, kDataFile);
    const std::string text = dataFile ? Transfer::ReadAllText(*dataFile) : std::string();
    const std::string added = text.substr(mark.existed ? std::min<uintmax_t>(mark.size, text.size()) : 0);
    if (!added.empty()) {
        const fs::path held = HeldFile(folder, lines[0]);
        std::string data = added;
        // Held before from a fetch cut short too: from the same data one
        // begins the other; otherwise both wait.
        if (fs::exists(held)) {
            // Held AB with added ABC keeps ABC, held ABC with added AB keeps ABC, and held AB with
            // added CD keeps ABCD.
            const std::string before = ReadHeld(held).data;
            if (before.starts_with(added))
                data = before;
            else if (!added.starts_with(before))
                data = before + added;
        }
        // Written before the data file is cut back, so a crash between the two leaves the bytes in
        // both places.
        classlib::ReplaceWhole(held, "-1\r\n" + data);
    }
    TakeBack(folder, mark);
    RemoveSynced(folder, *marker);
    return added.empty() ? std::string() : lines[0];
}

WandDataFile::Held WandDataFile::SettleHeld(const fs::path& folder, const std::string& station,
                                            const std::string& fetched) {
    const fs::path file = HeldFile(folder, station);
    if (!fs::exists(file)) return Held::None;
    const HeldData held = ReadHeld(file);
    // The wand still gives the held bytes, so joining them would double them. Every text starts
    // with the empty string, so empty held data is ruled out first and goes on to the join.
    if (!held.data.empty() && fetched.starts_with(held.data)) {
        RemoveSynced(folder, file);
        return Held::StillOnWand;
    }
    const auto dataFile = classlib::Paths::FindExisting(folder, kDataFile);
    const int64_t at = dataFile ? static_cast<int64_t>(SizeOf(*dataFile)) : 0;
    // The length goes into the state line before a byte is appended. With 120 bytes in the data
    // file the line turns from -1 into 120, and SetAsideCutShortFetch can repeat the join from
    // there.
    classlib::ReplaceWhole(file, std::to_string(at) + "\r\n" + held.data);
    Fault("joining");
    Join(folder, file, at, held.data);
    return Held::Joined;
}

void WandDataFile::FinishInterruptedParse(const fs::path& folder) {
    const auto marker = classlib::Paths::FindExisting(folder, kParseMarker);
    if (!marker) return;
    const std::vector<std::string> lines = Lines(Transfer::ReadAllText(*marker));
    const auto dataFile = classlib::Paths::FindExisting(folder, kDataFile);
    std::error_code ignored;
    if (dataFile) fs::remove(dataFile->string() + ".new", ignored);
    // When Parse got as far as retiring the data file, only the marker is left to remove.
    if (dataFile && lines.size() >= 2) {
        const fs::path punchFile = classlib::Paths::FromStored(lines[0]);
        fs::remove(punchFile.string() + ".new", ignored);
        // Read again only to see what it holds: the call's counts stay.
        const int32_t records = Globals::RecordsInBatch, clock = Globals::ClockNumber;
        const Split split = SplitLines(Transfer::ReadAllText(*dataFile));
        Globals::RecordsInBatch = records, Globals::ClockNumber = clock;
        // The punch file is written whole or not at all: grown means parsed.
        const uintmax_t before = std::strtoull(lines[1].c_str(), nullptr, 10);
        // With 500 in the marker, a punch file of 560 bytes was replaced and one of 500 was not.
        // Without good records there was nothing to write, so the step counts as done. If it was
        // not done, the data file stays whole for the next Parse.
        const bool written = split.records.empty() || (fs::exists(punchFile) && SizeOf(punchFile) > before);
        // No length of BADPUNCH.TXT (-1, or a marker of an older program): it took none of them.
        const int64_t badMark = lines.size() >= 3 ? std::strtoll(lines[2].c_str(), nullptr, 10) : -1;
        if (written) Settle(folder, *dataFile, split, badMark);
    }
    RemoveMarker(folder);
}

void WandDataFile::Parse(const fs::path& folder, const fs::path& dataFile) {
    const Split split = SplitLines(Transfer::ReadAllText(dataFile));

    const fs::path punchFile = classlib::Paths::FromStored(Globals::TcdFileName);
    if (Globals::TcdFileName.empty()) throw IOException("No punch file is open for " + dataFile.string());
    const std::string before = Transfer::ReadAllText(punchFile);
    // Where BADPUNCH.TXT ends before the lines that do not read; -1 when it cannot take them.
    int64_t badMark = -1;
    std::string notKept;
    if (!split.bad.empty()) {
        try {
            // A failure here does not hold up the good records; its text is kept and thrown at the
            // end.
            badMark = Transfer::BadPunchLength();
        } catch (const std::exception& error) {
            notKept = error.what();
        }
    }
    // Both lengths are taken before either file changes, which gives FinishInterruptedParse
    // something to compare with.
    WriteWhole(folder / kParseMarker, punchFile.string() + "\r\n" + std::to_string(before.size()) + "\r\n" +
                                          std::to_string(badMark) + "\r\n");
    Fault("marked");
    if (!split.records.empty()) {
        const fs::path aside = punchFile.string() + ".new";
        try {
            // Renaming a complete copy over the punch file leaves the old text or the new one, not
            // a part, as the size test in FinishInterruptedParse assumes.
            WriteWhole(aside, before + split.records);
            Rename(aside, punchFile);
        } catch (...) {
            std::error_code ignored;
            fs::remove(aside, ignored);
            throw;
        }
    }
    Fault("written");
    // Reported and kept once the good lines stand: a parse after a crash
    // before this point does it then.
    for (const auto& bad : split.bad) WandRecord::Report(bad.line, bad.failure, bad.punch);
    // The mark is -1 without bad lines as well as when the length could not be had; either way
    // nothing is appended.
    if (badMark >= 0) {
        try {
            Transfer::AppendBadPunchLine(BadBlock(split));
        } catch (const std::exception& error) {
            notKept = error.what();
        }
    }
    Fault("kept");
    Settle(folder, dataFile, split, badMark);
    RemoveMarker(folder);
    // By now the good records are in the punch file and the marker is gone, so the exception below
    // tells of the unreadable lines alone.
    if (notKept.empty()) return;
    std::string lines;
    for (const auto& bad : split.bad) lines += (lines.empty() ? "" : " ") + WandRecord::Kept(bad.line);
    throw IOException("BADPUNCH.TXT did not take " + std::to_string(split.bad.size()) + " line(s) of " +
                      dataFile.string() + " that do not read, kept there for the next call (" + lines +
                      "): " + notKept);
}

}  // namespace qv
