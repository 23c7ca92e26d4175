#pragma once
// One row of "EnrollmentTemplates": a template (index and data) of an enrollment.
#include <string>

#include "fingerprint/EnrollmentRecord.h"

namespace qv {

class EnrollmentTemplateDB;
class IRecordSet;

class EnrollmentTemplate : public EnrollmentRecord {
  public:
    int32_t EnrollmentTemplateId() const { return key_; }
    void SetEnrollmentTemplateId(int32_t value) { key_ = value; }
    const std::string& Data() const { return data_; }
    void SetData(std::string value) {
        data_ = std::move(value);
        dirty_ = true;
    }
    int32_t Index() const { return index_; }
    void SetIndex(int32_t value) {
        index_ = value;
        dirty_ = true;
    }

    // As EnrollmentCard::LoadFrom.
    void LoadFrom(IRecordSet* source);
    void SaveTo(EnrollmentTemplateDB& access);

  private:
    std::string data_;
    int32_t index_ = 0;
};

}  // namespace qv
