#include "core/SettingsFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing file is looked for again only when its folder changes; one made later is found.
TEST(SettingsFileTest, AFileMissingIsLookedForAgainWhenItsFolderChanges) {
    test::WorkingFolder folder;
    const std::string where = folder.Path().string();
    const auto anHourAgo = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(folder.Path(), anHourAgo);
    EXPECT_TRUE(SettingsFile::ReadLines(where, "SettingsOverride.txt").empty());

    // Made under another case, as a user's editor might, a minute later.
    folder.WriteTextFile("settingsoverride.txt", "MaxHostSessions=12\r\n");
    fs::last_write_time(folder.Path(), anHourAgo + 1min);
    EXPECT_EQ(SettingsFile::ReadLines(where, "SettingsOverride.txt"),
              std::vector<std::string>{"MaxHostSessions=12"});

    // Removed again: the folder changes and the file is missing once more.
    fs::remove(folder.File("settingsoverride.txt"));
    fs::last_write_time(folder.Path(), anHourAgo + 2min);
    EXPECT_TRUE(SettingsFile::ReadLines(where, "SettingsOverride.txt").empty());
    // A folder changed just now is searched each time: its time may not move for the next file.
    folder.WriteTextFile("SettingsOverride.txt", "ATSUpdate=1\r\n");
    EXPECT_EQ(SettingsFile::ReadLines(where, "SettingsOverride.txt"), std::vector<std::string>{"ATSUpdate=1"});
}

// A folder's time is trusted once the file system could no longer give a new
// file the same time: with a part of a second (a file system of fine times)
// 100 ms after it, with whole seconds only 2 s after it. A file made behind a
// trusted time's back (the time set back) shows which folders are searched again.
TEST(SettingsFileTest, AFolderIsTrustedOnceItsTimeHasSettled) {
    struct Case {
        const char* what;
        std::chrono::milliseconds age;
        bool wholeSeconds;
        bool searchedAgain;
    };
    // Whole seconds are taken down to the second: "0 s" is under a second old.
    for (const Case& c : {Case{"fine time, 1 s old", 1000ms, false, false},
                          Case{"whole seconds, under 1 s old", 0ms, true, true},
                          Case{"whole seconds, 3 s old", 3000ms, true, false}}) {
        SCOPED_TRACE(c.what);
        test::WorkingFolder folder;
        const std::string where = folder.Path().string();
        auto time = fs::file_time_type::clock::now() - c.age;
        if (c.wholeSeconds) {
            time = std::chrono::floor<std::chrono::seconds>(time);
        } else if (time.time_since_epoch() % 1s == 0ns) {
            time += 1ms;
        }
        fs::last_write_time(folder.Path(), time);
        EXPECT_TRUE(SettingsFile::ReadLines(where, "SettingsOverride.txt").empty());

        folder.WriteTextFile("settingsoverride.txt", "ATSUpdate=1\r\n");
        fs::last_write_time(folder.Path(), time);
        const auto lines = SettingsFile::ReadLines(where, "SettingsOverride.txt");
        EXPECT_EQ(lines.size(), c.searchedAgain ? 1u : 0u);
    }
}

// A file read once and settled on the disk is kept; an edit is seen at the next read, whatever
// its size and written time, and whether the editor saves in place or by a new file.
TEST(SettingsFileTest, AnEditedFileIsReadAgainAtTheNextRead) {
    struct Edit {
        const char* how;
        bool replaceFile;       // a new file renamed over the old one
        bool keepWrittenTime;   // the written time set back to the old one
    };
    for (const Edit& edit : {Edit{"in place", false, false}, Edit{"in place, time kept", false, true},
                             Edit{"by a new file, time kept", true, true}}) {
        SCOPED_TRACE(edit.how);
        test::WorkingFolder folder;
        const std::string where = folder.Path().string();
        const auto file = folder.File("SettingsOverride.txt");
        const auto anHourAgo = fs::file_time_type::clock::now() - 1h;
        folder.WriteTextFile("SettingsOverride.txt", "MaxHostSessions=12\r\n");
        fs::last_write_time(file, anHourAgo);
        EXPECT_EQ(SettingsFile::ReadLines(where, "SettingsOverride.txt"),
                  std::vector<std::string>{"MaxHostSessions=12"});
        EXPECT_EQ(SettingsFile::ReadLines(where, "SettingsOverride.txt"),
                  std::vector<std::string>{"MaxHostSessions=12"});

        // The same size, so that only the file's identity on the disk tells the edit.
        if (edit.replaceFile) {
            folder.WriteTextFile("new.txt", "MaxHostSessions=34\r\n");
            fs::rename(folder.File("new.txt"), file);
        } else {
            folder.WriteTextFile("SettingsOverride.txt", "MaxHostSessions=34\r\n");
        }
        fs::last_write_time(file, edit.keepWrittenTime ? anHourAgo : anHourAgo + 1min);
        EXPECT_EQ(SettingsFile::ReadLines(where, "SettingsOverride.txt"),
                  std::vector<std::string>{"MaxHostSessions=34"});
    }
}

}  // namespace
}  // namespace qv
