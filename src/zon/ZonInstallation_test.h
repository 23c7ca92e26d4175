#pragma once
// A test installation for the ZON terminals: the company database with the
// company "Acme" whose clock database "Data/ACME.mdb" has employees, the
// event log open, the program folder set, and virtual time on 15 March 2024
// 10:45 (a Friday of the weekly period that starts on Monday 11 March).
#include <memory>
#include <string>
#include <vector>

#include "core/TestCompany_test.h"
#include "core/TestEventLog_test.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"

namespace qv::test {

class ZonInstallation {
  public:
    ZonInstallation() {
        WorkingFolder::Insert(clockDatabase, "CompanyInfoT",
                              {{"Current Start Date", classlib::DateSerial(2024, 3, 11)},
                               {"Pay Period Type", "Weekly"},
                               {"CustomDays", 0}});
        AddEmployee(357, "Pat Doe");
    }

    void AddEmployee(int32_t card, const std::string& name) { company.AddEmployee(card, name); }
    // One "Clock Data Table" row; a time given as "" leaves its side empty.
    void AddPunch(int32_t card, const std::string& type, classlib::OleDate day, const std::string& in,
                  const std::string& out = "", classlib::OleDate outDay = classlib::OleDate()) {
        company.AddPunch(card, type, day, in, out, outDay);
    }
    // "EventType | EventDes" of every event-log row, in order.
    std::vector<std::string> LogRows() const { return log.Rows(); }

    classlib::OleDate today = classlib::DateSerial(2024, 3, 15);
    classlib::VirtualClock clock{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0))};
    classlib::ScopedClock scopedClock{clock};
    TestInstallation install;
    TestCompany company{install};
    std::filesystem::path clockDatabase = company.clockDatabase;
    TestEventLog log{install};
};

}  // namespace qv::test
