#pragma once
// Reads and writes the "Templates" table of the current company's clock
// database, so that templates enrolled at one clock can be restored to another.
//
// The database is opened at the first operation that needs it and kept until
// the repository goes, so a repository belongs to one company. Nothing is
// caught: a missing database, table or column, a row with a null value, or a
// failed store reaches the caller.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "records/BioTemplate.h"

namespace dao {
class Database;
class Recordset;
}  // namespace dao

namespace qv {

class BioTemplateRepository {
  public:
    BioTemplateRepository() = default;
    ~BioTemplateRepository();
    BioTemplateRepository(const BioTemplateRepository&) = delete;
    BioTemplateRepository& operator=(const BioTemplateRepository&) = delete;

    // The template of that row, or none.
    std::optional<BioTemplate> GetById(int32_t id);
    // Every finger of the badge, in the order read; empty when none.
    std::vector<BioTemplate> GetByBadgeId(int32_t badgeId);
    // The templates of the active employees only: a badge missing from
    // "Employee Table" or of an inactive employee is left out.
    std::vector<BioTemplate> GetAll();

    // Stores the template in the row of its ID, or, with ID 0, in the row of
    // the same badge and finger; a new row when there is none. The template
    // then carries the row's Id.
    void Update(BioTemplate& bioTemplate);
    // Update for each in order, on one record set; stops at the first failure,
    // keeping what was stored before it.
    void UpdateMany(std::span<BioTemplate> templates);

    void DeleteById(int32_t id);
    void DeleteByBadgeId(int32_t badgeId);
    void DeleteAll();

  private:
    dao::Database& Database();
    std::vector<BioTemplate> ReadAll(dao::Recordset& rows);
    static BioTemplate ReadTemplate(dao::Recordset& rows);
    static void Store(dao::Recordset& rows, BioTemplate& bioTemplate);

    std::shared_ptr<dao::Database> database_;
};

}  // namespace qv
