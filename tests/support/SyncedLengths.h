#pragma once
// What a power cut leaves of the files under a folder: each file as long as it
// was when a sync of it last ended, and a file never synced empty. While an
// object lives, every fsync and fdatasync of the process (SQLite's own, the
// program's durable files) notes the length its file had when the sync began,
// once the sync ends well; a sync the test makes in place of the kernel's
// (PunchSync's hook) notes it through Began and Ended. The files under the
// folder when it is made count as on the disk as they stand.
//
// Use:
//   SyncedLengths disk(folder);
//   ... the program runs; at the moment of the cut:
//   image.Take();                                  // CrashImage of `folder`
//   disk.CutBack(folder, image.InImageOf(folder));  // the image as the disk kept it
//   ... image.PutBack(), restart ...
// Length is all it keeps: a page rewritten in place after its sync is kept
// as rewritten. One object at a time.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

namespace qv::test {

class SyncedLengths {
  public:
    explicit SyncedLengths(std::filesystem::path folder);
    ~SyncedLengths();
    SyncedLengths(const SyncedLengths&) = delete;
    SyncedLengths& operator=(const SyncedLengths&) = delete;

    // A sync of the open file `fd` begins: returns the length it covers.
    static off_t Began(int fd);
    // That sync ended well: the file is on the disk up to `length`.
    static void Ended(int fd, off_t length);

    // Cuts each file of `image` (a copy of `folder`, taken while the files were
    // as the program left them) back to the length on the disk of the file it
    // copies; a file that no sync reached is left empty.
    void CutBack(const std::filesystem::path& folder, const std::filesystem::path& image) const;

    // The length on the disk of `file` (of the folder), or -1 when no sync reached it.
    int64_t OnDisk(const std::filesystem::path& file) const;

  private:
    struct Key {
        dev_t device;
        ino_t inode;
        auto operator<=>(const Key&) const = default;
    };
    static bool KeyOf(int fd, Key& key, off_t& length);
    void Note(const Key& key, off_t length);

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<Key, off_t> lengths_;
};

}  // namespace qv::test
