/*
 * Runs sample punch lines through the formatter and compares the quoted output, the errors raised
 * and the raw or formatted verdict. One result is also passed to the TCD parser, which ties the
 * output to its reader. Invalid lines go through ExpectInvalid, which checks both number and
 * message, because bad dates and bad times share one error number.
 */
#include "records/Zon2xToTcdFormatter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"
#include "records/RecordErrors_test.h"
#include "records/TcdRecordStatic.h"

namespace qv {
namespace {

void ExpectInvalid(const std::string& line, const std::string& message) {
    try {
        Zon2xToTcdFormatter().format(line);
        // Reached only if format returns; without it a line that is wrongly accepted would pass
        // the test.
        ADD_FAILURE() << "no failure for " << line;
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), static_cast<int32_t>(0x80040001)) << line;
        EXPECT_EQ(e.Message(), message) << line;
    }
}

TEST(Zon2xToTcdFormatterTest, FormatsTheExampleLinesIntoQuotedFields) {
    // Between them the rows cover an in punch, an out punch with a blank and quotes to drop, a
    // lower-case code, a lone P and a 14th field.
    const struct {
        const char* line;
        const char* formatted;
    } cases[] = {
        {"2,12,,,,,I,091020,1224,,,,1", R"("2","12","","","","","I","10/20/09","12:24","","","","1")"},
        {"2,12,,,,,PI,091020,1224,,,,1", R"("2","12","","","","","I","10/20/09","12:24","","","","1")"},
        {"2, 12,,,,,PO,,,091020,0000,\"8\",1",
         R"("2","12","","","","","O","","","10/20/09","00:00","8","1")"},
        // Only the four upper-case codes lose their P; other lengths stay.
        {"2,12,,,,,pi,1/2/2008,12:24,,,,1", R"("2","12","","","","","pi","1/2/2008","12:24","","","","1")"},
        {"2,12,,,,,P,,,,,,1", R"("2","12","","","","","P","","","","","","1")"},
        // Extra fields are kept.
        {"2,12,,,,,PC,,,,,,1,x", R"("2","12","","","","","C","","","","","","1","x")"},
    };
    const Zon2xToTcdFormatter formatter;
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.format(c.line), c.formatted) << c.line;
    }
    // The parser reads the result once the clock number is put in front.
    const TcdRecord record = TcdRecordStatic::Parse("\"7\"," + formatter.format(cases[0].line));
    EXPECT_EQ(record.BadgeId(), 12);
    // The leading 7 is the clock number added here, and the two-digit year 09 comes back as 2009.
    EXPECT_EQ(record.ToTcdString(0), "7,2,12,,,,,I,2009/10/20,12:24,,,,1");
}

TEST(Zon2xToTcdFormatterTest, RefusesBadDatesTimesAndShortLines) {
    // Month 13, then 29 February in 2009, which is not a leap year, then a letter among the
    // digits.
    ExpectInvalid("2,12,,,,,I,091320,1224,,,,1", "Invalid date value(s).");
    ExpectInvalid("2,12,,,,,I,090229,1224,,,,1", "Invalid date value(s).");
    ExpectInvalid("2,12,,,,,I,0910x0,1224,,,,1", "Invalid date value(s).");
    // Hour 24 and, on the next line, minute 60 are each one past the highest value allowed.
    ExpectInvalid("2,12,,,,,I,091020,2460,,,,1", "Invalid time value(s).");
    ExpectInvalid("2,12,,,,,I,091020,1260,,,,1", "Invalid time value(s).");
    // Field 8 is converted before field 11.
    ExpectInvalid("2,12,,,,,I,091399,1224,,2460,,1", "Invalid date value(s).");
    // 2008 is a leap year, so 29 February is accepted, as is the last minute of the day.
    EXPECT_NO_THROW(Zon2xToTcdFormatter().format("2,12,,,,,I,080229,2359,,,,1"));
    // Ten fields: the empty out date passes, and reading the out time at position 10 raises error
    // 9.
    EXPECT_THAT([] { Zon2xToTcdFormatter().format("2,12,,,,,I,091020,1224,"); }, test::RaisesError(9));
}

TEST(Zon2xToTcdFormatterTest, TellsRawLinesFromFormattedOnes) {
    const Zon2xToTcdFormatter formatter;
    const std::string raw = "2,12,,,,,I,091020,1224,,,,1";
    const std::string formatted = formatter.format(raw);
    EXPECT_TRUE(formatter.Formattable(raw));
    EXPECT_FALSE(formatter.AlreadyFormatted(raw));
    EXPECT_TRUE(formatter.AlreadyFormatted(formatted));
    // Both checks hold for a formatted line, so a caller has to ask AlreadyFormatted to tell the
    // forms apart.
    EXPECT_TRUE(formatter.Formattable(formatted));
    // One comma short: 12 fields and 11 commas.
    EXPECT_FALSE(formatter.Formattable("2,12,,,,,I,091020,1224,,,1"));
    // 26 quotes but a part without them, or an empty part.
    EXPECT_FALSE(formatter.AlreadyFormatted(R"("2""","12","","","","","I","","","","",,"1")"));
    // The trailing comma is the 13th, so the comma count refuses this line before its parts are
    // looked at.
    EXPECT_FALSE(formatter.AlreadyFormatted(R"("2","12","","","","","I","","","","","","1",)"));
}

}  // namespace
}  // namespace qv
