// The D-Series session loop against the simulated SDK, with a main window
// that keeps its punch file in the test folder.
#include "anviz_handpunch/DSeriesSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "anviz_handpunch/AnvizTestInstallation_test.h"
#include "core/FakePollList_test.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "records/TcdFileWriter.h"

namespace qv {
namespace {

using testing::ElementsAre;

// Records what the session asks of the window (status lines, file opens, imports) and lets a test
// choose a failure beforehand: refuseOpen turns the punch file away, failAtRecord breaks the
// writer at that record. No database is touched.
class SessionWindow : public test::NullMainWindow {
  public:
    explicit SessionWindow(test::AnvizTestInstallation& anviz) : anviz_(anviz) {}

    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        // For "{0} {1}" just the second value is kept, so a test compares the bare text; a line in
        // another format is kept as its unfilled format string.
        lines.push_back(values.size() == 2 && format == "{0} {1}" ? values[1].AsString() : format);
    }
    void OpenFile() override {
        // Returns before FileOpened is set and filesOpened is counted. The method has no result,
        // so a refusal shows in the globals alone.
        if (refuseOpen) {
            // As the program's punch files do: an event row, a status line and End.
            Globals::WriteEventLog("System error 75", "Couldn't open dot file.");
            SessionState::mStopRequested = true;
            return;
        }
        // The number, the open file and the writer belong together: the writer gets the number the
        // file was just opened under. Output mode starts the file anew, so a second open within
        // one test would drop the rows of the first.
        const int number = classlib::TextFile::FreeFile();
        Globals::TcdFileName = anviz_.install.folder.File("punches.TCD").string();
        classlib::TextFile::Open(Globals::TcdFileName, classlib::OpenMode::Output, number);
        Globals::TcdFileNumber = number;
        Globals::FileOpened = true;
        // With failAtRecord at 0 the real writer is used. Failing puts nothing into the file, but
        // the file was already created above, so the session still has one to put aside.
        Globals::TcdWriter = failAtRecord > 0 ? std::shared_ptr<ITcdWriter>(std::make_shared<Failing>(failAtRecord))
                                              : std::shared_ptr<ITcdWriter>(NewTcdFileWriter(number));
        ++filesOpened;
    }
    // Counted, not carried out; a test can read the count in the middle of a call to see whether
    // the import came before or after an SDK call.
    void SendBatchToDatabase() override { ++imports; }
    void EndButton_Click() override { SessionState::mStopRequested = true; }
    IPollList* PollListGrid() override { return &grid; }
    EventSchedule* Schedule() override { return &schedule; }

    // A writer whose n-th record fails, as on a full disk.
    struct Failing : ITcdWriter {
        explicit Failing(int at) : at(at) {}
        void WriteRecord(const TcdRecord&) override {
            // Counts first and throws on the exact match: with at = 2 the first record is
            // accepted, the second raises "Disk full", and a third would be accepted again.
            if (++written == at) throw classlib::RuntimeError(61, "Disk full");
        }
        void CloseWriter() override {}
        int at, written = 0;
    };

    std::vector<std::string> lines;
    int filesOpened = 0;
    int imports = 0;
    int failAtRecord = 0;
    bool refuseOpen = false;
    test::FakePollList grid;
    EventSchedule schedule;

