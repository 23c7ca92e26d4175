/*
 * Tests how a line of punch text becomes a record, and how keypad letters become digits. Expected
 * records are built with the factory or the setters, so the parser is checked against the record's
 * own rules. Other tests write a record out and compare the text, or read it back and compare the
 * records. Field positions are 0-based throughout, and LineWith builds lines in which just the
 * fields under test are filled.
 */
#include "records/TcdRecordStatic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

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

// A line whose fields are all empty but those given by index (0-based).
std::string LineWith(const std::map<size_t, std::string>& values) {
    // Joins 14 fields with 13 commas, the least that Parse accepts. A value at index 8 has eight
    // commas before it and five after it. A comma inside a value would shift the fields behind it.
    std::string line;
    for (size_t i = 0; i < 14; ++i) {
        if (i) line += ',';
        if (auto it = values.find(i); it != values.end()) line += it->second;
    }
    return line;
}

std::string LineWith(size_t index, const std::string& value) {
    return LineWith({{index, value}});
}

TEST(TcdRecordStaticTest, ParsesBareQuotedAndMixedLines) {
    // Covers packed and written dates: "091020" is 20 October 2009 and "1224" is 12:24. An empty
    // sequence reads as 0, while an empty department, date or amount is null. In the last line "
    // PO " is trimmed and then loses its P, and the two fields after the fourteenth are ignored.
    const struct {
        const char* line;
        TcdRecord expected;
    } cases[] = {
        {"999,1,2,3,job,,,I,091020,1224,,,,1",
         NewTcdRecord("999", 1, 2, 3, "job", "", "", "I", Variant(DateSerial(2009, 10, 20)),
                      Variant(TimeSerial(12, 24, 0)), Variant::Null(), Variant::Null(), Variant::Null(),
                      "1")},
        {"999,1,2,3,job,,,C,1/2/2008,8:30am,1/2/2008,9pm,,1",
         NewTcdRecord("999", 1, 2, 3, "job", "", "", "C", Variant(DateSerial(2008, 1, 2)),
                      Variant(TimeSerial(8, 30, 0)), Variant(DateSerial(2008, 1, 2)),
                      Variant(TimeSerial(21, 0, 0)), Variant::Null(), "1")},
        {"999,1,2,,job,,,C,1/2/2008,8:30am,1/2/2008,9pm,,1",
         NewTcdRecord("999", 1, 2, Variant::Null(), "job", "", "", "C", Variant(DateSerial(2008, 1, 2)),
                      Variant(TimeSerial(8, 30, 0)), Variant(DateSerial(2008, 1, 2)),
                      Variant(TimeSerial(21, 0, 0)), Variant::Null(), "1")},
        {R"("1","","111","","","","","","11/13/2009","13:55","","","","")",
         NewTcdRecord("1", 0, 111, Variant::Null(), "", "", "", "", Variant(DateSerial(2009, 11, 13)),
                      Variant(TimeSerial(13, 55, 0)))},
        {R"("7",2,"3", 4 ,"x y",L4,"L5"," PO ",2009/1/1,"08:30:05",,,"1.25"," 1 ",extra,fields)",
         // The department's blanks are keypad zeros.
         NewTcdRecord("7", 2, 3, 40, "x y", "L4", "L5", "O", Variant(DateSerial(2009, 1, 1)),
                      Variant(TimeSerial(8, 30, 5)), Variant::Null(), Variant::Null(), 1.25, "1")},
    };
    for (const auto& c : cases) {
        const TcdRecord record = TcdRecordStatic::Parse(c.line);
        EXPECT_TRUE(record.Equals(c.expected)) << c.line << "\n got " << record.ToTcdString(0);
    }
    // Seconds that the line holds are kept, but not written.
    const TcdRecord withSeconds = TcdRecordStatic::Parse(cases[4].line);
    // Index 4 is the mixed line holding "08:30:05", so this check depends on the order of the
    // table.
    EXPECT_EQ(withSeconds.TimeIn(), TimeSerial(8, 30, 5));
    EXPECT_THAT(withSeconds.ToTcdString(0), testing::HasSubstr(",08:30,"));
}

