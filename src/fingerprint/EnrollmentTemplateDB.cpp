/*
 * Reads and writes template rows through the shared EnrollmentTable. Insert and Update hand it the
 * same field writer, so both store the same columns, and the key is kept out of them: InsertRow
 * returns it.
 */
#include "fingerprint/EnrollmentTemplateDB.h"

#include "platform/dao/Recordset.h"

namespace qv {

using classlib::Variant;

std::unique_ptr<EnrollmentTemplateDB> EnrollmentTemplateDB::NewEnrollmentTemplateDB(
    std::shared_ptr<dao::Database> database) {
    auto access = std::make_unique<EnrollmentTemplateDB>();
    access->Init(std::move(database));
    return access;
}

namespace {
// The returned function holds a reference to tmpl, not a copy, so it must run while tmpl still
// exists, as it does inside InsertRow and UpdateRow.
EnrollmentTable::WriteFields Fields(const EnrollmentTemplate& tmpl) {
    return [&tmpl](dao::Recordset& rs) {
        rs.SetField("Data", Variant(tmpl.Data()));
        rs.SetField("Index", Variant(tmpl.Index()));
        rs.SetField("EnrollmentId", Variant(tmpl.EnrollmentId()));
    };
}
}  // namespace

void EnrollmentTemplateDB::Insert(const EnrollmentTemplate& tmpl, int32_t& newKey) {
    newKey = table_.InsertRow(Fields(tmpl));
}

void EnrollmentTemplateDB::Update(const EnrollmentTemplate& tmpl) {
    table_.UpdateRow(tmpl.EnrollmentTemplateId(), Fields(tmpl));
}

std::vector<std::shared_ptr<EnrollmentTemplate>> EnrollmentTemplateDB::GetEnrollmentTemplates(int32_t enrollmentId) {
    std::vector<std::shared_ptr<EnrollmentTemplate>> templates;
    table_.ReadRows(enrollmentId, [&](IRecordSet& row) {
        auto tmpl = std::make_shared<EnrollmentTemplate>();
        tmpl->LoadFrom(&row);
        templates.push_back(tmpl);
    });
    return templates;
}

}  // namespace qv
