#pragma once
// A disk that fails one chosen write, for tests of what a failed commit
// leaves behind. While the object lives it is SQLite's default VFS: every
// call goes on to the VFS that was the default before, except the next write
// to the file it is armed for, which fails once with the code given (later
// writes go through). Only databases opened while it lives go through it;
// one at a time.
//
// Use:
//   FailingDiskVfs disk;
//   disk.FailNextWrite(database.string() + "-wal");   // a commit in WAL mode
//   ... the code under test commits and fails ...
//   EXPECT_TRUE(disk.Failed());
#include <chrono>
#include <filesystem>

#include <sqlite3.h>

namespace qv::test {

class FailingDiskVfs {
  public:
    FailingDiskVfs();
    ~FailingDiskVfs();
    FailingDiskVfs(const FailingDiskVfs&) = delete;
    FailingDiskVfs& operator=(const FailingDiskVfs&) = delete;

    // Arms the next write to the file (as it is named or through a link).
    void FailNextWrite(const std::filesystem::path& file, int code = SQLITE_IOERR_WRITE);
    // The next sync of any file first spends `work` of the caller's processor time.
    void WorkInNextSync(std::chrono::nanoseconds work);
    // True once the armed write failed.
    bool Failed() const;
};

}  // namespace qv::test
