#include "session/PunchFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/BatchImport.h"
#include "records/ITcdWriter.h"
#include "records/TcdRecordStatic.h"
#include "session/SessionTestWindow_test.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using classlib::DateTimeSerial;

class PunchFilesTest : public test::SessionTest {
  protected:
    PunchFilesTest() {
        Globals::ClockName = "CLOCK1";
        folder = PunchFiles::ClockFolder("CLOCK1");
    }
    ~PunchFilesTest() override {
        BatchImport::ImportVQ51Data = nullptr;
        BatchImport::PunchFileOpened = nullptr;
        BatchImport::FinishInterrupted = nullptr;
    }
    // A file last written `daysAgo` days before the test's today (long before any name, unless said).
    void Touch(const std::string& name, int daysAgo = 400) {
        fs::create_directories(folder);
        std::ofstream(folder / name) << "x";
        const auto written = classlib::TheClock().WallNow() - std::chrono::days(daysAgo);
        fs::last_write_time(folder / name, std::chrono::file_clock::from_sys(written));
    }
    fs::path folder;
};

TEST_F(PunchFilesTest, OpenFileTakesTheLowestFreeNumberOfTheDay) {
    PunchFiles::OpenFile();  // the folder is made
    EXPECT_EQ(fs::path(Globals::TcdFileName), folder / "12130001.TCD");
    ASSERT_TRUE(Globals::FileOpened);
    Globals::TcdWriter->WriteRecord(TcdRecordStatic::Parse(
        "\"1\",\"1\",\"100\",\"\",\"\",\"\",\"\",\"I\",\"12/13/08\",\"08:00\",\"\",\"\",\"0\",\"R\""));
    classlib::TextFile::Close(Globals::TcdFileNumber);
    EXPECT_GT(fs::file_size(Globals::TcdFileName), 0u);

    Touch("12130003.tcd");
    PunchFiles::OpenFile();
    EXPECT_EQ(fs::path(Globals::TcdFileName), folder / "12130002.TCD");
    EXPECT_TRUE(window.HasLine("File opened is: " + Globals::TcdFileName));

    Globals::UploadType = "W";  // numbered apart
    PunchFiles::OpenFile();
    EXPECT_EQ(fs::path(Globals::TcdFileName), folder / "12130001.WHO");
    EXPECT_EQ(window.endCount, 0);
}

TEST_F(PunchFilesTest, AnOpenedFileIsRegisteredAndInterruptedImportsFinishedAfterTheCallsOwn) {
    std::vector<std::string> calls;
    BatchImport::PunchFileOpened = [&](const std::string& clock, const std::string& file,
                                       const std::string& type) {
        calls.push_back("opened " + clock + " " + fs::path(file).filename().string() + " " + type);
    };
    BatchImport::ImportVQ51Data = [&](const std::string&, IMainView&) { calls.push_back("import"); };
    BatchImport::FinishInterrupted = [&](IMainView&) {
        // Before the purge, which could take an old unfinished file.
        calls.push_back(std::string("finish, old file ") +
                        (fs::exists(folder / "09010001.TCD") ? "kept" : "gone"));
    };
    Globals::UploadType = "F";
    PunchFiles::OpenFile();
    classlib::TextFile::Close(Globals::TcdFileNumber);
    Touch("09010001.TCD");
    PunchFiles::SendBatchToDatabase();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"opened CLOCK1 12130001.TCD F", "import", "finish, old file kept"}));
}

TEST_F(PunchFilesTest, OpenFileRefusesAFolderNameFromOutsideAndAFullDay) {
    for (const std::string name : {"../escaped-clock", "", "a/b"}) {
        Globals::ClockName = name;
        Globals::FileOpened = false;
        PunchFiles::OpenFile();
        EXPECT_FALSE(Globals::FileOpened) << name;
    }
    EXPECT_EQ(window.endCount, 3);
    EXPECT_TRUE(window.HasLine("File open error - check log for details"));
    EXPECT_FALSE(fs::exists(installation.folder.Path().parent_path() / "escaped-clock"));

    Globals::ClockName = "CLOCK1";
    for (int n = 1; n <= PunchFiles::kLastNumber; ++n) Touch(PunchFiles::FileName(classlib::Now(), n, "F"));
    PunchFiles::OpenFile();
    EXPECT_FALSE(Globals::FileOpened);
    EXPECT_TRUE(window.HasLine("System error, All 9999 date files for today have been used"));
    EXPECT_EQ(window.endCount, 4);
}

