/*
 * Stands in for the process's fsync and fdatasync to record how much of each file has been synced.
 * The exported functions at the end go through NotedSync, which reads the length, makes the real
 * call and, on success, notes the length in the armed object under the file's device and inode.
 * CutBack later shortens a copy of the folder to those lengths.
 */
#include "tests/support/SyncedLengths.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace qv::test {

namespace {

std::atomic<SyncedLengths*> armed{nullptr};

using Sync = int (*)(int);

// The libc call the program would have made.
int RealSync(const char* name, int fd) {
    // RTLD_NEXT finds the definition after this one; calling fsync by name would come back here
    // without end.
    const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, name));
    if (real) return real(fd);
    errno = ENOSYS;
    return -1;
}

int NotedSync(const char* name, int fd) {
    // Read before the sync, which need not cover bytes appended while it runs: a file growing from
    // 4096 to 6000 bytes meanwhile is noted as 4096.
    const off_t length = SyncedLengths::Began(fd);
    const int result = RealSync(name, fd);
    if (result == 0) SyncedLengths::Ended(fd, length);
    return result;
}

}  // namespace

SyncedLengths::SyncedLengths(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ec)) {
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
            lengths_[{status.st_dev, status.st_ino}] = status.st_size;
    }
    // Armed last, so no sync can reach Note while the loop above fills lengths_ without the mutex.
    armed.store(this);
}

SyncedLengths::~SyncedLengths() {
    armed.store(nullptr);
}

bool SyncedLengths::KeyOf(int fd, Key& key, off_t& length) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    key = {status.st_dev, status.st_ino};
    length = status.st_size;
    return true;
}

off_t SyncedLengths::Began(int fd) {
    Key key{};
    off_t length = -1;
    return KeyOf(fd, key, length) ? length : -1;
}

void SyncedLengths::Ended(int fd, off_t length) {
    SyncedLengths* lengths = armed.load();
    Key key{};
    off_t now = 0;
    if (!lengths || length < 0 || !KeyOf(fd, key, now)) return;
    lengths->Note(key, length);
}

void SyncedLengths::Note(const Key& key, off_t length) {
    std::lock_guard lock(mutex_);
    // A later sync of a shorter file (truncated since) keeps the shorter length.
    lengths_[key] = length;
}

int64_t SyncedLengths::OnDisk(const std::filesystem::path& file) const {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return -1;
    std::lock_guard lock(mutex_);
    const auto found = lengths_.find({status.st_dev, status.st_ino});
    return found == lengths_.end() ? -1 : found->second;
}

void SyncedLengths::CutBack(const std::filesystem::path& folder, const std::filesystem::path& image) const {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(image)) {
        if (!entry.is_regular_file()) continue;
        // Copies have inodes of their own, so the length is looked up through the original's path,
        // which must still exist. An unknown file gives -1, raised to 0; resizing only when longer
        // keeps a short copy from being padded.
        const int64_t onDisk = std::max<int64_t>(0, OnDisk(folder / fs::relative(entry.path(), image)));
        if (static_cast<int64_t>(entry.file_size()) > onDisk) fs::resize_file(entry.path(), static_cast<uintmax_t>(onDisk));
    }
}

}  // namespace qv::test

// Every sync of the process, SQLite's included, goes through these.
extern "C" int fdatasync(int fd) {
    return qv::test::NotedSync("fdatasync", fd);
}

extern "C" int fsync(int fd) {
    return qv::test::NotedSync("fsync", fd);
}
