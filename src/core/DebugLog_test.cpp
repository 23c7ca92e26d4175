/*
 * Checks what the debug logs write, where they write it and which old files they delete. Most
 * tests go through the Globals functions and read the files back from a test installation's own
 * folder. A virtual clock fixed at 13 December 2026, 14:03:07, makes file names, time stamps and
 * ages predictable. Files of earlier days are faked by name alone, because the purge goes by the
 * date in the name and not by the file's own time.
 */
#include "core/DebugLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/Globals.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using classlib::DateTimeSerial;

// Read in binary, so the CR LF line ends are compared byte for byte.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts from the virtual clock's date, so 60 gives 2026-10-14 and 90 gives 2026-09-14. It must
// run while the fixture's clock is in force.
std::string DaysBack(int days) {
    const classlib::OleDate d = classlib::DateAdd("d", -days, classlib::Date());
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", classlib::Year(d), classlib::Month(d),
                  classlib::Day(d));
    return text;
}

class DebugLogTest : public ::testing::Test {
  protected:
    // Without this switch Write returns before it does anything, and there would be no files to
    // check.
    void SetUp() override { install.SetDebugLogging(true); }

    fs::path Logs() const { return install.folder.File(DebugLog::kFolderName); }
    fs::path Log(const std::string& name) const { return Logs() / name; }
    // Makes the folder itself, since no log may have been written yet.
    void Touch(const std::string& name) const {
        fs::create_directories(Logs());
        std::ofstream(Log(name)) << "old\r\n";
    }
    // Sorted because a directory is listed in no set order.
    std::vector<std::string> Entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order of these members matters: the scoped clock refers to the virtual one, so it is
    // made after it and destroyed before it.
    classlib::VirtualClock clock{classlib::ToTimePoint(DateTimeSerial(2026, 12, 13, 14, 3, 7))};
    classlib::ScopedClock scoped{clock};
    test::TestInstallation install;
};

TEST_F(DebugLogTest, NothingTouchesTheDiskWhileLoggingIsOff) {
    install.SetDebugLogging(false);
    Globals::WriteDebugLog("Polling {0}", 3);
    Globals::WriteClockDebugLog("Front", "Polling");
    Globals::WriteScreenLog("text");
    EXPECT_FALSE(fs::exists(Logs()));
}

TEST_F(DebugLogTest, EachFamilyWritesTimeStampedEntriesToItsDailyFile) {
    Globals::WriteDebugLog("Polling {0} at {1}", "Main", 3);
    clock.Advance(std::chrono::seconds(2));
    Globals::WriteDebugLog("Done");
    EXPECT_EQ(ReadFile(Log("Debug Log - 2026-12-13.log")),
              "14:03:07 - Polling Main at 3\r\n14:03:09 - Done\r\n");

    // The colon and the slash of the clock name turn into underscores, and D3 pads 7 to 007.
    Globals::WriteClockDebugLog("Dock: 1/2", "Reading {0:D3}", 7);
    EXPECT_EQ(ReadFile(Log("Dock_ 1_2 Debug Log - 2026-12-13.log")), "14:03:09 - Reading 007\r\n");

    // Display pieces bring their own line ends; braces of a shown text are not place holders.
    Globals::WriteScreenLog(".");
    Globals::WriteScreenLog(".");
    Globals::WriteScreenLog("{x} done\r\n");
    // Each call gets a time stamp of its own, even in the middle of a line.
    EXPECT_EQ(ReadFile(Log("Screen Log - 2026-12-13.log")),
              "14:03:09 - .14:03:09 - .14:03:09 - {x} done\r\n");

    // Moving the clock past midnight is enough to begin a new file, because the name is worked out
    // again for every entry.
    clock.SetWallTime(classlib::ToTimePoint(DateTimeSerial(2026, 12, 14, 0, 0, 1)));
    Globals::WriteDebugLog("Next day");
    EXPECT_EQ(ReadFile(Log("Debug Log - 2026-12-14.log")), "00:00:01 - Next day\r\n");
}

