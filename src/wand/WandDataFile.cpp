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
    if (dataFile && lines.size() >= 2) {
        const fs::path punchFile = classlib::Paths::FromStored(lines[0]);
        std::error_code ignored;
        fs::remove(punchFile.string() + ".new", ignored);
        // The punch file is written whole or not at all: grown means parsed.
        const uintmax_t before = std::strtoull(lines[1].c_str(), nullptr, 10);
        if (fs::exists(punchFile) && SizeOf(punchFile) > before) Retire(folder, *dataFile);
    }
    RemoveMarker(folder);
}

void WandDataFile::Parse(const fs::path& folder, const fs::path& dataFile) {
    const std::string text = Transfer::ReadAllText(dataFile);
    std::string records;
    struct Bad {
        std::string line;
        WandRecord::Failure failure;
        int32_t punch;
    };
    std::vector<Bad> bad;
    for (const std::string& line : Lines(text)) {
        WandRecord::Failure failure;
        if (!WandRecord::Read(line, [&](const std::string& tcd) { records += tcd + "\r\n"; }, failure))
            bad.push_back({line, failure, Globals::RecordsInBatch});
    }

    const fs::path punchFile = classlib::Paths::FromStored(Globals::TcdFileName);
    if (Globals::TcdFileName.empty()) throw IOException("No punch file is open for " + dataFile.string());
    const std::string before = Transfer::ReadAllText(punchFile);
    WriteWhole(folder / kParseMarker, punchFile.string() + "\r\n" + std::to_string(before.size()) + "\r\n");
    Fault("marked");
    if (!records.empty()) {
        const fs::path aside = punchFile.string() + ".new";
        try {
            WriteWhole(aside, before + records);
            Rename(aside, punchFile);
        } catch (...) {
            std::error_code ignored;
            fs::remove(aside, ignored);
            throw;
        }
    }
    // Reported once the good lines stand: a parse after a crash before this
    // point reports them then.
    for (const Bad& line : bad) WandRecord::Report(line.line, line.failure, line.punch);
    Fault("written");
    Retire(folder, dataFile);
    Fault("retired");
    RemoveMarker(folder);
}

}  // namespace qv
