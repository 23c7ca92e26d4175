#pragma once
// One company of the company database's "Company" table: its name, the clock
// name its clocks report under, the folder of its clock database and its pay
// period. Shared by every holder (std::shared_ptr); only the pay-period start
// changes after Initialize.
#include <cstdint>
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class Company {
  public:
    // A company made without a row: empty texts, zero dates, midnight and 0.
    Company() = default;

    // Takes the row's values as the "Company" table holds them. The texts and
    // dates must convert (a Null fails and leaves the company unchanged); an
    // empty or non-date "Clock Table Updated" reads as the zero date, and the
    // custom length is read leniently. A stored directory's "\" read as "/"
    // and its trailing separators are dropped; the time of day keeps only its
    // hour and minute.
    void Initialize(const classlib::Variant& name, const classlib::Variant& clockDataTableLastUpdated,
                    const classlib::Variant& clockName, const classlib::Variant& databaseDirectory,
                    const classlib::Variant& payPeriodStart, const classlib::Variant& payPeriodType,
                    const classlib::Variant& timeOfDayStart, const classlib::Variant& customPayPeriodLength);

    int32_t CustomPayPeriodLength() const { return customPayPeriodLength_; }
    classlib::OleDate TimeOfDayStart() const { return timeOfDayStart_; }
    const std::string& Name() const { return name_; }
    classlib::OleDate ClockDataTableLastUpdated() const { return clockDataTableLastUpdated_; }
    // The clock database's path without extension: DatabaseDirectory, "/" and
    // ClockName ("/" for a company made without a row). Callers add ".mdb" or
    // ".arc".
    std::string QuorivelDatabaseFilename() const;
    const std::string& DatabaseDirectory() const { return databaseDirectory_; }
    const std::string& ClockName() const { return clockName_; }
    classlib::OleDate PayPeriodStart() const { return payPeriodStart_; }
    const std::string& PayPeriodType() const { return payPeriodType_; }

    // 23:59 of the last day of the period that begins at PayPeriodStart; the
    // zero date's 23:59 for a type the company does not know.
    classlib::OleDate PayPeriodEnd() const;
    // Moves PayPeriodStart forward by whole periods until the period holds
    // reference. Never moves back; a period that does not advance (unknown
    // type, custom length below 1) is left as it is.
    void ResyncPayPeriod(classlib::OleDate reference);
    classlib::OleDate PayPeriodStartDateTime() const;
    // PayPeriodEnd plus TimeOfDayStart minus one second.
    classlib::OleDate PayPeriodEndDateTime() const;

  private:
    static classlib::OleDate PeriodEnd(classlib::OleDate start, const std::string& type,
                                       int32_t customLength);

    std::string name_;
    classlib::OleDate clockDataTableLastUpdated_;
    std::string clockName_;
    std::string databaseDirectory_;
    classlib::OleDate payPeriodStart_;
    std::string payPeriodType_;
    classlib::OleDate timeOfDayStart_;
    int32_t customPayPeriodLength_ = 0;
};

}  // namespace qv
