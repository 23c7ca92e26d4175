/*
 * Wraps an EnrollmentTable bound to the template table and its key column. Init has to hand over
 * the database before rows are read or written; NewEnrollmentTemplateDB does both steps.
 */
#pragma once
// The access to "EnrollmentTemplates".
#include <memory>
#include <vector>

#include "fingerprint/EnrollmentTemplate.h"
#include "fingerprint/EnrollmentTable.h"

namespace qv {

class EnrollmentTemplateDB {
  public:
    using Record = EnrollmentTemplate;

    // A new access object on the database (Init).
    static std::unique_ptr<EnrollmentTemplateDB> NewEnrollmentTemplateDB(std::shared_ptr<dao::Database> database);

    void Init(std::shared_ptr<dao::Database> database) { table_.Init(std::move(database)); }
    void Delete(int32_t key) { table_.DeleteRow(key); }
    void Insert(const EnrollmentTemplate& tmpl, int32_t& newKey);
    void Update(const EnrollmentTemplate& tmpl);
    std::vector<std::shared_ptr<EnrollmentTemplate>> GetEnrollmentTemplates(int32_t enrollmentId);
    // Another name for GetEnrollmentTemplates, as New is for NewEnrollmentTemplateDB; together
    // with Record they give callers names that don't mention templates.
    std::vector<std::shared_ptr<EnrollmentTemplate>> GetRecords(int32_t enrollmentId) { return GetEnrollmentTemplates(enrollmentId); }
    static std::unique_ptr<EnrollmentTemplateDB> New(std::shared_ptr<dao::Database> database) {
        return NewEnrollmentTemplateDB(std::move(database));
    }

  private:
    EnrollmentTable table_{"EnrollmentTemplates", "EnrollmentTemplateId"};
};

}  // namespace qv
