/*
 * Tests the record of one punch: what its setters accept, how it is written as a line, and when
 * two records are equal. Setters turn loose values such as texts, numbers and dates into typed
 * fields; what cannot be read becomes null, while a value out of range raises an error and leaves
 * the old one. The factory trims its texts and can turn on the writing of seconds. Many checks go
 * through ToTcdString, which writes 14 fields in a fixed order.
 */
#include "records/TcdRecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "records/RecordErrors_test.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::OleDate;
using classlib::TimeSerial;
using classlib::Variant;
using test::ExpectArgumentError;
using test::RaisesError;

// The record of the TCD line example: no in side, out on 1 January 2009 08:30.
TcdRecord ExampleRecord() {
    return NewTcdRecord("999", 1, 2, 3, "work", "level4", "level5", "I", Variant::Null(), Variant::Null(),
                        Variant(DateSerial(2009, 1, 1)), Variant(TimeSerial(8, 30, 0)), 6, "7");
}

TEST(TcdRecordTest, NewRecordWritesZerosAndEmptyFields) {
    TcdRecord record;
    EXPECT_EQ(record.ClockNumber(), "");
    // An optional counts as true whenever it holds a value, even 0, so this proves that the fields
    // are null and not just zero.
    EXPECT_FALSE(record.Department() || record.DateIn() || record.TimeIn() || record.DateOut() ||
                 record.Timeout() || record.Amount());
    // Sequence and badge are plain numbers and show 0, while a null department is written as an
    // empty field.
    EXPECT_EQ(record.ToTcdString(0), ",0,0,,,,,,,,,,,");
    EXPECT_EQ(record.ToTcdString(1), R"("","0","0","","","","","","","","","","","")");
}

