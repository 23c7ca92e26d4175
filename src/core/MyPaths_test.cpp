/*
 * Checks that the shared path and settings views keep no copy: the one test changes each source
 * and reads again through the same objects. It works on process-wide state, so it saves the
 * current company and the terminal type first, puts them back at the end and disposes of the
 * company list.
 */
#include "core/MyPaths.h"

#include <gtest/gtest.h>

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MySettings.h"
#include "core/MyStatic.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Exception.h"

namespace qv {
namespace {

std::shared_ptr<Company> MakeCompany(const std::string& name, const std::string& clockName) {
    auto company = std::make_shared<Company>();
    company->Initialize(name, "", clockName, "/srv/data", 46000.0, "Weekly", "08:00", 0);
    return company;
}

TEST(MyPathsTest, ViewsReadTheirSourcesAtEachCall) {
    test::TestInstallation install;
    install.folder.MakeCompanyDatabase();
    const auto savedCompany = Globals::CurrentCompany;
    const int32_t savedTerminalType = Globals::TerminalType;

    // One reference serves the whole test, so a value kept from an earlier call would show up
    // below as a stale answer.
    MyPaths& paths = MyStatic::Paths();
    Globals::CurrentCompany.reset();
    EXPECT_THROW(paths.QuorivelDatabase(), classlib::RuntimeError);
    Globals::CurrentCompany = MakeCompany("Acme", "ACME01");
    EXPECT_EQ(paths.QuorivelDatabase(), "/srv/data/ACME01");
    Globals::CurrentCompany = MakeCompany("Beta", "BETA02");
    EXPECT_EQ(paths.QuorivelDatabase(), "/srv/data/BETA02");

    // The program folder and the working folder differ here, so a mix-up of the two kinds of data
    // directory would be seen.
    MyStatic::InstallInformation().Load("/opt/prog", install.Folder());
    EXPECT_EQ(MyStatic::InstallInformation().DataDirectory(), "/opt/prog/");
    EXPECT_EQ(paths.DataDirectory(), install.Folder());

    const std::string database = install.folder.File("company3.mdb").string();
    CompanyFactory::Instance().Initialize(database);
    EXPECT_EQ(paths.CompanyDatabase(), database);

    Globals::TerminalType = 7;
    EXPECT_EQ(MyStatic::Settings().TerminalType(), 7);
    Globals::TerminalType = 2;
    EXPECT_EQ(MyStatic::Settings().TerminalType(), 2);

    Globals::CurrentCompany = savedCompany;
    Globals::TerminalType = savedTerminalType;
    CompanyFactory::Instance().Dispose();
}

}  // namespace
}  // namespace qv
