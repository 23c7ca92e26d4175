/*
 * Tests how a punch record's missing department and job number are filled from a map of employees
 * keyed by badge. The map tests load rows from databases built in a working folder and pin which
 * rows are kept, skipped or refused. The service tests share a fixture: it writes a settings text,
 * builds a service from that and the fixture's map, and the service then changes a record in
 * place. Employees must be in the map before the override call that looks them up.
 */
#include "records/TcdRecordOverrideService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ParameterOverride.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "records/NullTcdRecordOverrideService.h"
#include "records/RecordErrors_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::Variant;
using test::WorkingFolder;

TEST(EmployeeInfoMapTest, LoadsEveryEmployeeOfTheClockDatabase) {
    WorkingFolder folder;
    const auto file = folder.MakeClockDatabase("ACME");
    WorkingFolder::Insert(file, "Employee Table",
                          {{"Card ID", 1}, {"Home Department", 1234}, {"DefaultAssignment", "567"}});
    // No default assignment is given here, and the map reports it as an empty text, not as a
    // missing employee.
    WorkingFolder::Insert(file, "Employee Table", {{"Card ID", 2}, {"Home Department", 20}});
    // A second row of a badge is left out: the first one counts.
    WorkingFolder::Insert(file, "Employee Table",
                          {{"Card ID", 1}, {"Home Department", 99}, {"DefaultAssignment", "other"}});

    EmployeeInfoMap map;
    map.Load(*dao::Database::Open(file.string()));
    EXPECT_EQ(map.Count(), 2);
    ASSERT_TRUE(map.Contains(1));
    EXPECT_EQ(map.GetEmployeeInfo(1)->HomeDepartment(), 1234);
    EXPECT_EQ(map.GetEmployeeInfo(1)->DefaultAssignment(), "567");
    EXPECT_EQ(map.GetEmployeeInfo(2)->DefaultAssignment(), "");
    // An unknown badge gives a null pointer, so a caller must test the result before using it.
    EXPECT_EQ(map.GetEmployeeInfo(3), nullptr);
    EXPECT_FALSE(map.Contains(3));
    // Add refuses a badge the map already holds, here 2, while Load above quietly skips a repeated
    // row.
    EXPECT_THROW(map.Add(NewEmployeeInfo(2, 5, "")), classlib::ArgumentException);
}

TEST(EmployeeInfoMapTest, EmployeeWithoutHomeDepartmentIsPassedOverAndABadRowStopsTheLoad) {
    WorkingFolder folder;
    const auto file = folder.MakeClockDatabase("ACME");
    WorkingFolder::Insert(file, "Employee Table", {{"Card ID", 1}, {"Home Department", 10}});
    // No home department to give: one such employee must not stop every transfer.
    WorkingFolder::Insert(file, "Employee Table", {{"Card ID", 2}});
    WorkingFolder::Insert(file, "Employee Table", {{"Card ID", 3}, {"Home Department", 30}});
    // The text "ten" cannot become a number, so this row raises error 13. A wrong value is treated
    // more strictly than an absent one.
    WorkingFolder::Insert(file, "Employee Table", {{"Card ID", 4}, {"Home Department", "ten"}});
    WorkingFolder::Insert(file, "Employee Table", {{"Card ID", 5}, {"Home Department", 50}});

    EmployeeInfoMap map;
    // Rows go into the map as they are read, and nothing is undone on an error. Badges 1 and 3 are
    // in when badge 4 raises, badge 2 was skipped and badge 5 is not reached, which gives the
    // count of 2.
    EXPECT_THAT([&] { map.Load(*dao::Database::Open(file.string())); }, test::RaisesError(13));
    EXPECT_EQ(map.Count(), 2);
    EXPECT_FALSE(map.Contains(2));
    EXPECT_TRUE(map.Contains(3));

    // A database that Load cannot read its employees from raises an error, even though the map
    // still holds badges from the load above.
    const auto noTable = folder.MakeDatabase("company.sql", "company3.mdb");
    EXPECT_THROW(map.Load(*dao::Database::Open(noTable.string())), classlib::RuntimeError);
}

// A map holding badge 1 with home department 10 and default job "work".
class OverrideServiceTest : public ::testing::Test {
  protected:
    // Members are initialised before this body runs, so employees_ already points to an empty map
    // although it is declared further down.
    OverrideServiceTest() { employees_->Add(NewEmployeeInfo(1, 10, "work")); }

    // The settings are written before the ParameterOverride is made on the same folder, so they
    // are there whenever it reads them. The service receives the fixture's own map pointer.
    std::shared_ptr<TcdRecordOverrideService> Service(const std::string& settings) {
        folder_.WriteTextFile(ParameterOverride::kFileName, settings);
        return NewTcdRecordOverrideService(employees_,
                                           std::make_shared<ParameterOverride>(folder_.Path().string()));
    }
    // Goes through the record's setters, so their rules apply: a leading "P" may be dropped from
    // the punch type, and a job of more than 13 characters would raise an error.
    static TcdRecord Punch(int32_t badge, const std::string& punchType, const Variant& department,
                           const std::string& job = "") {
        TcdRecord record;
        record.SetBadgeId(badge);
        record.SetPunchType(punchType);
        record.SetDepartment(department);
        record.SetJobNumber(job);
        return record;
    }

