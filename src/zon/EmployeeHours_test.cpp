/*
 * Drives the hours inquiry from its raw text to hours, status and reply line, against an
 * installation with real database files that the fixture builds. Tests add punches first and then
 * load an inquiry, since the rows are read during Load. The pay period's start cannot be read from
 * outside, so it is inferred from the hours counted. Other tests cover refused clock names,
 * unreadable inquiries and a row that fails in the middle of the count.
 */
#include "zon/EmployeeHours.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/NullMainWindow_test.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

using classlib::DateSerial;

const std::string kFs = "\x1C";

// Builds the text as the terminal sends it, with the leading ENQ and without the CR LF.
std::string Inquiry(const std::string& clock, const std::string& card, const std::string& when) {
    return "\x05" + clock + kFs + card + kFs + when;
}

class EmployeeHoursTest : public ::testing::Test {
  protected:
    // The statement has no WHERE, so it sets whatever rows the table holds. Call it before Load,
    // which reads these values.
    void SetCompanyInfo(classlib::OleDate start, const std::string& type, int customDays = 0) {
        dao::Database::Open(zon.clockDatabase.string())
            ->Execute(
                "UPDATE CompanyInfoT SET [Current Start Date] = ?, [Pay Period Type] = ?, CustomDays = ?",
                {classlib::Variant(start), classlib::Variant(type), classlib::Variant(customDays)});
    }
    // The test framework builds a new fixture for each test, so punches and log rows do not carry
    // over.
    test::ZonInstallation zon;
};

TEST_F(EmployeeHoursTest, AnswersNameTodayAndPeriodHours) {
    // Monday of the period: 8 hours.
    zon.AddPunch(357, "I", DateSerial(2024, 3, 11), "08:00");
    // An out punch passes an empty in time and gives its own time last.
    zon.AddPunch(357, "O", DateSerial(2024, 3, 11), "", "16:00");
    // The inquiry's day: 4 + 4.5 - 0.5 hours.
    zon.AddPunch(357, "I", zon.today, "08:00");
    zon.AddPunch(357, "O", zon.today, "", "12:00");
    // The lunch start at 12:00 sets the lunch flag, and the in at 12:30 clears it again, so the
    // final status comes from the out at 17:00.
    zon.AddPunch(357, "LO", zon.today, "12:00");
    zon.AddPunch(357, "LI", zon.today, "", "12:30");
    zon.AddPunch(357, "I", zon.today, "12:30");
    zon.AddPunch(357, "O", zon.today, "", "17:00");
    // Inserted directly because the row needs ALunch. It has no time, so it sorts at midnight,
    // ahead of the day's other punches.
    test::WorkingFolder::Insert(
        zon.clockDatabase, "Clock Data Table",
        {{"Card ID", 357}, {"Punch Type", "AL"}, {"Date In", zon.today}, {"ALunch", 0.5}});

    EmployeeHours hours;
    // The lower-case clock name must find the same clock as "ACME" below.
    hours.Load(Inquiry("acme", "357", "3/15/2024 17:30"));
    EXPECT_TRUE(hours.IsValid());
    EXPECT_EQ(hours.EmployeeName(), "Pat Doe");
    EXPECT_DOUBLE_EQ(hours.TodayHours(), 8);
    // 8 hours on Monday and 8 on the inquiry's day. The lunch pair itself adds nothing; the half
    // hour comes off through the "AL" row.
    EXPECT_DOUBLE_EQ(hours.PeriodHours(), 16);
    EXPECT_EQ(hours.status(), "Not At Work");
    EXPECT_EQ(EmployeeHours::ReplyLine(Inquiry("ACME", "357", "3/15/2024 17:30")),
              "Pat Doe" + kFs + "8" + kFs + "16\r\n");
}

TEST_F(EmployeeHoursTest, UnknownCardsAndClocksGetAnEmptyNameAndZeroHours) {
    // Card 358 has a full shift but no employee row, so its 8 hours must not show up in the reply.
    zon.AddPunch(358, "C", zon.today, "08:00", "16:00");
    const std::string zero = kFs + "0" + kFs + "0\r\n";
    EXPECT_EQ(EmployeeHours::ReplyLine(Inquiry("ACME", "358", "3/15/2024 17:30")), zero);
    // "x" reads as card 0, which is an unknown card and not an invalid inquiry.
    EXPECT_EQ(EmployeeHours::ReplyLine(Inquiry("ACME", "x", "3/15/2024 17:30")), zero);
    EXPECT_EQ(EmployeeHours::ReplyLine(Inquiry("OTHER", "357", "3/15/2024 17:30")), zero);
}