  private:
    test::AnvizTestInstallation& anviz_;
};

// Each test starts at 10:00 on 15 March 2024 with three new punches on USB clock 7: persons 100,
// 101 and 102 at 08:00, 08:01 and 08:02. The settings the loop reads are global, so the
// constructor sets them and the destructor puts them back for the next test.
class DSeriesSessionTest : public ::testing::Test {
  protected:
    DSeriesSessionTest() {
        // Comes before the current entry is chosen below, which is part of the same session state.
        SessionState::Reset();
        // The connection the D-Series loop accepts; OnlyUsbServesTheClocks sets 2 and is turned
        // away.
        Globals::ConnectionType = 5;
        Globals::SessionMode = 4;
        // Both entries are chosen and lead to the one simulated clock, so the second pass finds it
        // already emptied by the first.
        window.grid.rows = {{"1", "Front", "usb", true, ""}, {"2", "Back", "usb", true, ""}};
        SessionState::mCurrentEntry = test::FakePollList::BookmarkOf(0);
        for (int i = 0; i < 3; ++i)
            clock.newPunches.push_back({100 + i, 0, 0, "2024/03/15 08:0" + std::to_string(i) + ":00"});
    }
    ~DSeriesSessionTest() override {
        // The writer is held by a global and would outlive the test. This body runs before the
        // members are destroyed, so it is released while the window and the test folder still
        // exist.
        Globals::TcdWriter.reset();
        Globals::FileOpened = false;
        Globals::SessionMode = 0;
        Globals::ConnectionType = 4;
        SessionState::Reset();
    }
    std::string PunchFile() const {
        return test::WorkingFolder::ReadTextFile(anviz.install.folder.File("punches.TCD"));
    }

    // The order of these members matters: the virtual time is in force before the installation and
    // the window are built, and the window is registered last, so it is unregistered before it is
    // destroyed.
    classlib::VirtualClock time_{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0))};
    classlib::ScopedClock scoped_{time_};
    test::AnvizTestInstallation anviz;
    // A reference into the simulated SDK: punches a test changes here are the ones the loop reads,
    // and what the loop marks shows here.
    sdk::SimulatedAnvizSdk::Clock& clock = anviz.sdk.AddUsbClock(7);
    SessionWindow window{anviz};
    ScopedMainWindow registered_{window};
};

// Marked once the file is whole and registered, before the import (which the
// start-up finishes should it be cut short); until the mark, a marker names the
// file and its records for the next call.
TEST_F(DSeriesSessionTest, CallFilesRegistersAndMarksBeforeTheImport) {
    // Starts at -1 so that a mark that never came cannot pass for one made before the import,
    // which gives 0.
    int importsWhenMarked = -1;
    std::vector<std::string> markersWhenMarked;
    const auto markers = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(anviz.install.folder.Path()))
            if (entry.path().extension() == ".UNMARKED") found.push_back(entry.path().filename().string());
        return found;
    };
    // Runs inside CommLoopTCB at the moment of the mark, so it catches the state in between: the
    // import count and the marker files, which are gone again by the time the call returns.
    anviz.sdk.OnCall = [&](const std::string& call) {
        if (!call.starts_with("CKT_ClearClockingRecord")) return;
        importsWhenMarked = window.imports;
        markersWhenMarked = markers();
    };
    DSeriesSession::CommLoopTCB();

    // The whole sequence is compared, so an extra or swapped SDK call fails the test. The last
    // argument of the clear call is the number of punches read: 3 here, 2 in the next test, where
    // End cuts the reading short.
    EXPECT_THAT(anviz.sdk.Calls,
                ElementsAre("CKT_RegisterUSB(0,0)", "CKT_GetDeviceInfo(0)", "CKT_RegisterUSB(7,0)",
                            "CKT_GetClockingNewRecordEx(7)", "CKT_GetClockingRecordProgress(1)", "CKT_FreeMemory",
                            "CKT_GetClockingRecordProgress(1)", "CKT_ClearClockingRecord(7,2,3)",
                            "CKT_UnregisterDevice(7)",
                            // the second entry: nothing new, nothing filed or marked
                            "CKT_RegisterUSB(0,0)", "CKT_GetDeviceInfo(0)", "CKT_RegisterUSB(7,0)",
                            "CKT_GetClockingNewRecordEx(7)", "CKT_GetClockingRecordProgress(2)",
                            "CKT_UnregisterDevice(7)"));
    EXPECT_EQ(importsWhenMarked, 0);
    EXPECT_EQ(window.imports, 1);
    EXPECT_THAT(markersWhenMarked, ElementsAre("DSERIES7.UNMARKED"));
    EXPECT_TRUE(markers().empty());
    // Two entries but one file: a pass without new punches opens none.
    EXPECT_EQ(window.filesOpened, 1);
    // Clock number, a record number counting from 1, the person, then date and time. The date has
    // no leading zeros (2024/3/15) and the seconds are dropped.
    EXPECT_EQ(PunchFile(),
              "\"7\",\"1\",\"100\",\"\",\"\",\"\",\"\",\"\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"\"\r\n"
              "\"7\",\"2\",\"101\",\"\",\"\",\"\",\"\",\"\",\"2024/3/15\",\"08:01\",\"\",\"\",\"\",\"\"\r\n"
              "\"7\",\"3\",\"102\",\"\",\"\",\"\",\"\",\"\",\"2024/3/15\",\"08:02\",\"\",\"\",\"\",\"\"\r\n");
    EXPECT_TRUE(clock.newPunches.empty());
    EXPECT_TRUE(SessionState::mStopRequested) << "the session ended after the last chosen entry";
    EXPECT_THAT(anviz.LogRows(), testing::Contains("Start Call | D-Series w/USB ConnectionEnd at NONE"));
}

