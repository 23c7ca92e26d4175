#pragma once
// The ATS line tests with a company: "Acme" whose clock database
// "Data/FRONT.mdb" holds the employees, ParametersT and punches a test adds;
// the clock name of the call is FRONT and "ATSFilter.txt" is what the test writes.
#include <string>
#include <vector>

#include "ats/AtsLineFixture_test.h"
#include "core/TestCompany_test.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"

namespace qv::test {

class AtsHoursTest : public AtsLineTest {
  protected:
    AtsHoursTest() { Globals::ClockName = "FRONT"; }

    void AddEmployee(const classlib::Variant& card, const classlib::Variant& department = classlib::Variant(12),
                     bool active = true) {
        WorkingFolder::Insert(clockDatabase, "Employee Table",
                              {{"Card ID", card}, {"Home Department", department}, {"Active", active ? -1 : 0}});
    }
    void SetStartWeek(const classlib::Variant& startWeek) {
        WorkingFolder::Insert(clockDatabase, "ParametersT", {{"StartWeek", startWeek}, {"MatchMax_Shift_Len", 12}});
    }
    // One row of "Clock Data Table"; an empty time leaves that side empty.
    void AddPunch(int32_t card, const std::string& type, classlib::OleDate day, const std::string& in,
                  const std::string& out = "") {
        company.AddPunch(card, type, day, in, out);
    }
    // "Card ID Punch Type" of every row of "Clock Data Table".
    std::vector<std::string> StoredPunches() const { return company.StoredPunches(false); }
    void SetFilter(const std::string& text) { install.folder.WriteTextFile("ATSFilter.txt", text); }

    TestCompany company{install, "FRONT"};
    std::filesystem::path clockDatabase = company.clockDatabase;
};

}  // namespace qv::test
