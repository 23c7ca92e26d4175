#include "wand/WandDataFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

void Fault(const char* point) {
    if (WandDataFile::FaultPoint) WandDataFile::FaultPoint(point);
}

std::string Failed(const std::string& what, const fs::path& file, const std::error_code& error) {
    return "Could not " + what + " " + file.string() + ": " + error.message();
}

void WriteWhole(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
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

// A name removed from the folder stays removed after a power cut.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = fd < 0 ? errno : (::fsync(fd) == 0 ? 0 : errno);
    if (fd >= 0) ::close(fd);
    // A file system that cannot sync a folder (EINVAL) keeps its names by other means.
    if (error != 0 && error != EINVAL)
        throw IOException("Could not put the folder " + folder.string() + " on the disk: " + std::strerror(error));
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

void RemoveMarker(const fs::path& folder) {
    if (const auto marker = classlib::Paths::FindExisting(folder, WandDataFile::kParseMarker)) {
        std::error_code error;
        fs::remove(*marker, error);
        if (error) throw IOException(Failed("remove", *marker, error));
        SyncFolder(folder);
    }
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
    if (split.bad.empty() || Transfer::BadPunchHolds(badMark, BadBlock(split) + "\r\n")) {
        Retire(folder, dataFile);
        Fault("retired");
        return;
    }
    std::string rest;
    for (const auto& bad : split.bad) rest += bad.line + "\r\n";
    const fs::path aside = dataFile.string() + ".new";
    WriteWhole(aside, rest);
    Rename(aside, dataFile);
}

}  // namespace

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
    if (!file || (mark.existed && SizeOf(*file) <= mark.size)) return;
    std::error_code error;
    if (!mark.existed) {
        fs::remove(*file, error);
        if (error) throw IOException(Failed("remove", *file, error));
        SyncFolder(folder);
        return;
    }
    fs::resize_file(*file, mark.size, error);
    if (error) throw IOException(Failed("cut back", *file, error));
    classlib::SyncToDisk(*file);
}

void WandDataFile::FinishInterruptedParse(const fs::path& folder) {
    const auto marker = classlib::Paths::FindExisting(folder, kParseMarker);
    if (!marker) return;
    const std::vector<std::string> lines = Lines(Transfer::ReadAllText(*marker));
    const auto dataFile = classlib::Paths::FindExisting(folder, kDataFile);
    std::error_code ignored;
    if (dataFile) fs::remove(dataFile->string() + ".new", ignored);
    if (dataFile && lines.size() >= 2) {
        const fs::path punchFile = classlib::Paths::FromStored(lines[0]);
        fs::remove(punchFile.string() + ".new", ignored);
        // Read again only to see what it holds: the call's counts stay.
        const int32_t records = Globals::RecordsInBatch, clock = Globals::ClockNumber;
        const Split split = SplitLines(Transfer::ReadAllText(*dataFile));
        Globals::RecordsInBatch = records, Globals::ClockNumber = clock;
        // The punch file is written whole or not at all: grown means parsed.
        const uintmax_t before = std::strtoull(lines[1].c_str(), nullptr, 10);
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
            badMark = Transfer::BadPunchLength();
        } catch (const std::exception& error) {
            notKept = error.what();
        }
    }
    WriteWhole(folder / kParseMarker, punchFile.string() + "\r\n" + std::to_string(before.size()) + "\r\n" +
                                          std::to_string(badMark) + "\r\n");
    Fault("marked");
    if (!split.records.empty()) {
        const fs::path aside = punchFile.string() + ".new";
        try {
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
    if (notKept.empty()) return;
    std::string lines;
    for (const auto& bad : split.bad) lines += (lines.empty() ? "" : " ") + WandRecord::Kept(bad.line);
    throw IOException("BADPUNCH.TXT did not take " + std::to_string(split.bad.size()) + " line(s) of " +
                      dataFile.string() + " that do not read, kept there for the next call (" + lines +
                      "): " + notKept);
}

}  // namespace qv