// End while the first batch is read: the next is not asked for; what was
// read is filed and marked, the rest stays on the clock, no other entry begun.
TEST_F(DSeriesSessionTest, EndDuringTheDownloadEndsItBeforeTheNextBatch) {
    // Two to a batch splits the three punches, so the stop falls between persons 101 and 102.
    anviz.sdk.BatchSize = 2;
    anviz.sdk.OnCall = [&](const std::string& call) {
        if (call.starts_with("CKT_GetClockingRecordProgress")) SessionState::mStopRequested = true;
    };
    DSeriesSession::CommLoopTCB();

    EXPECT_EQ(std::count_if(anviz.sdk.Calls.begin(), anviz.sdk.Calls.end(),
                            [](const std::string& c) { return c.starts_with("CKT_GetClockingRecordProgress"); }),
              1);
    EXPECT_THAT(anviz.sdk.Calls, testing::Contains("CKT_ClearClockingRecord(7,2,2)"));
    EXPECT_EQ(clock.oldPunches.size(), 2u);
    // Asserted, not just expected, because the next line indexes the first element.
    ASSERT_EQ(clock.newPunches.size(), 1u);
    EXPECT_EQ(clock.newPunches[0].personId, 102);
    EXPECT_EQ(PunchFile(),
              "\"7\",\"1\",\"100\",\"\",\"\",\"\",\"\",\"\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"\"\r\n"
              "\"7\",\"2\",\"101\",\"\",\"\",\"\",\"\",\"\",\"2024/3/15\",\"08:01\",\"\",\"\",\"\",\"\"\r\n");
    EXPECT_EQ(window.imports, 1);
    EXPECT_THAT(anviz.LogRows(), testing::Contains("Anviz Download Stopped | Reading stopped by a stop after 2 "
                                                   "records; the rest stay on the clock."));
}

// The first record is written and the second fails, yet all three punches must stay unmarked:
// marking even the written one would rest on a file that is never imported.
TEST_F(DSeriesSessionTest, APartlyWrittenFileIsNeitherImportedNorMarkedNorRecovered) {
    window.failAtRecord = 2;
    // A bad date among punches that stay on the clock will be read again at a later call, so
    // keeping it now would keep it twice.
    clock.newPunches[2].dateTime = "2024/99/99";
    DSeriesSession::CommLoopTCB();
    EXPECT_EQ(window.imports, 0);
    EXPECT_EQ(std::count_if(anviz.sdk.Calls.begin(), anviz.sdk.Calls.end(),
                            [](const std::string& c) { return c.starts_with("CKT_ClearClockingRecord"); }),
              0);
    EXPECT_EQ(clock.newPunches.size(), 3u);
    // Still on the clock, so in BADPUNCH.TXT neither, and the part written is kept out of the start-up recovery.
    EXPECT_EQ(anviz.BadPunches(), "");
    EXPECT_FALSE(std::filesystem::exists(anviz.install.folder.File("punches.TCD")));
    EXPECT_TRUE(std::filesystem::exists(anviz.install.folder.File("punches.TCD.KEPT")));
    EXPECT_THAT(anviz.LogRows(), testing::Contains(testing::StartsWith("Punch file not written | Disk full; 3 punches stay")));
}