TEST_F(EmployeeHoursTest, InvalidInquiriesGetABareLineEnd) {
    // Three cases have an empty piece, one has two pieces instead of three, one has an unreadable
    // date and one a card id beyond 32 bits. The two-piece literal is split after the ENQ because
    // a hex escape takes in the hex digits that follow it, here the A and C of the name.
    for (const std::string& inquiry :
         {Inquiry("ACME", "", "3/15/2024 17:30"), Inquiry("", "357", "3/15/2024"), Inquiry("ACME", "357", ""),
          std::string("\x05"
                      "ACME") +
              kFs + "357",
          Inquiry("ACME", "357", "not a date"), Inquiry("ACME", "99999999999", "3/15/2024")}) {
        EXPECT_EQ(EmployeeHours::ReplyLine(inquiry), "\r\n") << inquiry;
    }
    // Loaded directly, an empty piece is reported through IsValid and raises nothing.
    EmployeeHours hours;
    hours.Load(Inquiry("ACME", "", "3/15/2024"));
    EXPECT_FALSE(hours.IsValid());
    EXPECT_EQ(hours.InvalidReason(), "");
}

TEST_F(EmployeeHoursTest, AClockNameThatIsNoPlainNameIsRefusedAndLogged) {
    // Covers a path with a slash, one with a backslash, and the bare parent folder name.
    for (const std::string name : {"../Data/ACME", "Data\\ACME", ".."}) {
        EXPECT_EQ(EmployeeHours::ReplyLine(Inquiry(name, "357", "3/15/2024 17:30")), "\r\n");
    }
    const auto rows = zon.LogRows();
    // One log row for each refused name, in the order they were sent.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(
        rows[0],
        "Hours inquiry refused | The clock name [../Data/ACME] is not a plain name; no file is opened.");
}

TEST_F(EmployeeHoursTest, PayPeriodMovesForwardOnePeriodAtMost) {
    // The last field is the expected start of the period, which the loop turns into an expected
    // number of days.
    struct Case {
        const char* type;
        classlib::OleDate start;
        int customDays;
        classlib::OleDate inquiry;
        classlib::OleDate periodStart;
    };
    // The cases sit on either side of a period's end: the last day keeps the start, and the day
    // after moves it. Weekly on 20 March still gives 9 March, since the start moves once at most.
    // The lower-case "weekly" matches no type and keeps the stored start.
    const Case cases[] = {
        {"Weekly", DateSerial(2009, 3, 2), 0, DateSerial(2009, 3, 8), DateSerial(2009, 3, 2)},
        {"Weekly", DateSerial(2009, 3, 2), 0, DateSerial(2009, 3, 9), DateSerial(2009, 3, 9)},
        {"Weekly", DateSerial(2009, 3, 2), 0, DateSerial(2009, 3, 20), DateSerial(2009, 3, 9)},
        {"weekly", DateSerial(2009, 3, 2), 0, DateSerial(2009, 3, 20), DateSerial(2009, 3, 2)},
        {"BiWeekly", DateSerial(2009, 3, 2), 0, DateSerial(2009, 3, 16), DateSerial(2009, 3, 16)},
        {"SemiMonthly", DateSerial(2009, 3, 16), 0, DateSerial(2009, 3, 31), DateSerial(2009, 3, 16)},
        {"SemiMonthly", DateSerial(2009, 3, 16), 0, DateSerial(2009, 4, 1), DateSerial(2009, 4, 1)},
        {"SemiMonthly", DateSerial(2009, 3, 1), 0, DateSerial(2009, 3, 16), DateSerial(2009, 3, 16)},
        {"Monthly", DateSerial(2009, 2, 1), 0, DateSerial(2009, 2, 28), DateSerial(2009, 2, 1)},
        {"Monthly", DateSerial(2009, 2, 1), 0, DateSerial(2009, 3, 1), DateSerial(2009, 3, 1)},
        {"Custom", DateSerial(2009, 3, 2), 10, DateSerial(2009, 3, 12), DateSerial(2009, 3, 12)},
        {"Accrued Custom", DateSerial(2009, 3, 2), 10, DateSerial(2009, 3, 11), DateSerial(2009, 3, 2)},
    };
    // One hour on every day of February to April 2009: the period hours count the days.
    for (int day = 0; day < 89; ++day) {
        // 28 + 31 + 30 days make 89. The punches reach beyond both ends of the tested periods, so
        // a bound that is off by one day changes the sum.
        zon.AddPunch(357, "C", classlib::DateAdd("d", day, DateSerial(2009, 2, 1)), "08:00", "09:00");
    }
    for (const Case& c : cases) {
        SetCompanyInfo(c.start, c.type, c.customDays);
        // A new object for each case, because the totals add up across loads.
        EmployeeHours hours;
        hours.Load(Inquiry("ACME", "357", classlib::CStr(classlib::Variant(c.inquiry)) + " 23:00"));
        // Both end days count: from 9 to 20 March the difference is 11 and the expected hours are
        // 12.
        const double days = static_cast<double>(classlib::DateDiff("d", c.periodStart, c.inquiry) + 1);
        EXPECT_DOUBLE_EQ(hours.PeriodHours(), days)
            << c.type << " " << classlib::CStr(classlib::Variant(c.inquiry));
        // Whatever the period, the inquiry's own day holds one punch of one hour.
        EXPECT_DOUBLE_EQ(hours.TodayHours(), 1);
    }
}