    WorkingFolder folder_;
    std::shared_ptr<EmployeeInfoMap> employees_ = std::make_shared<EmployeeInfoMap>();
};

TEST_F(OverrideServiceTest, FillsOnlyAMissingDepartment) {
    struct Case {
        const char* settings;
        int32_t badge;
        Variant department;
        std::optional<int32_t> expected;
    };
    // Null and 0 both count as a missing department, so badge 1 gets 10 for either. With the
    // setting off or absent the value stays exactly as it was: 0 stays 0 and null stays null. A
    // department of 1 is kept, and badge 1000, which is not in the map, is left alone without an
    // error.
    const Case cases[] = {
        {"assignhomedept=yes", 1, Variant::Null(), 10},
        {"assignhomedept=yes", 1, 0, 10},
        {"assignhomedept=no", 1, 0, 0},
        {"", 1, Variant::Null(), std::nullopt},
        {"assignhomedept=yes", 1, 1, 1},
        {"assignhomedept=yes", 1000, 0, 0},
    };
    for (const Case& c : cases) {
        TcdRecord record = Punch(c.badge, "I", c.department);
        // A new service is made for each case, because each case brings its own settings text.
        Service(c.settings)->OverrideDepartment(record);
        EXPECT_EQ(record.Department(), c.expected) << c.settings << " badge " << c.badge;
    }
}

TEST_F(OverrideServiceTest, FillsOnlyAMissingJob) {
    struct Case {
        const char* settings;
        int32_t badge;
        const char* job;
        const char* expected;
    };
    // For a job, missing means the empty text. The unknown badge 1000 keeps its empty job.
    const Case cases[] = {
        {"assigndefaultjob=yes", 1, "", "work"},
        {"assigndefaultjob=no", 1, "", ""},
        {"assigndefaultjob=yes", 1, "task", "task"},
        {"assigndefaultjob=yes", 1000, "", ""},
    };
    for (const Case& c : cases) {
        TcdRecord record = Punch(c.badge, "I", 0, c.job);
        Service(c.settings)->OverrideJobNumber(record);
        EXPECT_EQ(record.JobNumber(), c.expected) << c.settings << " badge " << c.badge;
    }
}

TEST_F(OverrideServiceTest, OnlyOverridablePunchTypesAreFilled) {
    // Both settings are on and badge 1 has both values, so the punch type alone decides whether a
    // record is filled.
    const auto service = Service("assignhomedept=yes\r\nassigndefaultjob=yes\r\n");
    // "PI" is stored as "I" by the record itself.
    for (const char* type : {"I", "PI", "LO", "BO", "H", "P", "V", "B", "S", "T", "X", "A"}) {
        TcdRecord record = Punch(1, type, 0);
        service->OverrideDepartment(record);
        service->OverrideJobNumber(record);
        EXPECT_EQ(record.Department(), 10) << type;
        EXPECT_EQ(record.JobNumber(), "work") << type;
    }
    // The whole type must match, including its case: "LI" and "BI" are left alone although "I",
    // "LO" and "BO" are filled, and "i" is not "I".
    for (const char* type : {"O", "C", "E", "LI", "BI", "SW", "", "i"}) {
        TcdRecord record = Punch(1, type, 0);
        service->OverrideDepartment(record);
        service->OverrideJobNumber(record);
        EXPECT_EQ(record.Department(), 0) << type;
        EXPECT_EQ(record.JobNumber(), "") << type;
    }
}

TEST_F(OverrideServiceTest, InvalidEmployeeValuesFailAndLeaveTheRecord) {
    // Each value is one past its limit: 1000000000 against 999999999, and a text of 14 characters
    // against 13. The map accepts both, so the error appears when the value is put into a record.
    employees_->Add(NewEmployeeInfo(2, 1000000000, "fourteen chars"));
    const auto service = Service("assignhomedept=yes\r\nassigndefaultjob=yes\r\n");
    TcdRecord record = Punch(2, "I", 0);
    test::ExpectArgumentError([&] { service->OverrideDepartment(record); },
                              "Department must be between 0 and 999999999.");
    test::ExpectArgumentError([&] { service->OverrideJobNumber(record); },
                              "JobNumber cannot exceed 13 characters.");
    // The refused values were not stored, so the record still has what Punch gave it.
    EXPECT_EQ(record.Department(), 0);
    EXPECT_EQ(record.JobNumber(), "");
}

TEST_F(OverrideServiceTest, NullServiceChangesNothing) {
    Service("assignhomedept=yes\r\nassigndefaultjob=yes\r\n");
    // Held through the base type, as a caller would hold it. The record below would get 10 and
    // "work" from a service with these settings, so unchanged fields show that nothing was done.
    std::shared_ptr<TcdRecordOverrideService> service = std::make_shared<NullTcdRecordOverrideService>();
    TcdRecord record = Punch(1, "I", 0);
    service->OverrideDepartment(record);
    service->OverrideJobNumber(record);
    EXPECT_EQ(record.Department(), 0);
    EXPECT_EQ(record.JobNumber(), "");
}

}  // namespace
}  // namespace qv