TEST(TcdRecordTest, ToTcdStringWritesTheExampleLine) {
    TcdRecord record = ExampleRecord();
    EXPECT_EQ(record.ToTcdString(0), "999,1,2,3,work,level4,level5,I,,,2009/1/1,08:30,6,7");
    // Of the values tried, 1 puts quotes around the fields; 2 writes the same bare line as 0.
    EXPECT_EQ(record.ToTcdString(2), record.ToTcdString(0));
    EXPECT_EQ(record.ToTcdString(1),
              R"("999","1","2","3","work","level4","level5","I","","","2009/1/1","08:30","6","7")");

    // Null empties the field but keeps its comma, so the later fields stay in place. The sequence
    // number, unlike the department, may be negative.
    record.SetDepartment(Variant::Null());
    record.SetAmount("1.5");
    record.SetSequenceNumber(-4);
    EXPECT_EQ(record.ToTcdString(0), "999,-4,2,,work,level4,level5,I,,,2009/1/1,08:30,1.5,7");
    // Commas and quotes in texts are not escaped.
    record.SetLevel4("a,\"b");
    EXPECT_THAT(record.ToTcdString(1), testing::HasSubstr(R"("a,"b")"));
}

TEST(TcdRecordTest, SecondsAreWrittenOnlyForRecordsMadeWithThem) {
    // The same time goes into three records. The seconds are left out on writing unless the
    // factory's last argument is true, as it is for the first record.
    const Variant time(TimeSerial(8, 30, 45));
    TcdRecord with = NewTcdRecord("1", 0, 0, "", "", "", "", "I", Variant::Null(), time, Variant::Null(),
                                  Variant::Null(), Variant::Null(), "", true);
    TcdRecord bySetter;
    bySetter.SetTimeIn(time);
    EXPECT_THAT(with.ToTcdString(0), testing::HasSubstr(",08:30:45,"));
    EXPECT_THAT(NewTcdRecord("1", 0, 0, "", "", "", "", "I", Variant::Null(), time).ToTcdString(0),
                testing::HasSubstr(",08:30,"));
    EXPECT_THAT(bySetter.ToTcdString(0), testing::HasSubstr(",08:30,"));
}

TEST(TcdRecordTest, PunchTypeDropsLeadingPs) {
    // Leading P's are all dropped, unless the text is a single "P": "PPO" gives "O" and "PPP"
    // gives an empty text. A P further on stays, as in "PIP", and so does one after a blank,
    // because the setter does not trim. Lower-case "p" is not dropped.
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {{"PI", "I"},  {"P", "P"},   {"PPP", ""},   {"I", "I"}, {" PI", " PI"},
                 {"PPO", "O"}, {"pI", "pI"}, {"PIP", "IP"}, {"", ""}};
    for (const auto& c : cases) {
        TcdRecord record;
        record.SetPunchType(c.given);
        EXPECT_EQ(record.PunchType(), c.stored) << c.given;
    }
}

TEST(TcdRecordTest, JobNumberSetterRefusesMoreThan13CharactersTheFactoryKeepsThem) {
    TcdRecord record;
    record.SetJobNumber("1234567890123");
    EXPECT_EQ(record.JobNumber(), "1234567890123");
    ExpectArgumentError([&] { record.SetJobNumber("12345678901234"); },
                        "JobNumber cannot exceed 13 characters.");
    // The refused text did not replace the 13 characters stored before.
    EXPECT_EQ(record.JobNumber(), "1234567890123");

    // The blanks are trimmed, and the 14 characters left are stored without the setter's length
    // check.
    TcdRecord made = NewTcdRecord("1", 0, 0, "", " 12345678901234 ", "", "", "I");
    EXPECT_EQ(made.JobNumber(), "12345678901234");
}

TEST(TcdRecordTest, DepartmentTakesNumbersAndNumericTexts) {
    const struct {
        // Fractions round half to even, so "2.5" gives 2 and 3.5 gives 4. A thousands comma is
        // accepted. Text that is not wholly a number gives null, and so does a date, although a
        // date is stored as a number underneath.
        Variant given;
        std::optional<int32_t> stored;
    } cases[] = {
        {"0", 0},
        {"999", 999},
        {" 12 ", 12},
        {"2.5", 2},
        {3.5, 4},
        {"1,234", 1234},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12a", std::nullopt},
        {Variant::Null(), std::nullopt},
        {Variant(), std::nullopt},
        {Variant(DateSerial(2001, 1, 1)), std::nullopt},
        {999999999, 999999999},
    };
    for (const auto& c : cases) {
        TcdRecord record;
        // Starts from 7, so that a null result shows the old value was cleared and not merely
        // never set.
        record.SetDepartment(7);
        record.SetDepartment(c.given);
        EXPECT_EQ(record.Department(), c.stored) << classlib::CStr(c.given);
    }
}

TEST(TcdRecordTest, DepartmentOutOfRangeIsRefusedAndTheOldValueStays) {
    // The value -0.6 rounds to -1, so a fraction can be out of range too.
    for (const Variant& value : {Variant(-1), Variant("1000000000"), Variant(-0.6)}) {
        TcdRecord record;
        record.SetDepartment(5);
        ExpectArgumentError([&] { record.SetDepartment(value); },
                            "Department must be between 0 and 999999999.");
        EXPECT_EQ(record.Department(), 5);
    }
    TcdRecord record;
    // This text is too large for 32 bits, so the conversion fails with error 6 before the range
    // check and its message come into play.
    EXPECT_THAT([&] { record.SetDepartment("99999999999"); }, RaisesError(6));
    EXPECT_FALSE(record.Department());
    // The factory passes the error on.
    ExpectArgumentError([] { NewTcdRecord("1", 0, 0, -1, "", "", "", "I"); },
                        "Department must be between 0 and 999999999.");
}

TEST(TcdRecordTest, DateAndTimeSettersKeepTheirOwnPart) {
    const Variant evening(classlib::DateTimeSerial(2008, 1, 1, 22, 0, 0));
    const OleDate day = DateSerial(2008, 1, 1);
    // A default OleDate is day zero, 30 December 1899, at midnight. It stands below both for the
    // date of a bare time and for the time of a bare date.
    const OleDate dayZero;
    // A value with both parts gives each setter its own half. A plain number such as 1 is not
    // taken as a date, and "091020" gives null because the packed form is read by the line parser,
    // not by the setters.
    const struct {
        Variant given;
        std::optional<OleDate> date, time;
    } cases[] = {
        {evening, day, TimeSerial(22, 0, 0)},
        {"1/1/2008", day, dayZero},
        {"15:30", dayZero, TimeSerial(15, 30, 0)},
        {"2009/1/1 8:30am", DateSerial(2009, 1, 1), TimeSerial(8, 30, 0)},
        {"", std::nullopt, std::nullopt},
        {1, std::nullopt, std::nullopt},
        {Variant::Null(), std::nullopt, std::nullopt},
        {"091020", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TcdRecord record;
        // The one value goes to all four setters, so the in and out sides are held to the same
        // rule.
        record.SetDateIn(c.given);
        record.SetDateOut(c.given);
        record.SetTimeIn(c.given);
        record.SetTimeout(c.given);
        EXPECT_EQ(record.DateIn(), c.date) << classlib::CStr(c.given);
        EXPECT_EQ(record.DateOut(), c.date) << classlib::CStr(c.given);
        EXPECT_EQ(record.TimeIn(), c.time) << classlib::CStr(c.given);
        EXPECT_EQ(record.Timeout(), c.time) << classlib::CStr(c.given);
    }
    // A time without a date lands on day zero.
    TcdRecord record;
    record.SetDateIn("15:30");
    EXPECT_THAT(record.ToTcdString(0), testing::StartsWith(",0,0,,,,,,1899/12/30,"));
}

TEST(TcdRecordTest, AmountTakesNumbersInSinglePrecision) {
    TcdRecord record;
    record.SetAmount("6");
    EXPECT_EQ(record.Amount(), 6.0f);
    // The double 0.1 is narrowed when stored, so it is compared with 0.1f; the two differ as
    // doubles.
    record.SetAmount(0.1);
    EXPECT_EQ(record.Amount(), 0.1f);
    // Single precision ends near 3.4E38, so 1E39 overflows with error 6 and the earlier 0.1 stays.
    EXPECT_THAT([&] { record.SetAmount("1E39"); }, RaisesError(6));
    EXPECT_EQ(record.Amount(), 0.1f);
    record.SetAmount("");
    EXPECT_FALSE(record.Amount());
    // A value is set first so that the unreadable "x" can be seen to clear it, without an error.
    record.SetAmount(1.5);
    record.SetAmount("x");
    EXPECT_FALSE(record.Amount());
}

TEST(TcdRecordTest, NewTcdRecordTrimsSpacesOnly) {
    // The tab before "b" stays because just spaces are trimmed. "  PI " becomes "I", which shows
    // that trimming comes before the leading P is dropped; the setter alone would keep " PI".
    TcdRecord record =
        NewTcdRecord(" 1 ", 0, 0, " 7 ", " job ", " a ", "\tb", "  PI ", Variant::Null(), Variant::Null(),
                     Variant::Null(), Variant::Null(), Variant::Null(), " 1 ");
    EXPECT_EQ(record.ToTcdString(0), "1,0,0,7,job,a,\tb,I,,,,,,1");
}

TEST(TcdRecordTest, EqualsComparesEveryFieldButTheSecondsFlag) {
    const TcdRecord base = ExampleRecord();
    // One change for each of the 14 fields, in the order they are written. Some are deliberately
    // small: "Work" differs from "work" by case, 8:30:01 differs by one second, and a date is set
    // where the base has null. A new field needs its own entry here.
    const std::function<void(TcdRecord&)> changes[] = {
        [](TcdRecord& r) { r.SetClockNumber("2"); },
        [](TcdRecord& r) { r.SetSequenceNumber(9); },
        [](TcdRecord& r) { r.SetBadgeId(9); },
        [](TcdRecord& r) { r.SetDepartment(Variant::Null()); },
        [](TcdRecord& r) { r.SetJobNumber("Work"); },
        [](TcdRecord& r) { r.SetLevel4("6"); },
        [](TcdRecord& r) { r.SetLevel5(""); },
        [](TcdRecord& r) { r.SetPunchType("O"); },
        [](TcdRecord& r) { r.SetDateIn("1/1/2009"); },
        [](TcdRecord& r) { r.SetTimeIn("8:30"); },
        [](TcdRecord& r) { r.SetDateOut("1/2/2009"); },
        [](TcdRecord& r) { r.SetTimeout("8:30:01"); },
        [](TcdRecord& r) { r.SetAmount(Variant::Null()); },
        [](TcdRecord& r) { r.SetPunchClass("2"); },
    };
    int index = 0;
    for (const auto& change : changes) {
        // Each change starts from a new copy of the base, so a difference can come from that one
        // field alone.
        TcdRecord other = base;
        change(other);
        EXPECT_FALSE(base.Equals(other)) << "field " << ++index;
        // Checked in both directions, since null against a value must be unequal from either side.
        EXPECT_FALSE(other.Equals(base)) << "field " << index;
    }
    // Equal values count as equal however they were given: "3" for 3, "1/1/2009" for a date, and
    // an empty text for null. The final true sets the seconds flag, which the comparison ignores.
    TcdRecord same = NewTcdRecord("999", 1, 2, "3", "work", "level4", "level5", "I", "", "", "1/1/2009",
                                  "8:30", "6", "7", true);
    EXPECT_TRUE(base.Equals(same));
    EXPECT_TRUE(TcdRecord().Equals(TcdRecord()));
    // Comparing with a null record raises error 91 instead of answering false.
    EXPECT_THAT([&] { base.Equals(nullptr); }, RaisesError(91));
}

}  // namespace
}  // namespace qv
