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

// A folder as it was on the disk: a file can only appear in it when its written time changes
// (or another folder takes its place).
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t writtenNs = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// Files found missing, with what their folder was then. Most installations have no
// settings file, and looking for one ignoring case lists the whole working folder.
std::map<std::string, FolderIdentity>& Missing() {
    static std::map<std::string, FolderIdentity> missing;
    return missing;
}

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

bool Settled(const FolderIdentity& folder) {
    return folder.writtenNs + SettleNs(folder.writtenNs) < NowNs();
}

bool Settled(const Identity& identity) {
    const int64_t nowNs = NowNs();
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
    const std::string folderPath = where.empty() ? "." : where.string();
    const auto folderNow = [&]() -> std::optional<FolderIdentity> {
        struct stat status {};
        if (stat(folderPath.c_str(), &status) != 0) return std::nullopt;
        return FolderIdentity{status.st_dev, status.st_ino, Nanoseconds(status.st_mtim)};
    };
    // Missing before, in a folder unchanged since: one look at the folder.
    if (const auto missing = Missing().find(key); missing != Missing().end()) {
        if (folderNow() == missing->second) return {};
        Missing().erase(missing);
    }
    // The file under its own name, the usual case: one look at it tells whether it changed.
    struct stat status {};
    if (stat(key.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return Read(key, std::nullopt);  // fails at the opening
        if (status.st_size == 0) return {};
        return Read(key, IdentityOf(status));
    }

    const std::optional<FolderIdentity> folderBefore = folderNow();
    const auto path = classlib::Paths::ResolveExisting(where, name);
    // Only a missing or empty file means "no settings"; anything else in its place (a folder,
    // a file without read permission) fails at the opening below.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (folderBefore && Settled(*folderBefore)) Missing()[key] = *folderBefore;
        return {};
    }
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return Read(path, std::nullopt);
    if (status.st_size == 0) return {};
    return Read(path, IdentityOf(status));
}

}  // namespace qv
