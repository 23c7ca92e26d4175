#pragma once
// One row of "EnrollmentCards": a card number of an enrollment.
#include <string>

#include "fingerprint/EnrollmentRecord.h"

namespace qv {

class EnrollmentCardDB;
class IRecordSet;

class EnrollmentCard : public EnrollmentRecord {
  public:
    int32_t EnrollmentCardId() const { return key_; }
    void SetEnrollmentCardId(int32_t value) { key_ = value; }
    const std::string& number() const { return number_; }
    void Setnumber(std::string value) {
        number_ = std::move(value);
        dirty_ = true;
    }

    // Raises ArgumentException "Source cannot be Nothing." without a record
    // set, InvalidOperationException "No record to read from Source." past its end.
    void LoadFrom(IRecordSet* source);
    void SaveTo(EnrollmentCardDB& access);

  private:
    std::string number_;
};

}  // namespace qv
