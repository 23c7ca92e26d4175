#pragma once
// The access to one enrollment table that EnrollmentCardDB and
// EnrollmentTemplateDB share: delete by key, insert, update and read by
// enrollment, every value bound. Errors close the record set and pass on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"
#include "records/IRecordSet.h"

namespace dao {
class Database;
class Recordset;
}  // namespace dao

namespace qv {

class EnrollmentTable {
  public:
    using WriteFields = std::function<void(dao::Recordset&)>;

    EnrollmentTable(std::string table, std::string key) : table_(std::move(table)), key_(std::move(key)) {}

    // Raises ArgumentException "Database cannot be Nothing." naming "Database".
    void Init(std::shared_ptr<dao::Database> database);
    void DeleteRow(int32_t key);
    // Adds a row with the fields written; gives its new key.
    int32_t InsertRow(const WriteFields& write);
    // Changes the row of the key when there is exactly one.
    void UpdateRow(int32_t key, const WriteFields& write);
    // Calls read on each row of the enrollment, in row order.
    void ReadRows(int32_t enrollmentId, const std::function<void(IRecordSet&)>& read);

    // For the records' LoadFrom.
    static void RequireRow(IRecordSet* source);
    static std::string Text(const classlib::Variant& value);

  private:
    std::string table_;
    std::string key_;
    std::shared_ptr<dao::Database> database_;
};

}  // namespace qv
