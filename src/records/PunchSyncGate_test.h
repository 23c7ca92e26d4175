#pragma once
// A disk for the tests of punches made durable by PunchSync: the first syncs
// pass, the later ones wait until the test lets each one end, with the result
// it chooses (0 or an errno). The gate is open again when it goes.
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "records/PunchSync.h"

namespace qv::test {

class GatedDisk {
  public:
    // The first `passing` syncs end at once, with success.
    explicit GatedDisk(int passing = 0) : passing_(passing) {
        PunchSync::SetSyncForTest([this](int fd) {
            struct stat status {};
            fstat(fd, &status);
            std::unique_lock lock(mutex_);
            synced_.push_back(status.st_ino);
            if (passing_ > 0) {
                --passing_;
                return 0;
            }
            ++holding_;
            released_.wait(lock, [&] { return open_ > 0; });
            --holding_;
            --open_;
            return result_;
        });
    }
    ~GatedDisk() {
        Release(1 << 20);
        PunchSync::SetSyncForTest(nullptr);
    }
    GatedDisk(const GatedDisk&) = delete;
    GatedDisk& operator=(const GatedDisk&) = delete;

    // Lets `syncs` held syncs (now or later) end with `result`.
    void Release(int syncs, int result = 0) {
        {
            const std::lock_guard lock(mutex_);
            open_ += syncs;
            result_ = result;
        }
        released_.notify_all();
    }
    // A sync waits at the gate.
    bool Holding() {
        const std::lock_guard lock(mutex_);
        return holding_ > 0;
    }
    // The files synced, by inode, in order.
    std::vector<ino_t> Synced() {
        const std::lock_guard lock(mutex_);
        return synced_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    int passing_;
    int holding_ = 0;
    int open_ = 0;
    int result_ = 0;
    std::vector<ino_t> synced_;
};

}  // namespace qv::test