TEST_F(PunchFilesTest, DeleteHistoryFilesByTheDateInTheName) {
    struct Case {
        const char* name;
        bool kept;
    };
    // Today is 13 December.
    const Case cases[] = {
        {"10120001.TCD", false},                          // 62 days
        {"10130001.TCD", false},                          // 61 days
        {"10140001.TCD", true},                           // 60 days
        {"12200001.TCD", false},                          // later in the year: last year's, -7 + 366 days
        {"13450001.TCD", true},                           // no date
        {"02300001.TCD", true},                           // no such day
        {"ABCD0001.TCD", true},  {"01010001.WHO", true},  // not a punch file of the purge
    };
    for (const auto& c : cases) Touch(c.name);
    PunchFiles::DeleteHistoryFiles(folder);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), c.kept) << c.name;
    EXPECT_TRUE(window.HasLine("Deleting history files more than 60 days old."));
    EXPECT_TRUE(window.HasLine("Event Complete."));
    EXPECT_EQ(window.lines.back(), "");

    // The name is not enough: a file written since (the PC's date was put back, or moved on and back),
    // one that a marker or a note names, and one that a D-Series marker names, stay.
    const Case needed[] = {
        {"12180001.TCD", true},  // named 5 days on, written now: the date was put back
        {"10100001.TCD", true},  // 64 days by its name, written 3 days ago
        {"10100002.TCD", true},  // its registration waits in its marker
        {"10100003.TCD", true},  // a punch moves from it to BADPUNCH.TXT
        {"10100004.TCD", true},  // a D-Series marker names it
        {"10100005.TCD", false},
    };
    Touch("12180001.TCD", -5);
    Touch("10100001.TCD", 3);
    for (const char* name : {"10100002.TCD", "10100003.TCD", "10100004.TCD", "10100005.TCD"}) Touch(name, 64);
    Touch("10100002.TCD.PENDING");
    Touch("10100003.TCD.TOBADPUNCH");
    std::ofstream(folder / "DSERIES7.UNMARKED") << (folder / "10100004.TCD").string() << "\n4001,1\n";
    PunchFiles::DeleteHistoryFiles(folder);
    for (const auto& c : needed) EXPECT_EQ(fs::exists(folder / c.name), c.kept) << c.name;

    // On 5 January a file of 20 December is 17 days old.
    clock.SetWallTime(classlib::ToTimePoint(DateTimeSerial(2009, 1, 5, 10, 0, 0)));
    Touch("12200001.TCD", 17);
    PunchFiles::DeleteHistoryFiles(folder);
    EXPECT_TRUE(fs::exists(folder / "12200001.TCD"));
}

TEST_F(PunchFilesTest, SendBatchToDatabaseImportsWithTheGaugeAndPurgesTheClockFolder) {
    Touch("09010001.TCD");
    Globals::RecordsInBatch = 3;
    std::string imported;
    BatchImport::ImportVQ51Data = [&](const std::string& clockName, IMainView& view) {
        imported = clockName;
        view.UpdateProgress(3);
    };
    OpenPort();
    line().Push("noise");
    PunchFiles::SendBatchToDatabase();
    EXPECT_EQ(imported, "CLOCK1");
    EXPECT_EQ(window.progress, (std::vector<std::string>{"begin 3", "at 3", "end"}));
    EXPECT_EQ(line().InBufferCount(), 0);
    EXPECT_FALSE(fs::exists(folder / "09010001.TCD"));

    // Without the import: reported, and the rest still runs.
    BatchImport::ImportVQ51Data = nullptr;
    Touch("09010001.TCD");
    window.progress.clear();
    PunchFiles::SendBatchToDatabase();
    EXPECT_TRUE(
        window.HasLine("Error in Ascii_toDB - Error #5: The batch import is not available. on Line # 6"));
    EXPECT_EQ(window.progress, (std::vector<std::string>{"begin 3", "end"}));
    EXPECT_FALSE(fs::exists(folder / "09010001.TCD"));
}

}  // namespace
}  // namespace qv
