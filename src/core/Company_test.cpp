/*
 * Checks how a company takes over the values of its row and how it works out pay periods: the end
 * from start and type, the move to the period that holds a reference date, and the limits with the
 * time of day added. The companies are built in memory through Initialize, so no database is
 * involved. Dates are compared as text, in which midnight shows no time and day zero shows no
 * date.
 */
#include "core/Company.h"

#include <gtest/gtest.h>

#include "core/DateText_test.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using classlib::OleDate;
using classlib::Variant;

using test::Text;

// Only what the period arithmetic uses can be varied; the other row values are fixed. The default
// time of day is midnight.
Company MakeCompany(const std::string& type, OleDate start, int32_t customDays = 0,
                    OleDate timeOfDay = OleDate()) {
    Company company;
    company.Initialize("Acme", Variant::Null(), "ACME", "C:\\Data\\", start, type, timeOfDay, customDays);
    return company;
}

TEST(CompanyTest, PayPeriodEndByType) {
    // An end is one minute before the next start: weekly from 1/1 gives 1/8 less a minute, custom
    // with 10 days gives 1/11 less a minute. Semimonthly runs from the 1st to the 15th and from
    // the 16th to the month's last day, 2/29 in the leap year 2024, while a start on 2/20 ends on
    // 3/4. An unknown type yields a bare time without a day.
    struct Case {
        const char* type;
        OleDate start;
        int32_t customDays;
        const char* end;
    } cases[] = {
        {"weekly", DateTimeSerial(2024, 1, 1, 0, 0, 0), 0, "1/7/2024 11:59:00 PM"},
        {"Weekly", DateTimeSerial(2024, 1, 1, 0, 0, 0), 0, "1/7/2024 11:59:00 PM"},
        {"biweekly", DateTimeSerial(2024, 1, 1, 0, 0, 0), 0, "1/14/2024 11:59:00 PM"},
        {"semimonthly", DateTimeSerial(2024, 2, 1, 0, 0, 0), 0, "2/15/2024 11:59:00 PM"},
        {"semimonthly", DateTimeSerial(2024, 2, 16, 0, 0, 0), 0, "2/29/2024 11:59:00 PM"},
        {"semimonthly", DateTimeSerial(2024, 2, 20, 0, 0, 0), 0, "3/4/2024 11:59:00 PM"},
        // Built from the first of a month: midnight whatever the start's time.
        {"SemiMonthly", DateTimeSerial(2024, 2, 16, 6, 0, 0), 0, "2/29/2024 11:59:00 PM"},
        {"monthly", DateTimeSerial(2024, 1, 1, 0, 0, 0), 0, "1/31/2024 11:59:00 PM"},
        {"monthly", DateTimeSerial(2024, 1, 15, 0, 0, 0), 0, "2/14/2024 11:59:00 PM"},
        {"monthly", DateTimeSerial(2024, 12, 1, 0, 0, 0), 0, "12/31/2024 11:59:00 PM"},
        {"custom", DateTimeSerial(2024, 1, 1, 0, 0, 0), 10, "1/10/2024 11:59:00 PM"},
        {"Accrued Custom", DateTimeSerial(2024, 1, 1, 0, 0, 0), 10, "1/10/2024 11:59:00 PM"},
        {"fortnightly", DateTimeSerial(2024, 1, 1, 0, 0, 0), 0, "11:59:00 PM"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows fail at the same line.
        SCOPED_TRACE(std::string(c.type) + " from " + Text(c.start));
        EXPECT_EQ(Text(MakeCompany(c.type, c.start, c.customDays).PayPeriodEnd()), c.end);
    }
}

TEST(CompanyTest, InitializeTakesTheRowValues) {
    Company company;
    // Values that do not fit are softened, not refused: "not a date" becomes the zero date and
    // "12abc" its leading number 12. The time of day loses its seconds, 6:30:45 becoming 6:30:00.
    company.Initialize("Acme", "not a date", "ACME", "C:\\Data\\\\", DateTimeSerial(2024, 1, 1, 0, 0, 0),
                       "Weekly", DateTimeSerial(1899, 12, 30, 6, 30, 45), "12abc");
    EXPECT_EQ(company.Name(), "Acme");
    EXPECT_EQ(company.ClockName(), "ACME");
    EXPECT_EQ(company.ClockDataTableLastUpdated(), OleDate());
    // A stored Windows folder reads with "/" and loses its trailing separators.
    EXPECT_EQ(company.DatabaseDirectory(), "C:/Data");
    EXPECT_EQ(company.QuorivelDatabaseFilename(), "C:/Data/ACME");
    EXPECT_EQ(Text(company.TimeOfDayStart()), "6:30:00 AM");
    EXPECT_EQ(company.CustomPayPeriodLength(), 12);
    EXPECT_EQ(company.PayPeriodType(), "Weekly");

    Company empty;
    EXPECT_EQ(empty.QuorivelDatabaseFilename(), "/");
    EXPECT_EQ(empty.CustomPayPeriodLength(), 0);
}

TEST(CompanyTest, InitializeWithANullValueFailsAndChangesNothing) {
    Company company;
    // The Null clock name comes after a valid company name. The name staying empty shows that
    // nothing is stored before all values have been converted.
    EXPECT_THROW(company.Initialize("Acme", Variant::Null(), Variant::Null(), "/data", OleDate(45292.0),
                                    "weekly", OleDate(), 0),
                 classlib::RuntimeError);
    EXPECT_EQ(company.Name(), "");
    EXPECT_EQ(company.QuorivelDatabaseFilename(), "/");
}

TEST(CompanyTest, ResyncMovesForwardByWholePeriodsOnly) {
    // From 1/1 the start moves by 7 days to 1/8 and 1/15, and stays there for 1/20 because 1/22
    // lies beyond it. At 11:59:30 PM on 1/7 the shown end has passed, yet the period holds until
    // 1/8 begins. A reference before the start moves nothing back.
    struct Case {
        OleDate reference;
        const char* start;
        const char* end;
    } cases[] = {
        {DateTimeSerial(2024, 1, 20, 10, 0, 0), "1/15/2024", "1/21/2024 11:59:00 PM"},
        {DateTimeSerial(2024, 1, 7, 23, 59, 30), "1/1/2024", "1/7/2024 11:59:00 PM"},
        {DateTimeSerial(2024, 1, 8, 0, 0, 0), "1/8/2024", "1/14/2024 11:59:00 PM"},
        {DateTimeSerial(2023, 6, 1, 0, 0, 0), "1/1/2024", "1/7/2024 11:59:00 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.reference));
        // A new company for each row, because a resync changes the start it works from.
        Company company = MakeCompany("weekly", DateTimeSerial(2024, 1, 1, 0, 0, 0));
        company.ResyncPayPeriod(c.reference);
        EXPECT_EQ(Text(company.PayPeriodStart()), c.start);
        EXPECT_EQ(Text(company.PayPeriodEnd()), c.end);
    }

    Company monthly = MakeCompany("monthly", DateTimeSerial(2024, 1, 15, 0, 0, 0));
    // The steps are 2/15 and 3/15; the next, 4/15, would pass the reference.
    monthly.ResyncPayPeriod(DateTimeSerial(2024, 3, 20, 0, 0, 0));
    EXPECT_EQ(Text(monthly.PayPeriodStart()), "3/15/2024");
}

TEST(CompanyTest, ResyncOfAPeriodThatDoesNotAdvanceReturnsUnchanged) {
    // With a step of zero or less, repeated moves would never reach 6/1, so the call has to give
    // up and keep the start.
    for (auto [type, days] : {std::pair{"unknown", 0}, {"custom", 0}, {"custom", -3}}) {
        SCOPED_TRACE(std::string(type) + " " + std::to_string(days));
        Company company = MakeCompany(type, DateTimeSerial(2024, 1, 1, 0, 0, 0), days);
        company.ResyncPayPeriod(DateTimeSerial(2024, 6, 1, 0, 0, 0));
        EXPECT_EQ(Text(company.PayPeriodStart()), "1/1/2024");
    }
}

TEST(CompanyTest, PeriodDateTimesCarryTheTimeOfDayStart) {
    Company midnight = MakeCompany("weekly", DateTimeSerial(2024, 1, 1, 0, 0, 0));
    EXPECT_EQ(Text(midnight.PayPeriodStartDateTime()), "1/1/2024");
    // One second before PayPeriodEnd. With a 6:00 AM day start the same limit moves six hours on,
    // to 5:58:59 AM on 1/8.
    EXPECT_EQ(Text(midnight.PayPeriodEndDateTime()), "1/7/2024 11:58:59 PM");

    Company early =
        MakeCompany("weekly", DateTimeSerial(2024, 1, 1, 0, 0, 0), 0, classlib::TimeSerial(6, 0, 0));
    EXPECT_EQ(Text(early.PayPeriodStartDateTime()), "1/1/2024 6:00:00 AM");
    EXPECT_EQ(Text(early.PayPeriodEndDateTime()), "1/8/2024 5:58:59 AM");
}

}  // namespace
}  // namespace qv
