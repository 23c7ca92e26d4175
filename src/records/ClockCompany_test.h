#pragma once
// A test installation whose current company has a clock database ("ACME" in
// "Data") with three employees, and whose settings file the test writes.
#include <memory>
#include <string>

#include "core/Company.h"
#include "core/Globals.h"
#include "core/ParameterOverride.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/VbDate.h"

namespace qv::test {

class ClockCompany {
  public:
    ClockCompany() {
        database = install.folder.MakeClockDatabase("ACME");
        WorkingFolder::Insert(database, "Employee Table",
                              {{"Card ID", 1}, {"Home Department", 10}, {"DefaultAssignment", "work"}});
        WorkingFolder::Insert(database, "Employee Table",
                              {{"Card ID", 123}, {"Home Department", 12}, {"DefaultAssignment", "W123"}});
        // Values the punch record refuses.
        WorkingFolder::Insert(
            database, "Employee Table",
            {{"Card ID", 2}, {"Home Department", 1000000000}, {"DefaultAssignment", "fourteen chars"}});
        auto company = std::make_shared<Company>();
        company->Initialize("Acme", classlib::Variant::Null(), "ACME", install.folder.File("Data").string(),
                            classlib::DateSerial(2024, 1, 1), "Weekly", classlib::OleDate(), 0);
        Globals::CurrentCompany = company;
    }
    ~ClockCompany() { Globals::CurrentCompany.reset(); }

    void SetSettings(const std::string& text) {
        install.folder.WriteTextFile(ParameterOverride::kFileName, text);
    }

    TestInstallation install;
    std::filesystem::path database;
};

}  // namespace qv::test
