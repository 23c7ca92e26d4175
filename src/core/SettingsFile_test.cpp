#include "core/SettingsFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using testing::ElementsAre;

// A settings file read once and kept is read again when it changes on disk,
// also to text of the same length; one written just now is never kept.
TEST(SettingsFileTest, ChangedFileIsReadAgain) {
    test::WorkingFolder folder;
    const auto path = folder.WriteTextFile("PunchTypeRules.txt", "0=I\r\n");
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(path, hourAgo);
    EXPECT_THAT(SettingsFile::ReadLines(folder.Path().string(), "punchtyperules.txt"), ElementsAre("0=I"));

    folder.WriteTextFile("PunchTypeRules.txt", "0=O\r\n");
    EXPECT_THAT(SettingsFile::ReadLines(folder.Path().string(), "PunchTypeRules.txt"), ElementsAre("0=O"));
    std::filesystem::last_write_time(path, hourAgo + std::chrono::minutes(1));
    EXPECT_THAT(SettingsFile::ReadLines(folder.Path().string(), "PunchTypeRules.txt"), ElementsAre("0=O"));

    std::filesystem::remove(path);
    EXPECT_TRUE(SettingsFile::ReadLines(folder.Path().string(), "PunchTypeRules.txt").empty());
}

}  // namespace
}  // namespace qv
