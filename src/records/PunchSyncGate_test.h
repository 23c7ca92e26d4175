#pragma once
// A disk for the tests of punches made durable by PunchSync: the first syncs
// pass, the later ones are held until the test ends them, with the result it
// chooses (0 or an errno). The kernel's syncs are back when it goes.
#include <sys/stat.h>

#include <vector>

#include "records/PunchSync.h"

namespace qv::test {

class GatedDisk {
  public:
    // The first `passing` syncs end with success.
    explicit GatedDisk(int passing = 0) : passing_(passing) {
        PunchSync::SetSyncForTest([this](int fd) {
            struct stat status {};
            fstat(fd, &status);
            synced_.push_back(status.st_ino);
            if (passing_ > 0) {
                --passing_;
                return 0;
            }
            if (open_ > 0) {
                --open_;
                return result_;
            }
            ++holding_;
            return PunchSync::kHeld;
        });
    }
    ~GatedDisk() {
        PunchSync::EndHeldForTest(0);
        PunchSync::SetSyncForTest(nullptr);
    }
    GatedDisk(const GatedDisk&) = delete;
    GatedDisk& operator=(const GatedDisk&) = delete;

    // Ends the held syncs with `result`, and the next ones up to `syncs` in all.
    void Release(int syncs, int result = 0) {
        result_ = result;
        const int ending = std::min(syncs, holding_);
        if (holding_ > 0) PunchSync::EndHeldForTest(result);
        holding_ = 0;
        open_ += syncs - ending;
    }
    // A sync is held.
    bool Holding() const { return holding_ > 0; }
    // The files synced, by inode, in order.
    const std::vector<ino_t>& Synced() const { return synced_; }

  private:
    int passing_;
    int holding_ = 0;
    int open_ = 0;
    int result_ = 0;
    std::vector<ino_t> synced_;
};

}  // namespace qv::test
