/*
 * Checks the level table lookup and both filling procedures against a test company with its own
 * clock database and settings. The two fixtures differ in what they need: the string version only
 * needs the company, while the line version also writes to the event log and so sets up a log
 * database and a clock number in Globals. The expected values rest on the employee rows of that
 * database, where badge 1 has department 10 and job "work".
 */
#include "records/TransferAssignment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"
#include "records/ClockCompany_test.h"
#include "records/RecordErrors_test.h"

namespace qv {
namespace {

using classlib::Variant;

TEST(GetLevelTableTest, NamesTheTableAndColumnsOfALevel) {
    struct Case {
        const char* level;
        const char* table;
        const char* key;
        const char* name;
    };
    const Case cases[] = {
        {"LEVEL1", "Employee Table", "Card ID", "Name"},
        {"LEVEL2", "DeptCodes", "Department", ""},
        {"LEVEL3", "JobCodes", "JobNumber", ""},
        {"LEVEL4", "Level4T", "k", "n"},
        {"LEVEL5", "Level5T", "k", "n"},
        {"level2", "t", "k", "n"},
        {"LEVEL6", "t", "k", "n"},
    };
    for (const Case& c : cases) {
        // The outputs start with marker values, so a result that was left alone ("k", "n") can be
        // told from one that was cleared ("").
        std::string table = "t";
        std::array<std::string, 2> fields = {"k", "n"};
        Transfer::GetLevelTable(c.level, table, fields);
        EXPECT_EQ(table, c.table) << c.level;
        EXPECT_EQ(fields[0], c.key) << c.level;
        EXPECT_EQ(fields[1], c.name) << c.level;
    }
}

class AssignHomeDepartmentAndJobTest : public ::testing::Test {
  protected:
    // Takes department and job by value and returns them after the call, so one comparison covers
    // both the filled and the untouched value.
    std::pair<std::string, std::string> Assign(const std::string& punchType, const std::string& badge,
                                               std::string department, std::string job) {
        Transfer::AssignHomeDepartmentAndJob(punchType, badge, department, job);
        return {department, job};
    }
    test::ClockCompany clock;
};

TEST_F(AssignHomeDepartmentAndJobTest, BothSettingsOffNeverOpensTheDatabase) {
    Globals::CurrentCompany.reset();  // opening would fail
    // With no company an attempt to open the database would raise 91, so a plain return shows that
    // the settings were checked first.
    EXPECT_EQ(Assign("I", "1", "0", ""), std::make_pair(std::string("0"), std::string()));
}

TEST_F(AssignHomeDepartmentAndJobTest, FillsMissingValuesOfListedPunchTypes) {
    clock.SetSettings("assignhomedept=yes\r\nassigndefaultjob=yes\r\n");
    using Result = std::pair<std::string, std::string>;
    struct Case {
        const char* punchType;
        const char* badge;
        const char* department;
        const char* job;
        Result expected;
    };
    // "Z" is not in the list, and "i" shows that the match is case-sensitive. Badge "00123" is
    // looked up by its number, 123, and finds that employee's 12 and "W123". Badge 999 has no row,
    // so the "0" stays as it was and is not emptied.
    const Case cases[] = {
        {"O", "1", "0", "", {"10", "work"}},
        {"X", "1", "", "0", {"10", "work"}},
        {"SW", "1", "abc", "W12", {"10", "work"}},  // no leading number counts as missing
        {"Z", "1", "0", "", {"0", ""}},
        {"i", "1", "0", "", {"0", ""}},
        {"I", "1", "5", "12", {"5", "12"}},
        {"I", "1", "5", "", {"5", "work"}},
        {"I", "00123", "0", "", {"12", "W123"}},
        {"I", "999", "0", "", {"0", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Assign(c.punchType, c.badge, c.department, c.job), c.expected)
            << c.punchType << " badge " << c.badge;
    }
}

TEST_F(AssignHomeDepartmentAndJobTest, EachSettingFillsOnlyItsOwnValue) {
    clock.SetSettings("assignhomedept=yes\r\n");
    EXPECT_EQ(Assign("I", "1", "0", ""), std::make_pair(std::string("10"), std::string()));
    // The settings are read again on each call, so the second text takes effect within the same
    // test. Now the department keeps its "0" although it counts as 0, because its own setting is
    // off.
    clock.SetSettings("assigndefaultjob=yes\r\n");
    EXPECT_EQ(Assign("I", "1", "0", ""), std::make_pair(std::string("0"), std::string("work")));
}

TEST_F(AssignHomeDepartmentAndJobTest, ReadsThroughTheCallersOpenDatabaseAndLeavesItOpen) {
    clock.SetSettings("assignhomedept=yes\r\n");
    const auto held = dao::Database::Open(clock.database.string());
    std::string department = "0", job;
    Transfer::AssignHomeDepartmentAndJob("I", "1", department, job, held);
    EXPECT_EQ(department, "10");
    // The function closes what it opens itself, so this guards the case where the database belongs
    // to the caller.
    EXPECT_TRUE(held->IsOpen());
}

TEST_F(AssignHomeDepartmentAndJobTest, MissingDatabaseFailsLeavingTheValues) {
    clock.SetSettings("assignhomedept=yes\r\n");
    // With the file gone the opening fails, which happens before either string is assigned.
    std::filesystem::remove(clock.database);
    std::string department = "0", job = "j";
    EXPECT_THROW(Transfer::AssignHomeDepartmentAndJob("I", "1", department, job), classlib::RuntimeError);
    EXPECT_EQ(department, "0");
    EXPECT_EQ(job, "j");
}

class AssignDepartmentsAndJobsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // WriteEventLog is called throughout the function under test, and the log rows are read
        // back through this same database.
        logDatabase_ = dao::Database::Open(clock.install.folder.MakeLogDatabase().string());
        Globals::LogDatabase = logDatabase_;
        Globals::LogRecordset = logDatabase_->OpenRecordset("LogTable", dao::RecordsetType::Table);
        // This number becomes the first field of each filled line, the "5" in the expected texts.
        Globals::ClockNumber = 5;
    }
    void TearDown() override {
        // Globals outlive the test, so they are put back here; the recordset goes before the
        // database it was opened from.
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        Globals::ClockNumber = 0;
    }
    // "EventType|EventDes" of every event-log row.
    std::vector<std::string> Events() {
        // The rows are read in Counter order, so front() is the first entry written and back() the
        // last.
        std::vector<std::string> events;
        auto rs = logDatabase_->OpenRecordset("SELECT EventType, EventDes FROM LogTable ORDER BY Counter",
                                              dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext()) {
            events.push_back(classlib::CStr(rs->Field(0)) + "|" + classlib::CStr(rs->Field(1)));
        }
        return events;
    }
    // Builds the 13 fields a terminal sends, without a clock number; the leading "0" is the second
    // field of the 14-field result.
    static std::string Line(const std::string& badge, const std::string& department, const std::string& job,
                            const std::string& punchType) {
        return R"("0",")" + badge + R"(",")" + department + R"(",")" + job + R"(","","",")" + punchType +
               R"(","2024/3/1","08:30","","","","")";
    }

    test::ClockCompany clock;
    std::shared_ptr<dao::Database> logDatabase_;
};