TEST_F(EmployeeHoursTest, StatusFollowsTheLastPunches) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> punches;  // type, time on the inquiry's day
        const char* status;
    };
    // In the lunch case the out and the lunch start share a minute, so it also checks that the out
    // is handled first. With no punches the status stays empty.
    const Case cases[] = {
        {"lunch", {{"I", "08:00"}, {"O", "12:00"}, {"LO", "12:00"}}, "At Lunch"},
        {"break", {{"I", "08:00"}, {"BO", "10:00"}}, "On Break"},
        {"back from break", {{"I", "08:00"}, {"BO", "10:00"}, {"BI", "10:15"}}, "At Work"},
        {"in", {{"I", "08:00"}}, "At Work"},
        {"none", {}, ""},
    };
    int32_t card = 1000;
    for (const Case& c : cases) {
        // A new card for each case keeps the punches of earlier cases out of the result.
        zon.AddEmployee(++card, c.name);
        for (const auto& [type, time] : c.punches) {
            // The time must go to the side by which Load orders these types.
            const bool byOut = type == "O" || type == "BI" || type == "LI";
            zon.AddPunch(card, type, zon.today, byOut ? "" : time, byOut ? time : "");
        }
        EmployeeHours hours;
        hours.Load(Inquiry("ACME", std::to_string(card), "3/15/2024 17:30"));
        EXPECT_EQ(hours.status(), c.status) << c.name;
    }
}

TEST_F(EmployeeHoursTest, OvernightPairCountsForThePeriodNotForToday) {
    zon.AddPunch(357, "I", DateSerial(2024, 3, 14), "22:00");
    // 2 hours before midnight and 6 after make 8. They belong to 14 March, when the shift began,
    // so the inquiry's day shows 0.
    zon.AddPunch(357, "O", zon.today, "", "06:00");
    EmployeeHours hours;
    hours.Load(Inquiry("ACME", "357", "3/15/2024 17:30"));
    EXPECT_DOUBLE_EQ(hours.PeriodHours(), 8);
    EXPECT_DOUBLE_EQ(hours.TodayHours(), 0);
}

TEST_F(EmployeeHoursTest, AFailingRowIsLoggedWithoutABoxAndCountsNothing) {
    // Stands in for the main window and keeps the status lines for the checks below.
    struct LineWindow : test::NullMainWindow {
        std::vector<std::string> lines;
        void LogLine(const std::string& text, const std::vector<classlib::Variant>&) override {
            lines.push_back(text);
        }
    } window;
    ScopedMainWindow scoped{window};
    zon.AddPunch(357, "C", zon.today, "08:00", "15:20");
    // An "AL" row without ALunch: converting the null raises error 94, while the shift above it
    // must still count.
    test::WorkingFolder::Insert(zon.clockDatabase, "Clock Data Table",
                                {{"Card ID", 357}, {"Punch Type", "AL"}, {"Date In", zon.today}});
    MessageBoxRecorder boxes;
    EmployeeHours hours;
    hours.Load(Inquiry("ACME", "357", "3/15/2024 17:30"));
    // The unattended session must not wait for a click.
    EXPECT_TRUE(boxes.Prompts().empty());
    ASSERT_EQ(window.lines.size(), 1u);
    // Compares just the beginning, so the wording of the error's description may change.
    EXPECT_EQ(window.lines[0].rfind("Error in GetEmployeeStatus. 94 - ", 0), 0u);
    const auto rows = zon.LogRows();
    // Searched and not indexed, so other rows in the log do not matter.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.rfind("Error in GetEmployeeStatus. | 94 - ", 0) == 0;
    }));
    // 08:00 to 15:20 is 440 minutes, or 7.33 hours; the failed lunch row took nothing off.
    EXPECT_DOUBLE_EQ(hours.PeriodHours(), 7.33);
    EXPECT_TRUE(hours.IsValid());
}

}  // namespace
}  // namespace qv