// Auto mode with an entry due at 10:00, which is the virtual time, so a single call both finds the
// entry and polls it. The refused file must leave its due time as it was, so the entry is not put
// off to the next day.
TEST_F(DSeriesSessionTest, APunchFileThatWillNotOpenEndsThePassAndTheEntryStaysDue) {
    Globals::SessionMode = 2;
    window.refuseOpen = true;
    clock.newPunches[1].dateTime = "2024/99/99";
    window.grid.rows = {{"2", "Dock", "usb", false, "10:00"}};
    const auto due = classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0);
    window.schedule.Add(due, test::FakePollList::BookmarkOf(0));
    SessionState::mSeekEntry = true;
    DSeriesSession::OutBoundTCB();

    EXPECT_EQ(clock.newPunches.size(), 3u);
    EXPECT_EQ(anviz.BadPunches(), "");
    EXPECT_EQ(window.schedule.Item(test::FakePollList::BookmarkOf(0)), due);
    EXPECT_THAT(window.lines, testing::Contains("3 punches stay on the clock: the punch file could not be opened."));
    EXPECT_THAT(anviz.LogRows(), testing::Contains(testing::StartsWith("Punch file not opened")));
}

// Three punches are read and two rows filed; the one without a usable date goes to the bad punch
// file as raw bytes. As it is kept there, it may be marked too.
TEST_F(DSeriesSessionTest, ABadDateIsKeptAndMarkedWithTheOthers) {
    clock.newPunches[1].dateTime = "2024/99/99";
    DSeriesSession::CommLoopTCB();
    const std::string file = PunchFile();
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
    EXPECT_THAT(anviz.BadPunches(), testing::StartsWith("Hex: 00 00 00 00 65 00 00 00"));
    // Index 7 is the place of the mark in the full sequence of the first test. The count is 3, not
    // 2, so the bad punch does not come back at the next call.
    EXPECT_EQ(anviz.sdk.Calls[7], "CKT_ClearClockingRecord(7,2,3)");
    EXPECT_TRUE(clock.newPunches.empty());
}

// The refusal comes before the SDK is called or an event row is written; one status line is all
// that is left of the call.
TEST_F(DSeriesSessionTest, OnlyUsbServesTheClocks) {
    Globals::ConnectionType = 2;
    DSeriesSession::CommLoopTCB();
    EXPECT_THAT(window.lines, ElementsAre("D-Series clocks are only supported on USB connection."));
    EXPECT_TRUE(anviz.sdk.Calls.empty());
    EXPECT_TRUE(anviz.LogRows().empty());
}

TEST_F(DSeriesSessionTest, AutoPollsTheFoundEntryAtItsTimeAndMovesItADayOn) {
    Globals::SessionMode = 2;
    // Neither row is chosen, as Auto goes by the schedule. The first has no address and no
    // schedule entry, and is passed over although its 09:00 is already behind the clock.
    window.grid.rows = {{"1", "No address", "", false, "09:00"}, {"2", "Dock", "usb", false, "10:30"}};
    const auto due = classlib::DateTimeSerial(2024, 3, 15, 10, 30, 0);
    window.schedule.Add(due, test::FakePollList::BookmarkOf(1));
    SessionState::mSeekEntry = true;

    DSeriesSession::OutBoundTCB();  // 10:00: found, not yet due
    EXPECT_TRUE(anviz.sdk.Calls.empty());
    // Brings the time to exactly 10:30: an entry is due at its time, not just after it.
    time_.Advance(std::chrono::minutes(30));
    DSeriesSession::OutBoundTCB();
    EXPECT_EQ(window.imports, 1);
    EXPECT_TRUE(clock.newPunches.empty());
    // Moved from the due time, not from the time of the call: 10:30 on the 15th becomes 10:30 on
    // the 16th, and the search for the next entry is on again.
    EXPECT_EQ(window.schedule.Item(test::FakePollList::BookmarkOf(1)), classlib::DateAdd("d", 1, due));
    EXPECT_TRUE(SessionState::mSeekEntry);
}

}  // namespace
}  // namespace qv
