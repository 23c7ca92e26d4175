#pragma once
// The company "Acme" of a test installation: "company3.mdb" holding it, its
// clock database "Data/ACME.mdb", the company factory on that database and
// Acme the current company. Restores the process-wide state when it ends.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/TestInstallation_test.h"

namespace qv::test {

class TestCompany {
  public:
    explicit TestCompany(TestInstallation& install) {
        companyDatabase = install.folder.MakeCompanyDatabase();
        clockDatabase = install.folder.MakeClockDatabase("ACME");
        install.folder.AddCompany("Acme", "ACME");
        CompanyFactory::Instance().Initialize(companyDatabase.string());
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Acme");
        Globals::CompanyClockName = "ACME";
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

    std::filesystem::path companyDatabase;
    std::filesystem::path clockDatabase;
};

}  // namespace qv::test
