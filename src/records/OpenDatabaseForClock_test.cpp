/*
 * Checks the opening step against a temporary installation whose company database knows only
 * "ACME". A recording window collects the log lines and counts the error indications, and the
 * event log is read back as rows. Each test chooses the outcome through Globals::CompanyClockName
 * and through whether the clock database file has been made.
 */
#include "records/OpenDatabaseForClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/TestEventLog_test.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"
#include "records/TransferDatabase.h"

namespace qv {
namespace {

using testing::ElementsAre;

class LoggingWindow : public test::NullMainWindow {
  public:
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        lines.push_back(classlib::CompositeFormatList(format, values));
    }
    void ShowError() override { ++errors; }
    std::vector<std::string> lines;
    int errors = 0;
};

class OpenDatabaseForClockTest : public ::testing::Test {
  protected:
    // Registers the company but makes no clock database, so that "ACME" is a known name with a
    // missing file until a test creates it.
    OpenDatabaseForClockTest() {
        install.folder.MakeCompanyDatabase();
        install.folder.AddCompany("Acme", "ACME");
    }
    ~OpenDatabaseForClockTest() override {
        // The open database and the clock name are global and would otherwise carry over into the
        // next test.
        Transfer::CloseClockData();
        Globals::CompanyClockName.clear();
    }
    std::vector<std::string> LogRows() const { return log.Rows(); }

    test::TestInstallation install;
    test::TestEventLog log{install};
    LoggingWindow window;
    ScopedMainWindow scoped{window};
};

TEST_F(OpenDatabaseForClockTest, OpensTheCurrentCompanysClockDatabase) {
    install.folder.MakeClockDatabase("ACME");
    Globals::CompanyClockName = "ACME";
    EXPECT_TRUE(OpenDatabaseForClock());
    ASSERT_TRUE(Transfer::ClockDatabase);
    EXPECT_THAT(window.lines, ElementsAre("Opening Database for Clock Name ACME"));
    EXPECT_EQ(window.errors, 0);
    EXPECT_TRUE(LogRows().empty());
}

TEST_F(OpenDatabaseForClockTest, FailuresAreLoggedAndShown) {
    const std::string missing = (install.folder.Path() / "Data" / "ACME.mdb").string();
    // The three names reach the three kinds of failure in turn: a known name without a file, an
    // unknown name, and a name that is no plain file name.
    Globals::CompanyClockName = "ACME";
    EXPECT_FALSE(OpenDatabaseForClock());
    Globals::CompanyClockName = "NOSUCH";
    EXPECT_FALSE(OpenDatabaseForClock());
    Globals::CompanyClockName = "../ACME";
    EXPECT_FALSE(OpenDatabaseForClock());
    EXPECT_FALSE(Transfer::ClockDatabase);
    EXPECT_EQ(window.errors, 3);
    EXPECT_THAT(LogRows(), ElementsAre("File not found | " + missing,
                                       "Clock name not found | Clock name 'NOSUCH' was not found in Company3.mdb",
                                       "System error | Clock name '../ACME' is not a plain file name."));
    // Each failed call writes two lines, the opening and then the error, so the errors of the
    // first two calls stand at 1 and 3.
    EXPECT_EQ(window.lines[1], "Error: file not found '" + missing + "'");
    EXPECT_EQ(window.lines[3], "Error: Clock name 'NOSUCH' was not found in Company3.mdb");
}

}  // namespace
}  // namespace qv
