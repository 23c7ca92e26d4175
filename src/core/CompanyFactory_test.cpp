/*
 * Exercises the loading of companies from a company database, the lookups by name and by clock
 * name, the entries logged for rows that cannot be used, and the replacing and emptying of the
 * list. The fixture gives each test a working folder of its own whose database holds "Acme Inc"
 * and "Beta". Further rows show up only after an Initialize or Refresh that follows them, because
 * the factory answers from what it loaded. Tests that read the event log open it through the
 * Globals before the load they watch.
 */
#include "core/CompanyFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/ClockEntryCollection.h"
#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::OleDate;
using classlib::Variant;
using Entry = std::pair<std::string, std::string>;

class CompanyFactoryTest : public ::testing::Test {
  protected:
    // Only Acme is given a clock database here, so a test that opens one for another company has
    // to make it first.
    void SetUp() override {
        company3_ = folder_.MakeCompanyDatabase();
        folder_.MakeClockDatabase("Acme");
        folder_.AddCompany("Acme Inc", "Acme");
        folder_.AddCompany("Beta", "BETA", "Beta", "Monthly");
    }
    // The Globals outlive the fixture: left set, they would carry this test's log into the next
    // one. The recordset goes before the database it was opened from.
    void TearDown() override {
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
    }

    // Writes bare columns, and a column left out stays Null. The tests of bad rows depend on that
    // to store a company without a name or a clock name.
    void AddRow(const test::WorkingFolder::Values& values) {
        test::WorkingFolder::Insert(company3_, "Company", values);
    }

    // Opens "TCLOG.MDB" as the main window does, so the load's entries are kept.
    void OpenEventLog() {
        Globals::LogDatabase = dao::Database::Open(folder_.MakeLogDatabase().string());
        Globals::LogRecordset = Globals::LogDatabase->OpenRecordset("LogTable", dao::RecordsetType::Table);
    }
    // Needs OpenEventLog first, since it reads through the database held in the Globals. Ordering
    // by Counter returns the entries as they were written, so tests can address them by index.
    std::vector<Entry> EventLog() {
        std::vector<Entry> entries;
        auto rs = Globals::LogDatabase->OpenRecordset(
            "SELECT EventType, EventDes FROM LogTable ORDER BY Counter", dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext()) {
            entries.emplace_back(classlib::CStr(rs->Field("EventType")),
                                 classlib::CStr(rs->Field("EventDes")));
        }
        return entries;
    }

    test::WorkingFolder folder_;
    std::filesystem::path company3_;
    CompanyFactory factory_;
};

// Keeps the order of the list, so a comparison with the result checks the order as well as the
// names.
std::vector<std::string> Names(const std::vector<std::shared_ptr<Company>>& companies) {
    std::vector<std::string> names;
    for (const auto& company : companies) names.push_back(company->Name());
    return names;
}

TEST_F(CompanyFactoryTest, LoadsAndLooksUpCompaniesIgnoringCase) {
    // The first of two names that differ only in case wins.
    folder_.AddCompany("ACME INC", "Other");
    factory_.Initialize(company3_.string());

    EXPECT_EQ(factory_.DatabaseName(), company3_.string());
    // Three rows are stored but two are listed: "ACME INC" falls together with "Acme Inc", and its
    // clock name "Other" finds nothing below.
    EXPECT_EQ(Names(factory_.GetCompanyList()), (std::vector<std::string>{"Acme Inc", "Beta"}));
    auto acme = factory_.GetCompany("ACME inc");
    EXPECT_EQ(acme->ClockName(), "Acme");
    EXPECT_EQ(acme->PayPeriodType(), "Weekly");
    // The week starts on 1/1/2024, and its end is one minute before the next start on 1/8/2024.
    EXPECT_EQ(classlib::CStr(Variant(acme->PayPeriodEnd())), "1/7/2024 11:59:00 PM");
    EXPECT_EQ(factory_.GetCompanyByClockName("ACME"), acme);
    EXPECT_EQ(factory_.GetCompanyByClockName("beta"), factory_.GetCompany("Beta"));
    EXPECT_EQ(factory_.GetCompanyByClockName("Other"), nullptr);

    // The clock database is found through the company.
    EXPECT_NO_THROW(dao::Database::Open(acme->QuorivelDatabaseFilename() + ".mdb"));

    // A lookup by name answers an unknown company with an empty object, while one by clock name
    // returns null. The file name "/" is the separator between an empty directory and an empty
    // clock name. The count of 2 shows that asking adds nothing to the list.
    auto nobody = factory_.GetCompany("Nobody");
    ASSERT_NE(nobody, nullptr);
    EXPECT_EQ(nobody->QuorivelDatabaseFilename(), "/");
    EXPECT_EQ(factory_.Count(), 2);
}