TEST_F(AssignDepartmentsAndJobsTest, FillsADashedDepartmentAndLogsTwelveRows) {
    clock.SetSettings("assignhomedept=yes\r\n");
    // The lone dash is cleaned to an empty department, which then takes the home department 10,
    // while the job "A-1" loses its dash and is kept as "A1".
    EXPECT_EQ(Transfer::AssignDepartmentsAndJobs(Line("1", "-", "A-1", "I")),
              R"("5","0","1","10","A1","","","I","2024/3/1","08:30","","","","")");
    const std::vector<std::string> events = Events();
    // Six entries come before the filling starts, five more during it, and the result is the
    // twelfth. Adding or removing a log call changes this count. The assertion stops the test here
    // on a mismatch, before events[4] is read.
    ASSERT_EQ(events.size(), 12u);
    EXPECT_EQ(events.front(), "Assign Departments and Jobs|Data [" + Line("1", "-", "A-1", "I") + "]");
    EXPECT_EQ(events[4], "Begin|Replace \"-\" in Department");
    EXPECT_EQ(events.back(),
              R"(ResultOfFunction|"5","0","1","10","A1","","","I","2024/3/1","08:30","","","","")");
}

TEST_F(AssignDepartmentsAndJobsTest, FillsOnlyWhatTheSettingsAndPunchTypeAllow) {
    struct Case {
        const char* settings;
        const char* badge;
        const char* department;
        const char* job;
        const char* punchType;
        const char* filled;  // department and job fields of the result
    };
    // Without settings the dash is still cleaned but nothing is filled. "O" stays empty even with
    // both settings on, because this procedure's list lacks it, and badge 999 has no employee row.
    // The last case fills the job alone and leaves the department empty.
    const Case cases[] = {
        {"", "1", "-", "", "I", R"("","")"},
        {"assignhomedept=yes\r\nassigndefaultjob=yes\r\n", "1", "0", "", "I", R"("10","work")"},
        {"assignhomedept=yes\r\nassigndefaultjob=yes\r\n", "1", "7", "job", "I", R"("7","job")"},
        {"assignhomedept=yes\r\nassigndefaultjob=yes\r\n", "1", "", "", "O", R"("","")"},
        {"assignhomedept=yes\r\nassigndefaultjob=yes\r\n", "1", "", "", "C", R"("10","work")"},
        {"assignhomedept=yes\r\nassigndefaultjob=yes\r\n", "999", "", "", "I", R"("","")"},
        {"assigndefaultjob=yes\r\n", "1", "", "", "I", R"("","work")"},
    };
    for (const Case& c : cases) {
        clock.SetSettings(c.settings);
        // Only the badge, the filled pair and the punch type vary; the other fields must pass
        // through unchanged.
        EXPECT_EQ(Transfer::AssignDepartmentsAndJobs(Line(c.badge, c.department, c.job, c.punchType)),
                  std::string(R"("5","0",")") + c.badge + "\"," + c.filled + R"(,"","",")" + c.punchType +
                      R"(","2024/3/1","08:30","","","","")")
            << c.settings << c.punchType << " badge " << c.badge;
    }
}

