#pragma once
// The company "Acme" of a test installation: "company3.mdb" holding it, its
// clock database ("Data/ACME.mdb" unless another clock is named), the company
// factory on that database and Acme the current company. Restores the
// process-wide state when it ends.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"

namespace qv::test {

class TestCompany {
  public:
    explicit TestCompany(TestInstallation& install, const std::string& clock = "ACME") {
        companyDatabase = install.folder.MakeCompanyDatabase();
        clockDatabase = install.folder.MakeClockDatabase(clock);
        install.folder.AddCompany("Acme", clock);
        CompanyFactory::Instance().Initialize(companyDatabase.string());
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Acme");
        Globals::CompanyClockName = clock;
    }
    ~TestCompany() {
        Globals::CurrentCompany.reset();
        Globals::CompanyClockName.clear();
        CompanyFactory::Instance().Dispose();
    }
    TestCompany(const TestCompany&) = delete;
    TestCompany& operator=(const TestCompany&) = delete;

    void AddEmployee(int32_t card, const std::string& name) const {
        WorkingFolder::Insert(clockDatabase, "Employee Table", {{"Card ID", card}, {"Name", name}, {"Active", -1}});
    }

    // One "Clock Data Table" row; a time given as "" leaves its side empty.
    void AddPunch(int32_t card, const std::string& type, classlib::OleDate day, const std::string& in,
                  const std::string& out = "", classlib::OleDate outDay = classlib::OleDate()) const {
        WorkingFolder::Values values{{"Card ID", card}, {"Punch Type", type}};
        if (!in.empty()) {
            values.push_back({"Date In", day});
            values.push_back({"Time In", classlib::CDate(classlib::Variant(in))});
        }
        if (!out.empty()) {
            values.push_back({"Date Out", outDay == classlib::OleDate() ? day : outDay});
            values.push_back({"Time Out", classlib::CDate(classlib::Variant(out))});
        }
        WorkingFolder::Insert(clockDatabase, "Clock Data Table", values);
    }
    // "Card ID Punch Type", with " Time In/Time Out" as hh:nn, of every row of
    // the clock database's "Clock Data Table".
    static std::vector<std::string> StoredPunches(const std::filesystem::path& clockDatabase, bool withTimes = true) {
        std::vector<std::string> rows;
        auto rs = dao::Database::Open(clockDatabase.string())
                      ->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter", dao::RecordsetType::Snapshot);
        const auto time = [&](const char* field) {
            const classlib::Variant value = rs->Field(field);
            return value.IsNull() ? std::string() : classlib::Format(value, "hh:nn");
        };
        for (; !rs->Eof(); rs->MoveNext()) {
            std::string row = classlib::CStr(rs->Field("Card ID")) + " " + classlib::CStr(rs->Field("Punch Type"));
            if (withTimes) row += " " + time("Time In") + "/" + time("Time Out");
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<std::string> StoredPunches(bool withTimes = true) const {
        return StoredPunches(clockDatabase, withTimes);
    }

    std::filesystem::path companyDatabase;
    std::filesystem::path clockDatabase;
};

}  // namespace qv::test
