/*
 * Checks the statement both as text and by running it against a clock database in a working
 * folder. Two rows are inserted and read back in order, which shows that columns and values line
 * up; a line that is one field short must be refused.
 */
#include "records/TcdToSqlFormatter.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/Zon2xToTcdFormatter.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::TimeSerial;
using classlib::Variant;

TEST(TcdToSqlFormatterTest, StatementNamesTheColumnsOfTheNonEmptyFieldsAndBindsTheValues) {
    const TcdToSqlFormatter formatter;
    // The raw line has its date and time as bare digits: 091020 is read back below as 20 October
    // 2009 and 1224 as 12:24.
    const std::string line = Zon2xToTcdFormatter().format("2,12,300,J1,L4,L5,V,091020,1224,,,8,1");
    EXPECT_TRUE(formatter.Formattable(line));
    EXPECT_FALSE(formatter.AlreadyFormatted(line));
    EXPECT_EQ(formatter.format(line),
              "INSERT INTO [Clock Data Table] (Punch, [Card ID], Department, JobNumber, Level4, Level5, "
              "[Punch Type],"
              " [Date In], [Time In], [Vacation]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

    test::WorkingFolder folder;
    auto db = dao::Database::Open(folder.MakeClockDatabase("ACME").string());
    db->Execute(formatter.format(line), formatter.Parameters(line));
    // Two letters take the amount as a quantity, and a text with SQL in it is only a value.
    const std::string other =
        R"("3","12","","x') OR 1=1 --","","","SV","","","10/21/09","08:05:30","1.5","1")";
    db->Execute(formatter.format(other), formatter.Parameters(other));

    // Counter order gives the rows as they were inserted, the V row first and the SV row second.
    auto rows =
        db->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter", dao::RecordsetType::Snapshot);
    EXPECT_EQ(rows->Field("Punch"), Variant(2));
    EXPECT_EQ(rows->Field("Department"), Variant(300));
    EXPECT_EQ(rows->Field("Level5"), Variant("L5"));
    EXPECT_EQ(rows->Field("Date In"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(rows->Field("Time In"), Variant(TimeSerial(12, 24, 0)));
    EXPECT_EQ(rows->Field("Vacation"), Variant(8.0));
    rows->MoveNext();
    // The text comes back without its spaces but with its quote and dashes, so it was stored as a
    // value and did not become part of the statement.
    EXPECT_EQ(rows->Field("JobNumber"), Variant("x')OR1=1--"));
    // An empty department is left out of the column list, so the column stays Null.
    EXPECT_TRUE(rows->Field("Department").IsNull());
    EXPECT_EQ(rows->Field("Time Out"), Variant(TimeSerial(8, 5, 0)));
    EXPECT_EQ(rows->Field("Quantity"), Variant(1.5));
    EXPECT_TRUE(rows->Field("Sick").IsNull());
}

TEST(TcdToSqlFormatterTest, RefusesALineWithoutThirteenFields) {
    try {
        TcdToSqlFormatter().format(R"("2","12","","","","","I","10/20/09","12:24","","","")");
        FAIL() << "no failure";
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 5);
        EXPECT_EQ(e.Message(), "Invalid number of fields found. Requires 13.");
    }
}

}  // namespace
}  // namespace qv
