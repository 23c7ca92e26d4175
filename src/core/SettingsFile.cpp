#include "core/SettingsFile.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"

namespace qv {

using classlib::TextFile;

namespace {

// What tells one content of a file on the disk from another: an edit changes the size or
// the times, and an editor that saves by a new file and a rename changes the inode.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t writtenNs = 0;
    int64_t changedNs = 0;
    bool operator==(const Identity&) const = default;
};

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

Identity IdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
}

// A file's lines as last read, and what it was on the disk then.
struct ReadBefore {
    Identity identity;
    std::vector<std::string> lines;
};

// Settings files are read per punch; one unchanged on disk is not read again.
std::map<std::string, ReadBefore>& Cache() {
    static std::map<std::string, ReadBefore> cache;
    return cache;
}

// A file written this recently may be written again within the file system's
// time resolution, unseen: it is read afresh until it has settled. A time with
// a part of a second comes from a file system that keeps fine times, set from
// the system clock's tick (a few milliseconds); one of whole seconds may be
// all that its file system keeps (two seconds on some).
constexpr auto kSettled = std::chrono::seconds(2);
constexpr auto kSettledFine = std::chrono::milliseconds(100);

int64_t SettleNs(int64_t timeNs) {
    const auto settle = timeNs % 1'000'000'000 != 0 ? std::chrono::nanoseconds(kSettledFine)
                                                      : std::chrono::nanoseconds(kSettled);
    return settle.count();
}

// Files found missing, with the time their folder had then. Most installations have no
// settings file, and looking for one ignoring case lists the whole working folder: a file
// can only appear when its folder changes.
std::map<std::string, std::filesystem::file_time_type>& Missing() {
    static std::map<std::string, std::filesystem::file_time_type> missing;
    return missing;
}

bool Settled(std::filesystem::file_time_type written) {
    // The file clock's epoch lies whole seconds away from the system clock's.
    const int64_t writtenNs = std::chrono::nanoseconds(written.time_since_epoch()).count();
    return written + std::chrono::nanoseconds(SettleNs(writtenNs)) < std::filesystem::file_time_type::clock::now();
}

bool Settled(const Identity& identity) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = Nanoseconds(now);
    return identity.writtenNs + SettleNs(identity.writtenNs) < nowNs &&
           identity.changedNs + SettleNs(identity.changedNs) < nowNs;
}

// Reads the lines of a file that is there, or gives what an unchanged one held last time.
std::vector<std::string> Read(const std::filesystem::path& path, const std::optional<Identity>& identity) {
    const bool settled = identity && Settled(*identity);
    if (settled) {
        const auto found = Cache().find(path.string());
        if (found != Cache().end() && found->second.identity == *identity) return found->second.lines;
    }
    std::vector<std::string> lines;
    const int number = TextFile::FreeFile();
    TextFile::Open(path, classlib::OpenMode::Input, number);
    try {
        while (!TextFile::Eof(number)) lines.push_back(TextFile::LineInput(number));
    } catch (const classlib::Exception&) {
        // Once the file is open, what can be read is used.
    }
    TextFile::Close(number);
    if (settled) Cache()[path.string()] = {*identity, lines};
    return lines;
}

}  // namespace

std::vector<std::string> SettingsFile::ReadLines(const std::string& folder, const std::string& name) {
    const auto where = classlib::Paths::FromStored(folder);
    const std::string key = (where / name).string();
    // The file under its own name, the usual case: one look at it tells whether it changed.
    struct stat status {};
    if (stat(key.c_str(), &status) == 0) {
        Missing().erase(key);
        if (!S_ISREG(status.st_mode)) return Read(key, std::nullopt);  // fails at the opening
        if (status.st_size == 0) return {};
        return Read(key, IdentityOf(status));
    }

    std::error_code ec;
    const auto folderWritten = std::filesystem::last_write_time(where.empty() ? "." : where, ec);
    const bool folderSettled = !ec && Settled(folderWritten);
    if (folderSettled) {
        const auto found = Missing().find(key);
        if (found != Missing().end() && found->second == folderWritten) return {};
    }
    const auto path = classlib::Paths::ResolveExisting(where, name);
    // Only a missing or empty file means "no settings"; anything else in its place (a folder,
    // a file without read permission) fails at the opening below.
    if (!std::filesystem::exists(path, ec)) {
        if (folderSettled) Missing()[key] = folderWritten;
        return {};
    }
    Missing().erase(key);
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return Read(path, std::nullopt);
    if (status.st_size == 0) return {};
    return Read(path, IdentityOf(status));
}

}  // namespace qv
