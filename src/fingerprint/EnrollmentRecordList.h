#pragma once
// The records of one enrollment in one table (EnrollmentCardList,
// EnrollmentTemplateList): the current records and those taken out since the
// last load or save, which Save writes first (a removed record's row goes
// only when it was also marked with Delete).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Exception.h"

namespace dao {
class Database;
}

namespace qv {

template <class Access, const char* kName>
class EnrollmentRecordList {
  public:
    using Record = typename Access::Record;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const std::shared_ptr<Record>& Item(int32_t index) const { return items_.at(Checked(index)); }
    // Raises ArgumentException "<kName> cannot be Nothing." naming kName.
    void Add(std::shared_ptr<Record> record) {
        if (!record) throw classlib::ArgumentException(std::string(kName) + " cannot be Nothing.", kName);
        items_.push_back(std::move(record));
    }
    void RemoveAt(int32_t index) {
        removed_.push_back(items_.at(Checked(index)));
        items_.erase(items_.begin() + index);
    }
    // A record not in the list raises ArgumentOutOfRangeException.
    void Remove(const std::shared_ptr<Record>& record) {
        const auto it = std::find(items_.begin(), items_.end(), record);
        RemoveAt(it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin()));
    }
    void Load(std::shared_ptr<dao::Database> database, int32_t enrollmentId) {
        items_.clear();
        removed_.clear();
        items_ = Access::New(std::move(database))->GetRecords(enrollmentId);
    }
    void Save(std::shared_ptr<dao::Database> database) {
        auto access = Access::New(std::move(database));
        for (auto& record : removed_) record->SaveTo(*access);
        removed_.clear();
        for (auto& record : items_) record->SaveTo(*access);
    }

  private:
    size_t Checked(int32_t index) const {
        if (index < 0 || index >= Count()) throw classlib::ArgumentOutOfRangeException("index", std::to_string(index));
        return static_cast<size_t>(index);
    }

    std::vector<std::shared_ptr<Record>> items_;
    std::vector<std::shared_ptr<Record>> removed_;
};

}  // namespace qv
