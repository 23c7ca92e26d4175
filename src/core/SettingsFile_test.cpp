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

}  // namespace
}  // namespace qv
