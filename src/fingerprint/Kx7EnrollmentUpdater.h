#pragma once
// Writes enrollments read from a clock into the "Templates" table: the -1
// row of a user with a password and no fingers, one row per template, and the
// -1 row of the card. Each enrollment's rows change in one transaction, so a
// failure never leaves a user without the template it had.
#include <memory>

#include "fingerprint/Kx7Enrollment.h"

namespace dao {
class Database;
}

namespace qv {

class Kx7EnrollmentUpdater {
  public:
    void Init(std::shared_ptr<dao::Database> database) { database_ = std::move(database); }
    // Database errors reach the caller; enrollments written before stay.
    void Update(const Kx7EnrollmentList& enrollments);

  private:
    void Write(const Kx7Enrollment& enrollment);

    std::shared_ptr<dao::Database> database_;
};

}  // namespace qv
