#pragma once
// The hours one badge of one company has worked in the pay period that holds
// a given moment: closed in/out pairs, plus a last in without its out counted
// up to that moment.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace dao {
class Database;
}

namespace qv {

class Company;

class Employee {
  public:
    // The company is shared with the caller; GetHours moves its pay period forward.
    void Init(int32_t badgeNumber, std::shared_ptr<Company> company);
    int32_t BadgeNumber() const { return badgeNumber_; }

    // Hours rounded to two decimals. Opens the company's clock database for
    // the call. Errors of the database and of the records reach the caller;
    // no company raises classlib::RuntimeError 91.
    double GetHours(classlib::OleDate timestamp);

  private:
    // One "Clock Data Table" row with the moment it is ordered by.
    struct Punch {
        std::string punchType;
        classlib::Variant dateIn, timeIn, dateOut, timeOut;
        classlib::OleDate moment;
    };

    double CalculateHours(classlib::OleDate timestamp);
    // The badge's "I", "O", "C" and "E" rows whose moment lies in the period,
    // by moment, then by punch type descending.
    std::vector<Punch> SelectPunches(dao::Database& database, classlib::OleDate start,
                                     classlib::OleDate end) const;
    static double GetOpenPunchHours(const std::vector<Punch>& punches, classlib::OleDate timestamp);
    static double GetClosedPunchHours(const std::vector<Punch>& punches);

    int32_t badgeNumber_ = 0;
    std::shared_ptr<Company> company_;
};

}  // namespace qv
