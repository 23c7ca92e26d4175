/*
 * Checks path lookup against real files in a temporary folder, and the purely textual helpers
 * without touching the disk. The lookup test needs a file system that tells upper from lower case,
 * since it keeps two files whose names differ only in case. The folder name carries the process
 * id, so that runs side by side do not share it.
 */
#include "platform/classlib/Paths.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <fstream>

namespace classlib {
namespace {

namespace fs = std::filesystem;

TEST(Paths, ResolveExistingIgnoresCaseButPrefersExactName) {
    const fs::path dir = fs::temp_directory_path() / ("paths_test_resolve_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "COMPANY3.MDB") << "x";
    std::ofstream(dir / "clock.ARC") << "x";
    std::ofstream(dir / "clock.arc") << "x";

    EXPECT_EQ(Paths::ResolveExisting(dir, "company3.mdb"), dir / "COMPANY3.MDB");
    EXPECT_EQ(Paths::ResolveExisting(dir / "Company3.Mdb"), dir / "COMPANY3.MDB");
    // Both spellings exist, so a lookup that went straight to the match ignoring case could return
    // either one.
    EXPECT_EQ(Paths::ResolveExisting(dir, "clock.arc"), dir / "clock.arc");
    EXPECT_EQ(Paths::ResolveExisting(dir, "clock.ARC"), dir / "clock.ARC");
    EXPECT_EQ(Paths::ResolveExisting(dir, "New.TCD"), dir / "New.TCD");  // new files keep the given spelling
    EXPECT_FALSE(Paths::FindExisting(dir, "New.TCD").has_value());
    EXPECT_FALSE(Paths::FindExisting(dir / "nowhere", "x").has_value());
    EXPECT_TRUE(Paths::FileExists(dir / "COMPANY3.MDB"));
    // FileExists takes the spelling literally, and as the next check shows, a folder does not
    // count as a file.
    EXPECT_FALSE(Paths::FileExists(dir / "company3.mdb"));
    EXPECT_FALSE(Paths::FileExists(dir));
    fs::remove_all(dir);
}

TEST(Paths, NamesAndExtensions) {
    EXPECT_EQ(Paths::Combine("data", "a.mdb"), fs::path("data/a.mdb"));
    EXPECT_EQ(Paths::Combine("data", "/abs/a.mdb"), fs::path("/abs/a.mdb"));
    EXPECT_EQ(Paths::Combine("", "a.mdb"), fs::path("a.mdb"));
    EXPECT_EQ(Paths::ChangeExtension("dir/STORE1.mdb", ".ARC"), fs::path("dir/STORE1.ARC"));
    EXPECT_EQ(Paths::ChangeExtension("dir/STORE1", "arc"), fs::path("dir/STORE1.arc"));
    EXPECT_EQ(Paths::ChangeExtension("dir/a.b.TCD", ""), fs::path("dir/a.b"));
    EXPECT_EQ(Paths::FromStored("C:\\Data\\Clocks\\"), fs::path("C:/Data/Clocks/"));
    EXPECT_EQ(Paths::FromStored("COPIES\\[ClockName]-[FileName]"), fs::path("COPIES/[ClockName]-[FileName]"));

    // Only the whole names "." and ".." are refused, so longer names with dots pass.
    for (const char* name : {"STORE1", "a.mdb", "..a", "a b", "...", "x..y"})
        EXPECT_TRUE(Paths::IsPlainName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "../x", "/abs"})
        EXPECT_FALSE(Paths::IsPlainName(name)) << name;
}

}  // namespace
}  // namespace classlib
