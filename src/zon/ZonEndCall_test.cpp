/*
 * Tests the end of a call by setting the global call state, running EndCall once per case and then
 * checking what reached the serial line, the window, the event log, the database and the disk.
 * EndCall picks its branches from that shared state (an open punch file, whether the upload ended,
 * the terminal type, the batch count), so each test must set it before the call. The last test
 * calls the path token expansion directly.
 */
#include "zon/ZonEndCall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "comm/ProtocolChar.h"
#include "platform/classlib/VbDate.h"
#include "records/TransferSchedule.h"
#include "tests/support/WorkingFolder.h"
#include "zon/ZonSerialFixture_test.h"

namespace qv {
namespace {

using testing::ElementsAre;
using P = ProtocolChar;

const std::string kPunchLine =
    "\"101\",\"1\",\"357\",\"\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"1\"";

class ZonEndCallTest : public test::ZonSerialTest {
  protected:
    ZonEndCallTest() { line.SetPortOpen(true); }

    // A call of clock ACME whose punch file holds the records given.
    void OpenCall(const std::vector<std::string>& records, bool uploadEnded = true) {
        Globals::ClockName = "ACME";
        Globals::ClockNumber = 101;
        // EndCall skips the EOT, import and deletion steps unless a punch file is open.
        window.OpenFile();
        for (const auto& record : records) classlib::TextFile::PrintLine(Globals::TcdFileNumber, record);
        // Set by hand because PrintLine writes straight to the file. At 1 or more EndCall imports
        // the batch; an empty list gives 0 and the "No records in batch." path.
        Globals::RecordsInBatch = static_cast<int32_t>(records.size());
        SessionState::mUploadEnded = uploadEnded;
    }
    // Must run before EndCall, which reads the overrides in its second step.
    void Settings(const std::string& text) { zon.install.folder.WriteTextFile("SettingsOverride.txt", text); }
    long Eots() const { return std::count(line.Written().begin(), line.Written().end(), P::EOT()[0]); }
};

TEST_F(ZonEndCallTest, CallWithoutPunchFileOnlyResetsAndForgetsTheClock) {
    Globals::ClockName = "ACME";
    Globals::ClockNumber = 101;
    // Even with the upload marked as ended nothing is sent, because no punch file was opened.
    SessionState::mUploadEnded = true;

    ZonEndCall::EndCall();

    EXPECT_EQ(line.Written(), "");
    EXPECT_EQ(window.imports, 0);
    EXPECT_THAT(zon.LogRows(), ElementsAre("End of call | "));
    EXPECT_EQ(Globals::ClockName, "");
    EXPECT_EQ(Globals::ClockNumber, 0);
    EXPECT_TRUE(SessionState::mAbortCall);
    EXPECT_TRUE(SessionState::mModemInitDue);
}

TEST_F(ZonEndCallTest, TheCallingClocksScheduleEntriesAreMarkedUploaded) {
    const auto company = zon.install.folder.File("company3.mdb");
    // Two spellings of one name: the match on the clock name has to ignore case.
    for (const char* clock : {"acme", "ACME", "OTHER"})
        test::WorkingFolder::Insert(company, "ScheduleTransactionsT",
                                    {{"ClockName", clock}, {"DayofWeek", "MON"},
                                     {"Time", classlib::TimeSerial(6, 0, 0)}, {"DayCounter", 1}});
    Transfer::LoadTransferSchedule();
    ASSERT_EQ(Transfer::GetScheduleCount(), 3);
    OpenCall({kPunchLine});

    ZonEndCall::EndCall();

    for (int32_t i = 0; i < Transfer::GetScheduleCount(); ++i) {
        const ScheduleEntry& entry = Transfer::TransferSchedule->Item(i);
        // Expects true for "acme" and "ACME" and false for "OTHER".
        EXPECT_EQ(entry.Uploaded(), entry.ClockName() != "OTHER") << entry.ClockName();
    }
    // The schedule is global and would otherwise still be loaded for later tests.
    Transfer::TransferSchedule.reset();
}

TEST_F(ZonEndCallTest, EndOfTransmissionCountFollowsTheOverrides) {
    struct Case {
        const char* settings;
        long eots;
    };
    // 3 is taken as given, while 0 and 101 fall back to a single EOT, the same as with no setting.
    for (const Case c : {Case{"", 1}, Case{"eotquantity=3\r\n", 3}, Case{"eotquantity=0\r\n", 1},
                         Case{"eotquantity=101\r\n", 1}}) {
        SCOPED_TRACE(c.settings);
        Settings(c.settings);
        // Drops the bytes of the previous case, so the count below covers one EndCall only.
        line.TakeWritten();
        OpenCall({});

        ZonEndCall::EndCall();

        EXPECT_EQ(Eots(), c.eots);
        EXPECT_EQ(line.Written(), std::string(c.eots, P::EOT()[0]));
        EXPECT_TRUE(window.HasLine(" No records in batch."));
        std::filesystem::remove(Globals::TcdFileName);
    }
    EXPECT_TRUE(HasEvent("No records in batch. | "));
}

TEST_F(ZonEndCallTest, IncompleteUploadDeletesItsPunchFile) {
    OpenCall({kPunchLine}, false);
    ZonEndCall::EndCall();
    EXPECT_FALSE(std::filesystem::exists(Globals::TcdFileName));
    EXPECT_TRUE(window.HasLine(" Upload Incomplete"));
    // Without an EOT the terminal keeps its punches, so deleting the file loses none.
    EXPECT_EQ(line.Written(), "");
    EXPECT_EQ(window.imports, 0);
}

TEST_F(ZonEndCallTest, IncompleteAtsUploadIsImported) {
    // The ATS clock dropped each punch when it was acknowledged: the file is all that is left of it.
    Globals::TerminalType = 2;
    OpenCall({kPunchLine}, false);
    ZonEndCall::EndCall();
    EXPECT_TRUE(std::filesystem::exists(Globals::TcdFileName));
    EXPECT_TRUE(window.HasLine(" Upload Incomplete"));
    EXPECT_EQ(window.imports, 1);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/"));
}

TEST_F(ZonEndCallTest, ImportedFileIsCopiedToEachTargetIntoFoldersMadeAfterTheTokens) {
    const std::string copies = zon.install.folder.File("copies").string();
    // The plus sign separates two targets; only the first has tokens, and neither folder exists
    // yet.
    Settings("duplicatetcdfile=" + copies + "/[ClockName]/[FileName]+" + copies + "/all.TCD\r\n");
    // ATS clocks end their calls here too: no end-of-transmission characters for them.
    Globals::TerminalType = 2;
    OpenCall({kPunchLine});

    ZonEndCall::EndCall();

    EXPECT_EQ(line.Written(), "");
    EXPECT_EQ(window.imports, 1);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/"));
    EXPECT_EQ(Text(copies + "/ACME/03150001.TCD"), kPunchLine + "\r\n");
    EXPECT_EQ(Text(copies + "/all.TCD"), kPunchLine + "\r\n");
    // A folder made before the tokens were replaced would show up under this literal name.
    EXPECT_FALSE(std::filesystem::exists(copies + "/[ClockName]"));
    EXPECT_TRUE(window.HasLine(" Transfer Complete"));
    // Off the modem, EndCall puts the send light to its resting value of 15 instead of dropping
    // DTR.
    EXPECT_EQ(window.sendLights, std::vector<int>{15});
}

TEST_F(ZonEndCallTest, PathTokensAreReplacedEverywhere) {
    Globals::ClockName = "STORE1";
    Globals::TcdFileName = "/w/STORE1/03150002.TCD";
    EXPECT_EQ(ZonEndCall::ExpandPathTokens("COPIES\\[ClockName]-[FileName]"), "COPIES\\STORE1-03150002.TCD");
    // Repeated tokens are all replaced, but the match is case-sensitive, so the lower-case one
    // stays.
    EXPECT_EQ(ZonEndCall::ExpandPathTokens("[ClockName][ClockName].[clockname]"), "STORE1STORE1.[clockname]");
    Globals::ClockName.clear();
    // An empty clock name would leave an empty path, so the target comes back unchanged.
    EXPECT_EQ(ZonEndCall::ExpandPathTokens("[ClockName]"), "[ClockName]");
}

}  // namespace
}  // namespace qv