TEST_F(CompanyFactoryTest, StoredWindowsFolderReadsWithSlashes) {
    folder_.MakeClockDatabase("DELTA", "Delta Data");
    // Builds the folder in its Windows form: a path such as /tmp/x/Delta Data is stored as
    // \tmp\x\Delta Data\\, with two separators at the end. The load has to turn the slashes and
    // drop both trailing ones.
    std::string stored = folder_.File("Delta Data").string() + "\\\\";
    std::replace(stored.begin(), stored.end(), '/', '\\');
    // Day number 45292 is 1/1/2024 and 0.25 of a day is 6:00 AM; date and time of day are separate
    // columns.
    AddRow({{"Company", "Delta"},
            {"Clock Name", "DELTA"},
            {"Directory", stored},
            {"Current Start Date", OleDate(45292.0)},
            {"Pay Period Type", "custom"},
            {"Current Start Time", OleDate(0.25)},
            {"CustomDays", 10}});
    factory_.Initialize(company3_.string());

    auto delta = factory_.GetCompanyByClockName("delta");
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->DatabaseDirectory(), folder_.File("Delta Data").string());
    EXPECT_EQ(delta->CustomPayPeriodLength(), 10);
    auto db = dao::Database::Open(delta->QuorivelDatabaseFilename() + ".mdb");
    EXPECT_TRUE(db->TableExists("Clock Data Table"));
}

TEST_F(CompanyFactoryTest, BadRowsAreLoggedAndListedByNameOrLeftOut) {
    OpenEventLog();
    AddRow({{"Company", "Gamma"},
            {"Directory", "/g"},
            {"Current Start Date", OleDate(45292.0)},
            {"Pay Period Type", "weekly"},
            {"Current Start Time", OleDate(0.0)}});
    AddRow({{"Clock Name", "NAMELESS"},
            {"Directory", "/n"},
            {"Current Start Date", OleDate(45292.0)},
            {"Pay Period Type", "weekly"},
            {"Current Start Time", OleDate(0.0)}});
    factory_.Initialize(company3_.string());

    // Gamma has no clock name: listed under its name as a company without a row.
    EXPECT_EQ(factory_.Count(), 3);
    // A name that is not listed would give the same empty company, so it is the count of 3 above
    // that shows Gamma in the list.
    auto gamma = factory_.GetCompany("gamma");
    EXPECT_EQ(gamma->Name(), "");
    EXPECT_EQ(gamma->QuorivelDatabaseFilename(), "/");
    EXPECT_EQ(factory_.GetCompanyByClockName("NAMELESS"), nullptr);

    const auto log = EventLog();
    // A failed row logs nine entries: the error, then one for each of eight values. The missing
    // clock name shows as nothing, the missing CustomDays as "[Blank]".
    const std::vector<Entry> gammaEntries = {
        {"CompanyFactory.LoadCompanies", "Error: 94 - Invalid use of Null"},
        {"LoadCompanies (Cont)", "CompanyName = Gamma"},
        {"LoadCompanies (Cont)", "ClockName = "},
        {"LoadCompanies (Cont)", "Directory = /g"},
        {"LoadCompanies (Cont)", "Clock Table Updated = "},
        {"LoadCompanies (Cont)", "Current Start Date = 1/1/2024"},
        {"LoadCompanies (Cont)", "Pay Period Type = weekly"},
        {"LoadCompanies (Cont)", "Current Start Time = 12:00:00 AM"},
        {"LoadCompanies (Cont)", "CustomDays = [Blank]"},
    };
    // Gamma fills entries 0 to 8 and the nameless row's first failure 9 to 17, so its second
    // starts at 18. Without 19 entries the indexes below would run past the end.
    ASSERT_GE(log.size(), 2 * 9 + 1u);
    EXPECT_EQ(std::vector<Entry>(log.begin(), log.begin() + 9), gammaEntries);
    // The nameless row fails twice: making the company and listing it.
    EXPECT_EQ(log[9].second, "Error: 94 - Invalid use of Null");
    EXPECT_EQ(log[18].second, "Error: 94 - Invalid use of Null");
    EXPECT_EQ(log.back(), Entry("CompanyFactory.Initialize", "Filename = " + company3_.string()));
}

