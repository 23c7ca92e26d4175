/*
 * Copies a card out of the current row of a record set and passes saving on to the shared Save
 * logic.
 */
#include "fingerprint/EnrollmentCard.h"

#include "fingerprint/EnrollmentCardDB.h"
#include "fingerprint/EnrollmentTable.h"
#include "platform/classlib/Convert.h"

namespace qv {

void EnrollmentCard::LoadFrom(IRecordSet* source) {
    EnrollmentTable::RequireRow(source);
    // Members are set directly, not through the setters, so loading does not mark the card dirty.
    key_ = classlib::CLng(source->Field(classlib::Variant("EnrollmentCardId")));
    enrollmentId_ = classlib::CLng(source->Field(classlib::Variant("EnrollmentId")));
    number_ = EnrollmentTable::Text(source->Field(classlib::Variant("Number")));
}

void EnrollmentCard::SaveTo(EnrollmentCardDB& access) { Save(*this, access); }

}  // namespace qv
