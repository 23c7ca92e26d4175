#pragma once
// A clock database locked by another program (a second connection holding
// the write lock until a virtual-time moment), and a watch on the window
// thread: the longest real time between two of its timer turns while a
// writer waits for the lock.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/dao/Database.h"
#include "platform/events/Timer.h"

namespace qv::test {

class HeldWriteLock {
  public:
    HeldWriteLock(const std::filesystem::path& database, int releaseAfterMs)
        : other_(dao::Database::Open(database.string())), release_(releaseAfterMs) {
        other_->BeginTrans();
        other_->Execute("UPDATE CompanyInfoT SET CustomDays = 1");
        release_.SetAutoReset(false);
        release_.Elapsed.Connect([this] { other_->CommitTrans(); });
        release_.Start();
    }

  private:
    std::shared_ptr<dao::Database> other_;
    events::Timer release_;
};

class WindowPauses {
  public:
    WindowPauses() : ticker_(10) {
        ticker_.Elapsed.Connect([this] {
            const auto now = std::chrono::steady_clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        ticker_.Start();
    }
    std::chrono::steady_clock::duration Longest() const { return longest_; }

  private:
    events::Timer ticker_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_{};
};

}  // namespace qv::test
