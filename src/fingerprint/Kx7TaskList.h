#pragma once
// The queued tasks of one clock: equal (code, badge) pairs once, in the order
// the first of each was queued.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fingerprint/Kx7Task.h"

namespace dao {
class Database;
}

namespace qv {

class Kx7TaskList {
  public:
    const std::vector<Kx7Task>& tasks() const { return tasks_; }
    // The largest row ID loaded, 0 when none: rows queued later are not these.
    int64_t LastLoadedId() const { return lastId_; }
    // Reads the clock's rows of "ClockTasks" from its clock database.
    void Loadtasks(const std::string& clockId, const std::shared_ptr<dao::Database>& database);

  private:
    std::vector<Kx7Task> tasks_;
    int64_t lastId_ = 0;
};

}  // namespace qv
