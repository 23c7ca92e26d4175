#pragma once
// The cards and templates of one enrollment number in the tables
// "EnrollmentCards" and "EnrollmentTemplates". A data layer no flow uses.
#include <cstdint>
#include <memory>

#include "fingerprint/EnrollmentCardDB.h"
#include "fingerprint/EnrollmentRecordList.h"
#include "fingerprint/EnrollmentTemplateDB.h"

namespace qv {

inline constexpr char kCardName[] = "Card";
inline constexpr char kTemplateName[] = "Template";
using EnrollmentCardList = EnrollmentRecordList<EnrollmentCardDB, kCardName>;
using EnrollmentTemplateList = EnrollmentRecordList<EnrollmentTemplateDB, kTemplateName>;

class Enrollment {
  public:
    int32_t EnrollmentId() const { return enrollmentId_; }
    void SetEnrollmentId(int32_t value) { enrollmentId_ = value; }
    EnrollmentCardList& Cards() { return cards_; }
    EnrollmentTemplateList& Templates() { return templates_; }
    void Load(std::shared_ptr<dao::Database> database, int32_t enrollmentId);
    // The cards, then the templates.
    void Save(std::shared_ptr<dao::Database> database);

  private:
    int32_t enrollmentId_ = 0;
    EnrollmentCardList cards_;
    EnrollmentTemplateList templates_;
};

}  // namespace qv
