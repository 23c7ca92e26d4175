/*
 * Writes records into a real clock database and reads the rows back with queries of its own. The
 * fixture gives each test a new database file and an open connection. The tests cover the mapping
 * of fields to columns, the choice of amount column, closing, and failures of the table or the
 * connection.
 */
#include "records/TcdDbWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/PunchRows_test.h"
#include "records/RecordErrors_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::TimeSerial;
using classlib::Variant;

// Every column AmountColumn can return; a test walks the list to show that an amount landed in one
// of them and nowhere else.
const char* const kAmountColumns[] = {"Tips",     "Advances", "Other",   "Sick",    "Vacation",
                                      "Personal", "Bonus",    "Holiday", "Quantity"};

class TcdDbWriterTest : public ::testing::Test {
  protected:
    // The order of the members matters: file is made inside folder and db is opened from file, and
    // destruction runs the other way, so this reference to the database goes before the folder.
    test::WorkingFolder folder;
    std::filesystem::path file = folder.MakeClockDatabase("ACME");
    std::shared_ptr<dao::Database> db = dao::Database::Open(file.string());
};

TEST_F(TcdDbWriterTest, RowTakesEveryFieldAndNullsStayNull) {
    auto writer = NewTcdDbWriter(db);
    writer->WriteRecord(NewTcdRecord("9", 2, 12, 300, "JOB1", "L4", "L5", "I",
                                     Variant(DateSerial(2009, 10, 20)), Variant(TimeSerial(12, 24, 0))));
    // The opposite case to the first record: no department, no in side, a complete out side and an
    // amount.
    writer->WriteRecord(NewTcdRecord("9", 3, 12, Variant::Null(), "", "", "", "O", Variant::Null(),
                                     Variant::Null(), Variant(DateSerial(2009, 10, 21)),
                                     Variant(TimeSerial(8, 5, 30)), 1.5, "1"));

    // Sorting by Counter puts the rows in the order they were written, so the first record is read
    // here and the second after MoveNext.
    auto rows =
        db->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter", dao::RecordsetType::Snapshot);
    EXPECT_EQ(rows->Field("Punch"), Variant(2));
    EXPECT_EQ(rows->Field("Card ID"), Variant(12));
    EXPECT_EQ(rows->Field("Department"), Variant(300));
    EXPECT_EQ(rows->Field("JobNumber"), Variant("JOB1"));
    EXPECT_EQ(rows->Field("Level4"), Variant("L4"));
    EXPECT_EQ(rows->Field("Level5"), Variant("L5"));
    EXPECT_EQ(rows->Field("Punch Type"), Variant("I"));
    EXPECT_EQ(rows->Field("Date In"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(rows->Field("Time In"), Variant(TimeSerial(12, 24, 0)));
    EXPECT_TRUE(rows->Field("Date Out").IsNull() && rows->Field("Time Out").IsNull());
    // The first record carries no amount, so even the fallback column "Quantity" must be null.
    for (const char* column : kAmountColumns) EXPECT_TRUE(rows->Field(column).IsNull()) << column;

    rows->MoveNext();
    EXPECT_TRUE(rows->Field("Department").IsNull());
    EXPECT_TRUE(rows->Field("Date In").IsNull() && rows->Field("Time In").IsNull());
    EXPECT_EQ(rows->Field("Time Out"), Variant(TimeSerial(8, 5, 30)));
    // The single-precision amount as it was given, not 1.5000000xxx noise.
    EXPECT_EQ(rows->Field("Quantity"), Variant(1.5));
}

TEST_F(TcdDbWriterTest, AmountGoesOnlyIntoTheColumnOfItsPunchType) {
    const struct {
        const char* type;
        const char* column;
    } cases[] = {{"T", "Tips"},     {"A", "Advances"},  {"X", "Other"},   {"S", "Sick"},
                 {"V", "Vacation"}, {"P", "Personal"},  {"B", "Bonus"},   {"H", "Holiday"},
                 {"v", "Quantity"}, {"BI", "Quantity"}, {"", "Quantity"}, {"I", "Quantity"}};
    auto writer = NewTcdDbWriter(db);
    for (const auto& c : cases) {
        TcdRecord record;
        record.SetPunchType(c.type);
        record.SetAmount(8);
        writer->WriteRecord(record);
        // Descending order brings the row just written to the front, so the rows of earlier cases
        // do not disturb the check.
        auto row = db->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter DESC",
                                     dao::RecordsetType::Snapshot);
        for (const char* column : kAmountColumns) {
            // The column named by the case must hold 8 and each of the other eight must be null.
            EXPECT_EQ(row->Field(column), std::string(column) == c.column ? Variant(8.0) : Variant::Null())
                << c.type << " " << column;
        }
    }
}

TEST_F(TcdDbWriterTest, CloseWriterLeavesTheDatabaseToItsOwner) {
    auto writer = NewTcdDbWriter(db);
    writer->CloseWriter();
    // The second close must pass without an error, since the destructor will call it once more.
    writer->CloseWriter();
    EXPECT_THAT([&] { writer->WriteRecord(TcdRecord()); }, test::RaisesError(91));
    EXPECT_TRUE(db->IsOpen());
    // One affected row shows that the connection still works after the writer has let go of it.
    EXPECT_EQ(db->Execute("INSERT INTO [Clock Data Table] (Punch) VALUES (1)"), 1);
}

TEST_F(TcdDbWriterTest, FailuresReachTheCallerAndEarlierRowsStay) {
    // Without the table the record set cannot be opened, so the failure comes from the constructor
    // and not from the first write.
    db->Execute("DROP TABLE [Clock Data Table]");
    EXPECT_ANY_THROW(NewTcdDbWriter(db));

    const auto other = folder.MakeClockDatabase("OTHER");
    auto otherDb = dao::Database::Open(other.string());
    auto writer = NewTcdDbWriter(otherDb);
    writer->WriteRecord(TcdRecord());
    // The connection is closed under a live writer; the next write must fail, and the count taken
    // from the file still finds the first row.
    otherDb->Close();
    EXPECT_ANY_THROW(writer->WriteRecord(TcdRecord()));
    EXPECT_EQ(test::PunchCount(other), 1);
}

}  // namespace
}  // namespace qv