TEST(TcdRecordStaticTest, FieldRules) {
    // Sequence numbers use the leading number of the text, rounded half to even: "1.5" and "2.5"
    // both give 2, and " 1 2" gives 12 because blanks are skipped. Badges and departments pass the
    // keypad first, so "-5" becomes "05" and then 5. With no digits left, a badge is 0 but a
    // department is null.
    const struct {
        // Packed values carry over: "091320" has month 13 and becomes January 2010, "090300" has
        // day 0 of March and becomes 28 February, and "2460" is 25 hours, written as 01:00. "0910"
        // and "830" do not have the packed length of their field, so they give null.
        size_t index;
        const char* text;
        const char* written;  // the field as ToTcdString writes it back
    } cases[] = {
        {1, "12ab", "12"},
        {1, "1.5", "2"},
        {1, "2.5", "2"},
        {1, "", "0"},
        {1, " 1 2", "12"},
        {2, "12AB", "1222"},
        {2, "-5", "5"},
        {2, "abc", "0"},
        {3, "abc", ""},
        {3, "L", "5"},
        {3, "", ""},
        {8, "1/2/08", "2008/1/2"},
        {8, "091320", "2010/1/20"},
        {8, "090300", "2009/2/28"},
        {8, "0910", ""},
        {8, "13:55", "1899/12/30"},
        {9, "830", ""},
        {9, "2460", "01:00"},
        {9, "1/2/08", "00:00"},
        {9, "0005", "00:05"},
        {12, "abc", ""},
        {12, " 2.50 ", "2.5"},
        {13, " 1 ", "1"},
    };
    for (const auto& c : cases) {
        const std::string line = LineWith(c.index, c.text);
        const TcdRecord record = TcdRecordStatic::Parse(line);
        std::string written = record.ToTcdString(0);
        // Pick the same field out of the written line.
        size_t start = 0;
        // Steps past one comma for each field before the wanted one. This works because none of
        // the texts in the table contains a comma.
        for (size_t i = 0; i < c.index; ++i) start = written.find(',', start) + 1;
        // The last field has no comma after it. The search then gives npos, and substr cuts the
        // huge length down to the end of the line.
        written = written.substr(start, written.find(',', start) - start);
        EXPECT_EQ(written, c.written) << line;
    }
}

// Dates and times read as the record's setters read them, whatever short cut
// the parser takes for the forms it writes itself.
TEST(TcdRecordStaticTest, DateAndTimeTextsReadAsTheSettersReadThem) {
    // These 15 texts sit at the edges of the parser's short cut: leap days, a two-digit year,
    // stray blanks, and too many or too few digits. With the 240 dates and 150 times added below,
    // 405 texts are tried.
    std::vector<std::string> texts = {"2024/02/29", "2023/2/29", "0100/1/1", "99/1/1",     "2024/1/1 7:05",
                                      "2024/1/1/1", "2024-1-1",  "7:05pm",   " 7:05",      "7:05 ",
                                      "12:30:5",    "123:00",    "12:345",   "Jan 2 2008", "1/2/2008"};
    // Mixes valid parts with ones just outside, such as year 10000, month 13 and day 32. Dates
    // like 30 February must fall through to the general date parser.
    for (const char* year : {"0100", "1899", "2024", "9999", "10000"})
        for (const char* month : {"0", "1", "02", "12", "13", "123"})
            for (const char* day : {"0", "1", "28", "29", "30", "31", "32", "001"})
                texts.push_back(std::string(year) + "/" + month + "/" + day);
    // The short cut takes one or two hour digits but exactly two for minutes and seconds, so ":5",
    // ":7" and "007" must take the slower way and still agree.
    for (const char* hour : {"0", "07", "7", "23", "24", "007"})
        for (const char* minute : {":00", ":5", ":05", ":59", ":60"})
            for (const char* second : {"", ":00", ":59", ":60", ":7"})
                texts.push_back(std::string(hour) + minute + second);
    for (const std::string& text : texts) {
        // The setters never use the parser's short cut, which makes them the reference for both
        // fields.
        TcdRecord expected;
        expected.SetDateIn(text);
        expected.SetTimeIn(text);
        // Texts that no date rule reads, of the packed lengths, would be read as packed.
        if (!expected.DateIn() && (text.size() == 4 || text.size() == 6)) continue;
        SCOPED_TRACE(text);
        // The same text goes into a date field and a time field, so both readers are checked at
        // once.
        const TcdRecord record = TcdRecordStatic::Parse(LineWith({{8, text}, {9, text}}));
        EXPECT_EQ(record.DateIn(), expected.DateIn()) << text;
        EXPECT_EQ(record.TimeIn(), expected.TimeIn()) << text;
    }
}

