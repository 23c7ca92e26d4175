#pragma once
// The ATS line tests with a company: "Acme" whose clock database
// "Data/FRONT.mdb" holds the employees, ParametersT and punches a test adds;
// the clock name of the call is FRONT and "ATSFilter.txt" is what the test writes.
#include <string>
#include <vector>

#include "ats/AtsLineFixture_test.h"
#include "core/CompanyFactory.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"

namespace qv::test {

class AtsHoursTest : public AtsLineTest {
  protected:
    AtsHoursTest() {
        install.folder.MakeCompanyDatabase();
        clockDatabase = install.folder.MakeClockDatabase("FRONT");
        install.folder.AddCompany("Acme", "FRONT");
        CompanyFactory::Instance().Initialize(install.folder.File("company3.mdb").string());
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Acme");
        Globals::CompanyClockName = "FRONT";
        Globals::ClockName = "FRONT";
    }
    ~AtsHoursTest() override {
        Globals::CurrentCompany.reset();
        Globals::CompanyClockName.clear();
        CompanyFactory::Instance().Dispose();
    }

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
        WorkingFolder::Values values{{"Card ID", card}, {"Punch Type", type}};
        if (!in.empty()) {
            values.push_back({"Date In", day});
            values.push_back({"Time In", classlib::CDate(classlib::Variant(in))});
        }
        if (!out.empty()) {
            values.push_back({"Date Out", day});
            values.push_back({"Time Out", classlib::CDate(classlib::Variant(out))});
        }
        WorkingFolder::Insert(clockDatabase, "Clock Data Table", values);
    }
    // "Card ID Punch Type" of every row of "Clock Data Table".
    std::vector<std::string> StoredPunches() const {
        std::vector<std::string> rows;
        auto rs = dao::Database::Open(clockDatabase.string())
                      ->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter", dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext())
            rows.push_back(classlib::CStr(rs->Field("Card ID")) + " " + classlib::CStr(rs->Field("Punch Type")));
        return rows;
    }
    void SetFilter(const std::string& text) { install.folder.WriteTextFile("ATSFilter.txt", text); }

    std::filesystem::path clockDatabase;
};

}  // namespace qv::test
