/*
 * Copies template rows between a record set and the object; saving goes through Save, with the
 * access object doing the writing.
 */
#include "fingerprint/EnrollmentTemplate.h"

#include "fingerprint/EnrollmentTemplateDB.h"
#include "fingerprint/EnrollmentTable.h"
#include "platform/classlib/Convert.h"

namespace qv {

void EnrollmentTemplate::LoadFrom(IRecordSet* source) {
    EnrollmentTable::RequireRow(source);
    // Fields are assigned directly, not through the setters, so loading doesn't raise dirty_.
    key_ = classlib::CLng(source->Field(classlib::Variant("EnrollmentTemplateId")));
    enrollmentId_ = classlib::CLng(source->Field(classlib::Variant("EnrollmentId")));
    data_ = EnrollmentTable::Text(source->Field(classlib::Variant("Data")));
    index_ = classlib::CLng(source->Field(classlib::Variant("Index")));
}

void EnrollmentTemplate::SaveTo(EnrollmentTemplateDB& access) { Save(*this, access); }

}  // namespace qv