TEST(TcdRecordStaticTest, Errors) {
    // The empty line has one field, so the sequence field is already missing. Twelve Z's become
    // twelve ones, which is beyond 32 bits. "09AB20" has the packed length, but "AB" is no number.
    // "1E39" is too large for a single-precision amount.
    const struct {
        std::string line;
        int number;
    } cases[] = {
        {"", 9},
        {"1,2,3", 9},
        {"1,2,3,job,,,I,091020,1224,,,,1", 9},  // a ZON line without its clock number
        {LineWith(1, "2147483648"), 6},
        {LineWith(2, "99999999999"), 6},
        {LineWith(3, "ZZZZZZZZZZZZ"), 6},
        {LineWith(8, "09AB20"), 13},
        {LineWith(11, "12ab"), 13},
        {LineWith(12, "1E39"), 6},
        // An earlier field's error comes before a missing one.
        {"1,2,3,4,5,6,7,8,09AB20", 13},
    };
    for (const auto& c : cases)
        EXPECT_THAT([&] { TcdRecordStatic::Parse(c.line); }, RaisesError(c.number)) << c.line;

    // This number fits in 32 bits, so it passes the conversion and is refused by the record's own
    // range check.
    ExpectArgumentError([] { TcdRecordStatic::Parse(LineWith(3, "1000000000")); },
                        "Department must be between 0 and 999999999.");
    // An over-long job number is kept.
    EXPECT_EQ(TcdRecordStatic::Parse(LineWith(4, "12345678901234")).JobNumber(), "12345678901234");
}

TEST(TcdRecordStaticTest, WrittenLinesReadBackEqual) {
    // The values are chosen to survive writing: times have no seconds, amounts are exact in single
    // precision, and texts hold no commas or quotes. The sequence may be negative, but a badge's
    // minus sign would be read as a keypad zero.
    const TcdRecord records[] = {
        TcdRecord(),
        NewTcdRecord("999", 1, 2, 3, "work", "level4", "level5", "I", Variant::Null(), Variant::Null(),
                     Variant(DateSerial(2009, 1, 1)), Variant(TimeSerial(8, 30, 0)), 6, "7"),
        NewTcdRecord("12", 2147483647, 0, 999999999, "1234567890123", "a", "b", "P",
                     Variant(DateSerial(1999, 12, 31)), Variant(TimeSerial(23, 59, 0)),
                     Variant(DateSerial(2030, 2, 28)), Variant(TimeSerial(0, 0, 0)), 0.125, "1"),
        NewTcdRecord("1", -3, 5, 0, "", "", "", "O", Variant::Null(), Variant::Null(), Variant::Null(),
                     Variant::Null(), -1234.5),
    };
    for (const TcdRecord& record : records) {
        for (int quoting : {0, 1}) {
            const std::string line = record.ToTcdString(quoting);
            EXPECT_TRUE(TcdRecordStatic::Parse(line).Equals(record)) << line;
        }
    }
}

TEST(TcdRecordStaticTest, ConvertLettersToNumbers) {
    // The two eight-letter texts take a first and a later letter from each group of keys 2 to 9.
    // "A.B C" gives 2, 1, 2, 0, 2. Lower-case letters and the byte E9 are dropped, and that byte
    // also checks that characters above 127 index the table correctly.
    const struct {
        const char* text;
        const char* digits;
    } cases[] = {
        {"L", "5"},
        {"T", "8"},
        {"Q", "1"},
        {"Z", "1"},
        {"123-", "1230"},
        {"abc", ""},
        {"12AB", "1222"},
        {"-5", "05"},
        {"A.B C", "21202"},
        {"ADGJMPTW", "23456789"},
        {"CFILORVY", "23456789"},
        {"S\xE9!", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TcdRecordStatic::ConvertLettersToNumbers(c.text), c.digits) << c.text;
}

}  // namespace
}  // namespace qv
