/*
 * Feeds raw records through ImportClockData and checks the backup file, the archive and the rows
 * that come out, one test per kind of outcome: ignored, imported and failed.
 */
#include "records/TransferImport.h"

#include <gtest/gtest.h>

#include "records/HostImport_test.h"

namespace qv {
namespace {

using classlib::Variant;

using ImportClockDataTest = test::HostImport<1>;

TEST_F(ImportClockDataTest, OtherTerminalTypesWriteNothing) {
    // An ignored terminal type still counts as success, because nothing sets the failure flag.
    for (int32_t type : {4, 5, 6, 0}) {
        Globals::TerminalType = type;
        EXPECT_TRUE(Transfer::ImportClockData("2,12,,,,,I,091020,1224,,,,1", backupPath(), archivePath()));
    }
    EXPECT_EQ(Backup(), "");
    EXPECT_EQ(RowCount(), 0);
}

TEST_F(ImportClockDataTest, ZonLineGoesToBackupArchiveAndTable) {
    Globals::TerminalType = 1;
    EXPECT_TRUE(Transfer::ImportClockData("2,12,,,,,I,091020,1224,,,,1", backupPath(), archivePath()));

    // The 13 raw fields come out as 14: an empty one is put between the 2 and the 12.
    const std::string line =
        "\"2\",\"\",\"12\",\"\",\"\",\"\",\"\",\"I\",\"10/20/09\",\"12:24\",\"\",\"\",\"\",\"1\"\r\n";
    EXPECT_EQ(Backup(), line);
    EXPECT_EQ(Archive(), line);
    auto rows = Rows();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Card ID"), Variant(12));
}

TEST_F(ImportClockDataTest, FailedRecordGivesFalseAndTheNextStartsAfresh) {
    Globals::TerminalType = 2;
    const std::string rs(1, '\x1E');
    // This record lacks the T part that the next one has; it fails and leaves no row, so the count
    // below is 1.
    EXPECT_FALSE(Transfer::ImportClockData("!K1" + rs + "12", backupPath(), archivePath()));
    EXPECT_TRUE(
        Transfer::ImportClockData("!K1" + rs + "12" + rs + "T0910201224", backupPath(), archivePath()));
    EXPECT_EQ(RowCount(), 1);
}

}  // namespace
}  // namespace qv
