#include "core/SettingsFile.h"

#include <chrono>
#include <filesystem>
#include <map>

#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"

namespace qv {

using classlib::TextFile;

namespace {

// A file's lines as last read, and the time and size it had then.
struct ReadBefore {
    std::filesystem::file_time_type written;
    uintmax_t size = 0;
    std::vector<std::string> lines;
};

// Settings files are read per punch; one unchanged on disk is not read again.
std::map<std::string, ReadBefore>& Cache() {
    static std::map<std::string, ReadBefore> cache;
    return cache;
}

// A file written this recently may be written again within the file system's
// time resolution, unseen: it is read afresh until it has settled.
constexpr auto kSettled = std::chrono::seconds(2);

// Files found missing, with the time their folder had then. Most installations have no
// settings file, and looking for one ignoring case lists the whole working folder: a file
// can only appear when its folder changes.
std::map<std::string, std::filesystem::file_time_type>& Missing() {
    static std::map<std::string, std::filesystem::file_time_type> missing;
    return missing;
}

bool Settled(std::filesystem::file_time_type written) {
    return written + kSettled < std::filesystem::file_time_type::clock::now();
}

}  // namespace

std::vector<std::string> SettingsFile::ReadLines(const std::string& folder, const std::string& name) {
    std::vector<std::string> lines;
    const auto where = classlib::Paths::FromStored(folder);
    std::error_code ec;
    const auto folderWritten = std::filesystem::last_write_time(where.empty() ? "." : where, ec);
    const bool folderSettled = !ec && Settled(folderWritten);
    const std::string key = (where / name).string();
    if (folderSettled) {
        const auto found = Missing().find(key);
        if (found != Missing().end() && found->second == folderWritten) return lines;
    }
    const auto path = classlib::Paths::ResolveExisting(where, name);
    // Only a missing or empty file means "no settings"; anything else in its place (a folder,
    // a file without read permission) fails at the opening below.
    if (!std::filesystem::exists(path, ec)) {
        if (folderSettled) Missing()[key] = folderWritten;
        return lines;
    }
    Missing().erase(key);
    const bool isFile = classlib::Paths::FileExists(path);
    const uintmax_t size = isFile ? std::filesystem::file_size(path, ec) : 0;
    if (isFile && size == 0 && !ec) return lines;

    const auto written = std::filesystem::last_write_time(path, ec);
    const bool settled = isFile && !ec && Settled(written);
    if (settled) {
        const auto found = Cache().find(path.string());
        if (found != Cache().end() && found->second.written == written && found->second.size == size)
            return found->second.lines;
    }

    const int number = TextFile::FreeFile();
    TextFile::Open(path, classlib::OpenMode::Input, number);
    try {
        while (!TextFile::Eof(number)) lines.push_back(TextFile::LineInput(number));
    } catch (const classlib::Exception&) {
        // Once the file is open, what can be read is used.
    }
    TextFile::Close(number);
    if (settled) Cache()[path.string()] = {written, size, lines};
    return lines;
}

}  // namespace qv