TEST_F(DebugLogTest, FilesAreForOwnerAndGroupOnlyAndHideSecrets) {
    const mode_t old = umask(0);  // whatever the umask allows, the logs stay 0640
    // The secrets last as long as the process and cannot be taken back, so no later test here can
    // expect to read 4711 in a log.
    DebugLog::AddSecret("4711");
    DebugLog::AddSecret("");
    Globals::WriteDebugLog("Badge 12 PIN {0}", "4711");
    Globals::WriteClockDebugLog("Front", "Passcode 4711");
    // Two secrets side by side give eight asterisks; 4712 differs in its last digit and stays.
    Globals::WriteScreenLog("Sent 47114711 then 4712\r\n");
    // The umask belongs to the whole process, so it is put back before the checks.
    umask(old);
    EXPECT_EQ(ReadFile(Log("Debug Log - 2026-12-13.log")), "14:03:07 - Badge 12 PIN ****\r\n");
    EXPECT_EQ(ReadFile(Log("Front Debug Log - 2026-12-13.log")), "14:03:07 - Passcode ****\r\n");
    EXPECT_EQ(ReadFile(Log("Screen Log - 2026-12-13.log")), "14:03:07 - Sent ******** then 4712\r\n");
    for (const auto& entry : fs::directory_iterator(Logs()))
        EXPECT_EQ(entry.status().permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << entry.path();
}

TEST_F(DebugLogTest, PlaceHoldersThatDoNotFitReachTheCaller) {
    // One value fills only {0}, so {1} has nothing to stand for.
    EXPECT_THROW(Globals::WriteDebugLog("Polling {1}", 3), classlib::FormatException);
}

TEST_F(DebugLogTest, SafeFileNamesReplaceTheNineCharacters) {
    EXPECT_EQ(DebugLog::MakeSafeFileName("a\\b/c:d*e?f\"g<h>i|j"), "a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(DebugLog::MakeSafeFileName("Front door 2.x"), "Front door 2.x");
}

TEST_F(DebugLogTest, NoClockNameWritesOutsideTheLogFolder) {
    const auto before = Entries(install.folder.Path());
    // Covers parent folders, an absolute path, backslashes, bare dots and an empty name. Each must
    // end as one file directly in the log folder, so six names give six files.
    for (const char* name : {"../../escape", "/etc/cron.d/x", "..\\..\\x", "..", ".", ""}) {
        Globals::WriteClockDebugLog(name, "hello");
    }
    EXPECT_EQ(Entries(install.folder.Path()).size(), before.size() + 1);  // only "Debug Logs" is new
    // In byte order, where the blank comes before "." and "." before "_". The first entry belongs
    // to the empty clock name.
    EXPECT_EQ(Entries(Logs()), (std::vector<std::string>{
                                   " Debug Log - 2026-12-13.log",
                                   ". Debug Log - 2026-12-13.log",
                                   ".. Debug Log - 2026-12-13.log",
                                   ".._.._escape Debug Log - 2026-12-13.log",
                                   ".._.._x Debug Log - 2026-12-13.log",
                                   "_etc_cron.d_x Debug Log - 2026-12-13.log",
                               }));
}

TEST_F(DebugLogTest, FirstWriteOfTheDayPurgesOnlyItsFamilysOldFiles) {
    const std::string old = DaysBack(90);
    Touch("Debug Log - " + old + ".log");
    Touch("Debug Log - " + DaysBack(60) + ".log");
    Touch("Debug Log - " + DaysBack(59) + ".log");
    Touch("Debug Log - not a date.log");
    Touch("Screen Log - " + old + ".log");
    Touch("Front Debug Log - " + old + ".log");
    Touch("Back Debug Log - " + old + ".log");

    // The day's general log does not exist yet, so this write purges. "Front Debug Log - "
    // contains the general prefix but does not start with it, which keeps the clocks' files out.
    Globals::WriteDebugLog("first");
    EXPECT_FALSE(fs::exists(Log("Debug Log - " + old + ".log")));
    EXPECT_TRUE(fs::exists(Log("Debug Log - " + DaysBack(60) + ".log")));
    EXPECT_TRUE(fs::exists(Log("Debug Log - " + DaysBack(59) + ".log")));
    EXPECT_TRUE(fs::exists(Log("Debug Log - not a date.log")));
    EXPECT_TRUE(fs::exists(Log("Screen Log - " + old + ".log")));
    EXPECT_TRUE(fs::exists(Log("Front Debug Log - " + old + ".log")));

    // Added after the purge and well past the limit: it can survive only if the second write does
    // not purge again.
    Touch("Debug Log - " + DaysBack(100) + ".log");
    Globals::WriteDebugLog("second");  // the day's file exists: no purge
    EXPECT_TRUE(fs::exists(Log("Debug Log - " + DaysBack(100) + ".log")));

    // The first entry of the day for Front purges on its own account, and leaves the other clock's
    // files and the overdue general log alone.
    Globals::WriteClockDebugLog("Front", "x");
    EXPECT_FALSE(fs::exists(Log("Front Debug Log - " + old + ".log")));
    EXPECT_TRUE(fs::exists(Log("Back Debug Log - " + old + ".log")));
    EXPECT_TRUE(fs::exists(Log("Debug Log - " + DaysBack(100) + ".log")));
}

TEST_F(DebugLogTest, PurgeKeepsTheCutoffDay) {
    // Today 13 December 2026: the cutoff is 14 October.
    Touch("Screen Log - 2026-10-14.log");
    Touch("Screen Log - 2026-10-13.log");
    // Only the part of the name up to "Log - " is used, so the file named here need not exist.
    Globals::PurgeOldLogFiles(Logs().string(), "Screen Log - 2026-12-13.log");
    EXPECT_TRUE(fs::exists(Log("Screen Log - 2026-10-14.log")));
    EXPECT_FALSE(fs::exists(Log("Screen Log - 2026-10-13.log")));
}

TEST_F(DebugLogTest, ClockNameHoldingTheMarkerPurgesItsOwnFiles) {
    // The prefix must reach to the last marker, "A Log - b Debug Log - ". Cut at the first one,
    // the date would be looked for in "b Debug Lo", and the old file would stay.
    Touch("A Log - b Debug Log - 2026-01-01.log");
    Touch("A Log - c Debug Log - 2026-01-01.log");
    Globals::WriteClockDebugLog("A Log - b", "x");
    EXPECT_FALSE(fs::exists(Log("A Log - b Debug Log - 2026-01-01.log")));
    EXPECT_TRUE(fs::exists(Log("A Log - c Debug Log - 2026-01-01.log")));
}

}  // namespace
}  // namespace qv
