/*
 * Checks the hours of a badge against punches written to a real clock database, with the
 * installation's current company supplying the pay period. The cases cover which rows are counted,
 * a last in that is still open, the order of punches within a minute, rounding, and errors that
 * must reach the caller. One test feeds TotalMinutes directly from a record set, without the
 * employee's own selection and sorting.
 */
#include "zon/Employee.h"

#include <gtest/gtest.h>

#include "core/Company.h"
#include "platform/classlib/Exception.h"
#include "records/DaoRecordSet.h"
#include "records/TotalMinutes.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::DateTimeSerial;

class EmployeeTest : public ::testing::Test {
  protected:
    // Uses the shared current company, so the move of its pay period can be checked after the
    // call.
    double Hours(int32_t badge, classlib::OleDate at) {
        Employee employee;
        employee.Init(badge, Globals::CurrentCompany);
        return employee.GetHours(at);
    }
    test::ZonInstallation zon;
};

TEST_F(EmployeeTest, CountsClosedPairsOfThePayPeriodThatHoldsTheMoment) {
    zon.AddPunch(357, "I", zon.today, "08:00");
    zon.AddPunch(357, "O", zon.today, "", "12:00");
    zon.AddPunch(357, "I", zon.today, "12:30");
    zon.AddPunch(357, "O", zon.today, "", "17:00");
    // Another badge, and the period before (the week starts on Monday 11 March).
    zon.AddPunch(358, "C", zon.today, "08:00", "16:00");
    // Sunday 10 March is the day before the period starts, so these 3 hours must stay out.
    zon.AddPunch(357, "C", DateSerial(2024, 3, 10), "20:00", "23:00");
    // Types that are not counted.
    zon.AddPunch(357, "LO", zon.today, "12:00");

    // 4 hours before the break and 4.5 after it.
    EXPECT_DOUBLE_EQ(Hours(357, DateTimeSerial(2024, 3, 15, 17, 30, 0)), 8.5);
    // The company's pay period was moved forward to that week.
    EXPECT_EQ(Globals::CurrentCompany->PayPeriodStart(), DateSerial(2024, 3, 11));
}

TEST_F(EmployeeTest, ALastInCountsUpToTheMomentAndSameMinuteOutsComeFirst) {
    zon.AddPunch(357, "I", zon.today, "08:00");
    // The in is the last punch, so 08:00 to 10:30 counts as 2.5 hours.
    EXPECT_DOUBLE_EQ(Hours(357, DateTimeSerial(2024, 3, 15, 10, 30, 0)), 2.5);

    // An out and an in of the same minute: the out closes 08:00, the in opens 10:00.
    zon.AddPunch(357, "I", zon.today, "10:00");
    // Added after the in of the same minute, so the result depends on the sort and not on the
    // order of insertion.
    zon.AddPunch(357, "O", zon.today, "", "10:00");
    // 2 closed hours from 08:00 to 10:00 plus 1 open hour up to 11:00.
    EXPECT_DOUBLE_EQ(Hours(357, DateTimeSerial(2024, 3, 15, 11, 0, 0)), 3.0);
}

TEST_F(EmployeeTest, RoundsToTwoDecimals) {
    zon.AddPunch(357, "C", zon.today, "08:00", "15:20");
    zon.AddPunch(358, "C", zon.today, "08:00", "08:40");
    EXPECT_DOUBLE_EQ(Hours(357, DateTimeSerial(2024, 3, 15, 18, 0, 0)), 7.33);
    // 40 minutes are 0.6667 hours, which round up to 0.67. Badge 359 below has no punches and
    // gives 0.
    EXPECT_DOUBLE_EQ(Hours(358, DateTimeSerial(2024, 3, 15, 18, 0, 0)), 0.67);
    EXPECT_DOUBLE_EQ(Hours(359, DateTimeSerial(2024, 3, 15, 18, 0, 0)), 0);
}

TEST_F(EmployeeTest, TotalMinutesReadsTheRowsOfARecordSet) {
    zon.AddPunch(357, "I", DateSerial(2024, 3, 14), "22:00");
    zon.AddPunch(357, "O", zon.today, "", "06:00");
    zon.AddPunch(357, "E", zon.today, "13:00", "13:30");
    // A row without a punch type must neither fail nor add minutes.
    test::WorkingFolder::Insert(zon.clockDatabase, "Clock Data Table", {{"Card ID", 357}});
    auto database = dao::Database::Open(zon.clockDatabase.string());
    // Ordered by Counter so that the in comes before its out.
    DaoRecordSet rows(database->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter"));
    TotalMinutes total;
    for (; !rows.Eof(); rows.MoveNext()) total.Add(rows);
    // 480 minutes overnight plus 30 from the "E" row, which carries both of its sides.
    EXPECT_EQ(total.Minutes(), 510);
}

TEST_F(EmployeeTest, FailuresReachTheCaller) {
    Employee noCompany;
    noCompany.Init(357, nullptr);
    EXPECT_THROW(noCompany.GetHours(zon.today), classlib::RuntimeError);

    // This company points to a folder without a clock database, so the failure comes from opening
    // it.
    auto elsewhere = std::make_shared<Company>();
    elsewhere->Initialize("Gone", classlib::Variant::Null(), "GONE",
                          zon.install.folder.File("Nowhere").string(), DateSerial(2024, 3, 11), "Weekly",
                          classlib::OleDate(), 0);
    Employee employee;
    employee.Init(357, elsewhere);
    EXPECT_THROW(employee.GetHours(zon.today), classlib::Exception);

    // An in without its time cannot be counted.
    test::WorkingFolder::Insert(zon.clockDatabase, "Clock Data Table",
                                {{"Card ID", 357},
                                 {"Punch Type", "C"},
                                 {"Date In", zon.today},
                                 {"Time In", classlib::TimeSerial(8, 0, 0)},
                                 {"Date Out", zon.today}});
    // The in side is complete, so the row passes the period filter; the missing out time stops the
    // count, and the error is not swallowed.
    EXPECT_THROW(Hours(357, DateTimeSerial(2024, 3, 15, 18, 0, 0)), classlib::RuntimeError);
}

}  // namespace
}  // namespace qv
