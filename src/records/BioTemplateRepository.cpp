/*
 * Maps BioTemplate objects to rows of the Templates table and back. Reads go through ReadTemplate,
 * writes through Store on an updatable record set, and deletes run as direct statements. Every
 * operation gets its database from Database(), which opens it on first use and keeps it in
 * database_.
 */
#include "records/BioTemplateRepository.h"

#include "core/MyPaths.h"
#include "core/MyStatic.h"
#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

// A repository that was never used has no database to close.
BioTemplateRepository::~BioTemplateRepository() {
    if (database_) database_->Close();
}

// When the path or the opening fails, database_ stays empty and the next operation tries again.
dao::Database& BioTemplateRepository::Database() {
    if (!database_) database_ = dao::Database::Open(MyStatic::Paths().QuorivelDatabase());
    return *database_;
}

std::optional<BioTemplate> BioTemplateRepository::GetById(int32_t id) {
    auto rows = Database().OpenRecordset("SELECT * FROM Templates WHERE Id = ?",
                                         dao::RecordsetType::ForwardOnly, {Variant(id)});
    std::optional<BioTemplate> result;
    if (!rows->Eof()) result = ReadTemplate(*rows);
    rows->Close();
    return result;
}

std::vector<BioTemplate> BioTemplateRepository::GetByBadgeId(int32_t badgeId) {
    auto rows = Database().OpenRecordset("SELECT * FROM Templates WHERE (BadgeID = ?)",
                                         dao::RecordsetType::ForwardOnly, {Variant(badgeId)});
    return ReadAll(*rows);
}

// A badge without an employee gets a null Active from the join; null <> 0 is not true, so the row
// drops out.
std::vector<BioTemplate> BioTemplateRepository::GetAll() {
    auto rows = Database().OpenRecordset(
        "SELECT Templates.* FROM Templates LEFT JOIN [Employee Table] "
        "ON Templates.BadgeID = [Employee Table].[Card ID] WHERE [Employee Table].Active <> 0",
        dao::RecordsetType::ForwardOnly);
    return ReadAll(*rows);
}

void BioTemplateRepository::Update(BioTemplate& bioTemplate) {
    UpdateMany(std::span<BioTemplate>(&bioTemplate, 1));
}

void BioTemplateRepository::UpdateMany(std::span<BioTemplate> templates) {
    auto rows = Database().OpenRecordset("SELECT * FROM Templates", dao::RecordsetType::Dynaset);
    // Store searches afresh for each template, so a later one finds the row an earlier one has
    // just added.
    for (BioTemplate& bioTemplate : templates) Store(*rows, bioTemplate);
    rows->Close();
}

void BioTemplateRepository::DeleteById(int32_t id) {
    Database().Execute("DELETE FROM Templates WHERE Id = ?", {Variant(id)});
}

void BioTemplateRepository::DeleteByBadgeId(int32_t badgeId) {
    Database().Execute("DELETE FROM Templates WHERE BadgeId = ?", {Variant(badgeId)});
}

void BioTemplateRepository::DeleteAll() {
    Database().Execute("DELETE FROM Templates");
}

// Reads from the current row to the end and closes the record set, so the caller must not use it
// afterwards.
std::vector<BioTemplate> BioTemplateRepository::ReadAll(dao::Recordset& rows) {
    std::vector<BioTemplate> result;
    for (; !rows.Eof(); rows.MoveNext()) result.push_back(ReadTemplate(rows));
    rows.Close();
    return result;
}

BioTemplate BioTemplateRepository::ReadTemplate(dao::Recordset& rows) {
    // A null column fails the conversion (error 94), as reading it always did.
    BioTemplate result;
    result.SetID(classlib::CLng(rows.Field("Id")));
    result.SetBadgeId(classlib::CLng(rows.Field("BadgeId")));
    result.SetData(classlib::CStr(rows.Field("Template")));
    result.SetIndex(classlib::CLng(rows.Field("FingerIndex")));
    // SetPassword also registers the PIN with the debug log, so merely reading a row keeps it out
    // of the logs.
    result.SetPassword(classlib::CStr(rows.Field("Pass")));
    result.SetPrivilege(classlib::CLng(rows.Field("Privilege")));
    return result;
}

// Finds the row, fills it and hands its Id back to the template. With a nonzero ID only that ID is
// searched: if its row is gone, a new row is added, even when another holds the same badge and
// finger.
void BioTemplateRepository::Store(dao::Recordset& rows, BioTemplate& bioTemplate) {
    const bool found = bioTemplate.ID() != 0
                           ? rows.FindFirst("Id = ?", {Variant(bioTemplate.ID())})
                           : rows.FindFirst("([BadgeId] = ? AND [FingerIndex] = ?)",
                                            {Variant(bioTemplate.BadgeId()), Variant(bioTemplate.Index())});
    if (found) {
        rows.Edit();
    } else {
        rows.AddNew();
    }
    // Id is not among the fields set: a new row gets its own, which may differ from the ID the
    // template came with.
    rows.SetField("BadgeId", Variant(bioTemplate.BadgeId()));
    rows.SetField("Template", Variant(bioTemplate.Data()));
    rows.SetField("FingerIndex", Variant(bioTemplate.Index()));
    rows.SetField("Pass", Variant(bioTemplate.Password()));
    rows.SetField("Privilege", Variant(bioTemplate.Privilege()));
    // Taken before Update, while the edited or added row is still the current one; a new row
    // already has its Id here.
    bioTemplate.SetID(classlib::CLng(rows.Field("Id")));
    rows.Update();
}

}  // namespace qv
