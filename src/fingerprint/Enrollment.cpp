/*
 * Loads and saves an enrollment's two lists over one database; cards go first, so an error there
 * leaves the templates unsaved.
 */
#include "fingerprint/Enrollment.h"

namespace qv {

void Enrollment::Load(std::shared_ptr<dao::Database> database, int32_t enrollmentId) {
    enrollmentId_ = enrollmentId;
    cards_ = EnrollmentCardList();
    templates_ = EnrollmentTemplateList();
    cards_.Load(database, enrollmentId);
    templates_.Load(database, enrollmentId);
}

void Enrollment::Save(std::shared_ptr<dao::Database> database) {
    cards_.Save(database);
    templates_.Save(database);
}

}  // namespace qv
