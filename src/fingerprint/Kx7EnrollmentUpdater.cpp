/*
 * Turns each enrollment into DELETE and INSERT pairs on the Templates table, keyed by badge and
 * finger index. Update gives every enrollment its own transaction and Write decides which rows
 * change, so rows of fingers the enrollment does not carry stay. Every inserted row repeats the
 * badge's privilege and password.
 */
#include "fingerprint/Kx7EnrollmentUpdater.h"

#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

namespace {
void DeleteRow(dao::Database& database, int32_t badge, int32_t index) {
    database.Execute("DELETE FROM [Templates] WHERE (([Templates].[BadgeID]=?) AND ([Templates].[FingerIndex]=?))",
                     {Variant(badge), Variant(index)});
}
void AddRow(dao::Database& database, const Kx7Enrollment& enrollment, int32_t index, const Variant& text) {
    database.Execute("INSERT INTO [Templates] (BadgeID, Privilege, FingerIndex, Template, Pass) VALUES (?, ?, ?, ?, ?)",
                     {Variant(enrollment.BadgeId()), Variant(enrollment.Privilege()), Variant(index), text,
                      Variant(enrollment.Pass())});
}
}  // namespace

void Kx7EnrollmentUpdater::Update(const Kx7EnrollmentList& enrollments) {
    for (const Kx7Enrollment& enrollment : enrollments) {
        database_->BeginTrans();
        try {
            Write(enrollment);
        } catch (...) {
            database_->Rollback();
            throw;
        }
        database_->CommitTrans();
    }
}

// The card comes last because it shares index -1 with the password row and replaces it. With
// password 1234, no fingers and card 4711, a null row goes in first and is then deleted for the
// row 4711, which carries the password as well.
void Kx7EnrollmentUpdater::Write(const Kx7Enrollment& enrollment) {
    dao::Database& database = *database_;
    const int32_t badge = enrollment.BadgeId();
    if (!enrollment.Pass().empty() && enrollment.Templates().empty()) {
        DeleteRow(database, badge, -1);
        AddRow(database, enrollment, -1, Variant::Null());
    }
    for (const Kx7Template& t : enrollment.Templates()) {
        DeleteRow(database, badge, t.FingerIndex());
        AddRow(database, enrollment, t.FingerIndex(), Variant(t.Template()));
    }
    if (enrollment.ProximityID() != 0) {
        DeleteRow(database, badge, -1);
        AddRow(database, enrollment, -1, Variant(std::to_string(enrollment.ProximityID())));
    }
}

}  // namespace qv
