#pragma once
// Answers one hours inquiry of a ZON terminal on a serial line: clock name,
// FS, card id, FS, the terminal's date and time. Finds the clock database
// through the company database, the employee's name, the pay period of the
// clock database's own company row, and from the punches the hours worked on
// the inquiry's date and in the period up to that date, with a status word.
// One object serves one inquiry.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"

namespace dao {
class Database;
}

namespace qv {

class EmployeeHours {
  public:
    // The inquiry without its CR LF; a leading ENQ is dropped. Fewer than
    // three pieces raise classlib::RuntimeError 9, a date that does not read
    // 13, a card id beyond 32 bits 6; database errors pass on. An empty
    // piece leaves the inquiry invalid. An unknown clock or card is valid,
    // with an empty name and no hours. A clock name that is not a plain name
    // is refused (invalid) and logged.
    void Load(const std::string& text);

    bool IsValid() const { return isValid_; }
    const std::string& EmployeeName() const { return employeeName_; }
    // "At Work", "Not At Work", "At Lunch", "On Break", or empty.
    const std::string& status() const { return status_; }
    // Rounded to two decimals.
    double TodayHours() const;
    double PeriodHours() const;
    // Empty when valid; nothing assigns a reason, so it is always empty.
    const std::string& InvalidReason() const { return invalidReason_; }

    // The reply line for an inquiry: name FS today's hours FS the period's
    // hours CR LF, or the invalid reason and CR LF when the inquiry is invalid
    // or cannot be read. Numbers in their shortest form ("7.5", "40", "0").
    static std::string ReplyLine(const std::string& inquiry);

  private:
    std::shared_ptr<dao::Database> OpenClockDatabase(const std::string& clockName);
    void LoadPayPeriodStart();
    void GetEmployeeStatus();
    // The last day of the period that begins at start, by the exact type name.
    classlib::OleDate LastDayOfPeriod(classlib::OleDate start, const std::string& type,
                                      int32_t customDays) const;

    int32_t cardId_ = 0;
    std::string employeeName_;
    double todayHours_ = 0;
    double periodHours_ = 0;
    std::string status_;
    bool isValid_ = false;
    std::string invalidReason_;
    classlib::OleDate inquiryMoment_;
    std::shared_ptr<dao::Database> clockDatabase_;
    classlib::OleDate periodStart_;
};

}  // namespace qv