TEST_F(AssignDepartmentsAndJobsTest, FailureWhileFillingGivesTheCleanedLine) {
    clock.SetSettings("assignhomedept=yes\r\nassigndefaultjob=yes\r\n");
    // Badge 2 fails while its home department is read. The line comes back with the lone dash
    // removed but with no clock number in front, so it still has 13 fields.
    EXPECT_EQ(Transfer::AssignDepartmentsAndJobs(Line("2", "-", "", "I")), Line("2", "", "", "I"));
    EXPECT_EQ(Events().back(), "AssignDepartmentsAndJobs Error|Location: Assigning Home Dept");

    // Without the file the failure comes earlier, at the opening, and the logged location changes
    // with it. The "0-" shows that cleaning was done before that point.
    std::filesystem::remove(clock.database);
    EXPECT_EQ(Transfer::AssignDepartmentsAndJobs(Line("1", "0-", "", "I")), Line("1", "0", "", "I"));
    EXPECT_EQ(Events().back(), "AssignDepartmentsAndJobs Error|Location: Set Database");
}

TEST_F(AssignDepartmentsAndJobsTest, ParsingFailuresReachTheCaller) {
    // Three fields and the clock number are too few for the parser, and its error 9 passes on
    // because it is raised before the try block.
    EXPECT_THAT([] { Transfer::AssignDepartmentsAndJobs(R"("0","1","2")"); }, test::RaisesError(9));
    // The job is 14 characters long, one over the limit, and this error too is raised before
    // filling begins, so the caller gets it instead of a cleaned line.
    test::ExpectArgumentError(
        [&] { Transfer::AssignDepartmentsAndJobs(Line("1", "0", "fourteen chars", "I")); },
        "JobNumber cannot exceed 13 characters.");
}

}  // namespace
}  // namespace qv
