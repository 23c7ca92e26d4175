#pragma once
// All employees of one clock database by badge, read with one query so that a
// transfer run looks each punch's employee up without going to the database.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "records/EmployeeInfo.h"

namespace dao {
class Database;
}

namespace qv {

class EmployeeInfoMap {
  public:
    // Null for a badge the map does not hold.
    std::shared_ptr<const EmployeeInfo> GetEmployeeInfo(int32_t badgeId) const;
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    bool Contains(int32_t badgeId) const { return entries_.count(badgeId) != 0; }
    // A badge already held raises classlib::ArgumentException "An item with the
    // same key has already been added.".
    void Add(std::shared_ptr<const EmployeeInfo> info);

    // Adds every row of "Employee Table" of the open clock database. A second row
    // of a badge is left out (the first one counts). Failures reach the caller;
    // the rows added before stay.
    void Load(dao::Database& database);

  private:
    std::unordered_map<int32_t, std::shared_ptr<const EmployeeInfo>> entries_;
};

}  // namespace qv
