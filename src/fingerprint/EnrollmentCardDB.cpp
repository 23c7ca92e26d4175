/*
 * Translates between card objects and table rows, leaving the database work to EnrollmentTable.
 * Writing passes a callback that fills the fields; reading builds one card for each row.
 */
#include "fingerprint/EnrollmentCardDB.h"

#include "platform/dao/Recordset.h"

namespace qv {

using classlib::Variant;

std::unique_ptr<EnrollmentCardDB> EnrollmentCardDB::NewEnrollmentCardDB(std::shared_ptr<dao::Database> database) {
    auto access = std::make_unique<EnrollmentCardDB>();
    access->Init(std::move(database));
    return access;
}

namespace {
EnrollmentTable::WriteFields Fields(const EnrollmentCard& card) {
    // Holds the card by reference, so the callback must not outlive it; Insert and Update use it
    // within the call. The key is not written here.
    return [&card](dao::Recordset& rs) {
        rs.SetField("Number", Variant(card.number()));
        rs.SetField("EnrollmentId", Variant(card.EnrollmentId()));
    };
}
}  // namespace

void EnrollmentCardDB::Insert(const EnrollmentCard& card, int32_t& newKey) { newKey = table_.InsertRow(Fields(card)); }

void EnrollmentCardDB::Update(const EnrollmentCard& card) { table_.UpdateRow(card.EnrollmentCardId(), Fields(card)); }

std::vector<std::shared_ptr<EnrollmentCard>> EnrollmentCardDB::GetEnrollmentCards(int32_t enrollmentId) {
    std::vector<std::shared_ptr<EnrollmentCard>> cards;
    table_.ReadRows(enrollmentId, [&](IRecordSet& row) {
        auto card = std::make_shared<EnrollmentCard>();
        // The card copies its values now, since the row moves on after this callback.
        card->LoadFrom(&row);
        cards.push_back(card);
    });
    return cards;
}

}  // namespace qv
