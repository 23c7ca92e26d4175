/*
 * Gives EnrollmentRecordList and EnrollmentRecord::Save the operations they expect of an access
 * class, forwarding them to one EnrollmentTable. Init must run before the other operations,
 * because they use the database it stores.
 */
#pragma once
// The access to "EnrollmentCards".
#include <memory>
#include <vector>

#include "fingerprint/EnrollmentCard.h"
#include "fingerprint/EnrollmentTable.h"

namespace qv {

class EnrollmentCardDB {
  public:
    using Record = EnrollmentCard;

    // A new access object on the database (Init).
    static std::unique_ptr<EnrollmentCardDB> NewEnrollmentCardDB(std::shared_ptr<dao::Database> database);

    void Init(std::shared_ptr<dao::Database> database) { table_.Init(std::move(database)); }
    void Delete(int32_t key) { table_.DeleteRow(key); }
    void Insert(const EnrollmentCard& card, int32_t& newKey);
    void Update(const EnrollmentCard& card);
    std::vector<std::shared_ptr<EnrollmentCard>> GetEnrollmentCards(int32_t enrollmentId);
    // The list template calls GetRecords and New by these general names, whatever the record type,
    // so they must stay alongside the specific ones.
    std::vector<std::shared_ptr<EnrollmentCard>> GetRecords(int32_t enrollmentId) { return GetEnrollmentCards(enrollmentId); }
    static std::unique_ptr<EnrollmentCardDB> New(std::shared_ptr<dao::Database> database) {
        return NewEnrollmentCardDB(std::move(database));
    }

  private:
    // Table name and key column, in that order; both go into the SQL text.
    EnrollmentTable table_{"EnrollmentCards", "EnrollmentCardId"};
};

}  // namespace qv