TEST_F(CompanyFactoryTest, MissingDatabaseFailsWithAnEmptyList) {
    // Fills the list first, so that the zero count later shows the failed load emptied it. The log
    // is opened only afterwards, which keeps this load out of the seven entries counted.
    factory_.Initialize(company3_.string());
    OpenEventLog();
    const std::string missing = folder_.File("elsewhere/company3.mdb").string();
    try {
        factory_.Initialize(missing);
        FAIL() << "no failure";
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 3024);
    }
    EXPECT_EQ(factory_.Count(), 0);
    const auto log = EventLog();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].first, "CompanyFactory.LoadCompanies");
    // rfind from position 0 matches only at the start, so the rest of the message is left open.
    EXPECT_EQ(log[0].second.rfind("Error: 3024 - ", 0), 0u);
    EXPECT_EQ(log[1], Entry("LoadCompanies (Cont)", "DB is Nothing, Filename is [" + missing + "]"));
    EXPECT_EQ(log[2], Entry("LoadCompanies (Cont)", "rs is Nothing"));
    EXPECT_EQ(log[3].second, "Error: 91 - Object variable or With block variable not set");
    EXPECT_EQ(log[6].second, "Error: 91 - Object variable or With block variable not set");
}

TEST_F(CompanyFactoryTest, RefreshReplacesAndDisposeEmpties) {
    factory_.Initialize(company3_.string());
    auto before = factory_.GetCompany("Acme Inc");
    // Day 45300 lies in the week that starts at 45292 + 7 = 45299. The resync moves only this
    // object: the reload reads 45292 from the row again, and the old object, still held here,
    // keeps 45299.
    before->ResyncPayPeriod(OleDate(45300.0));
    folder_.AddCompany("Zeta", "ZETA");

    factory_.Refresh();
    EXPECT_EQ(factory_.Count(), 3);
    auto after = factory_.GetCompany("Acme Inc");
    EXPECT_NE(after, before);
    EXPECT_EQ(after->PayPeriodStart(), OleDate(45292.0));
    EXPECT_EQ(before->PayPeriodStart(), OleDate(45299.0));

    // Lookups still work on the emptied factory and answer as they do for unknown names.
    factory_.Dispose();
    EXPECT_EQ(factory_.Count(), 0);
    EXPECT_EQ(factory_.GetCompany("Acme Inc")->Name(), "");
    EXPECT_EQ(factory_.GetCompanyByClockName("Acme"), nullptr);
}

TEST_F(CompanyFactoryTest, GetClockListLoadsThePollList) {
    test::WorkingFolder::Insert(company3_, "PollT", {{"LocationName", "Front"}, {"LocationID", 1}});
    test::WorkingFolder::Insert(company3_, "PollT", {{"LocationName", "Back"}, {"LocationID", 2}});
    factory_.Initialize(company3_.string());
    // No path is passed here, so the database named to Initialize decides where the poll list
    // comes from.
    auto list = factory_.GetClockList();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Item(2)->Name(), "Back");
    EXPECT_FALSE(list->Enabled());
}

}  // namespace
}  // namespace qv
