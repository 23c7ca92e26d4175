/*
 * Checks how InstallInformation turns registry values, defaults and the command line into its
 * folders, and which failures it raises. Each test of the fixture stores values through the test
 * installation's registry, calls Load and compares the folders that result. The last test goes
 * through the process-wide instance instead of the fixture's own.
 */
#include "core/InstallInformation.h"

#include <gtest/gtest.h>

#include "core/MyStatic.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Exception.h"

namespace qv {
namespace {

using test::TestInstallation;

class InstallInformationTest : public ::testing::Test {
  protected:
    // The command line outlives a test, so a text left behind would become the working folder in
    // the next test's Load.
    void TearDown() override { InstallInformation::SetCommandLine(""); }

    registry::Registry reg() const { return install.Registry(); }

    TestInstallation install;
    const std::string key = TestInstallation::kInstallKey;
    InstallInformation info;
};

TEST_F(InstallInformationTest, FoldersGetOneTrailingSeparator) {
    struct Case {
        const char* stored;
        const char* expected;
    };
    // The last case stores an empty text: it stays empty, while a missing value would have given
    // "/default/".
    for (const Case& c : {Case{"/opt/prog", "/opt/prog/"}, Case{"/opt/prog/", "/opt/prog/"},
                          Case{"C:\\Prog\\", "C:\\Prog\\"}, Case{"", ""}}) {
        reg().SetString(key, "ProgramDir", c.stored);
        reg().SetString(key, "DataDir", c.stored);
        info.Load("/default");
        EXPECT_EQ(info.ProgramDirectory(), c.expected) << c.stored;
        EXPECT_EQ(info.DataDirectory(), c.expected) << c.stored;
    }
}

TEST_F(InstallInformationTest, MissingValuesTakeTheDefaultFolderAndVersion) {
    info.Load("/opt/prog");
    EXPECT_EQ(info.CurrentVersion().ToString(), "3.0");
    // The default passes through the same separator step as a stored folder, so "/opt/prog" gains
    // its slash.
    EXPECT_EQ(info.ProgramDirectory(), "/opt/prog/");
    EXPECT_EQ(info.DataDirectory(), "/opt/prog/");
}

TEST_F(InstallInformationTest, FoldersComeFromTheKeyOfTheCurrentVersion) {
    reg().SetString(InstallInformation::kProductKey, "CurrentVersion", "4.1.2");
    reg().SetString(InstallInformation::kProductKey + std::string("\\4.1.2\\Install Data"), "DataDir",
                    "/srv/data");
    // A decoy under the fixture's key: a Load that ignored CurrentVersion would return
    // "/srv/old/".
    reg().SetString(key, "DataDir", "/srv/old");
    info.Load("/opt/prog");
    EXPECT_EQ(info.CurrentVersion().ToString(), "4.1.2");
    EXPECT_EQ(info.DataDirectory(), "/srv/data/");
}

TEST_F(InstallInformationTest, WorkingFolderIsTheGivenTextElseTheDataFolder) {
    reg().SetString(key, "DataDir", "/srv/data");
    info.Load("/opt/prog");
    EXPECT_EQ(info.WorkingDirectory(), "/srv/data/");

    // The text holds a blank and has no trailing separator; both survive, since the command line
    // is taken whole.
    InstallInformation::SetCommandLine("/work/set one");
    info.Load("/opt/prog");
    EXPECT_EQ(info.WorkingDirectory(), "/work/set one");

    info.Load("/opt/prog", "/explicit");
    EXPECT_EQ(info.WorkingDirectory(), "/explicit");
    // An empty argument still counts as given, so the command line set above is passed over and
    // the data folder is used.
    info.Load("/opt/prog", "");
    EXPECT_EQ(info.WorkingDirectory(), "/srv/data/");
}

TEST_F(InstallInformationTest, NewDataFolderBecomesTheWorkingFolderAndIsSaved) {
    reg().SetString(key, "ProgramDir", "/opt/prog");
    // This makes the working folder differ from the data folder at first, so the change made by
    // SetDataDirectory shows.
    InstallInformation::SetCommandLine("/work/other");
    info.Load("/default");
    info.SetDataDirectory("/srv/new");
    EXPECT_EQ(info.WorkingDirectory(), "/srv/new");

    info.Save();
    EXPECT_EQ(reg().GetString(key, "DataDir"), "/srv/new");
    // Save writes DataDir alone: ProgramDir keeps its stored form, without the slash that Load
    // added in memory.
    EXPECT_EQ(reg().GetString(key, "ProgramDir"), "/opt/prog");
}

TEST_F(InstallInformationTest, MissingKeyOrBadVersionFailsTheLoad) {
    reg().SetString(InstallInformation::kProductKey, "CurrentVersion", "5.0");
    EXPECT_THROW(info.Load("/opt/prog"), classlib::RuntimeError);  // no "5.0\Install Data"
    // Load had already taken over version 5.0 before it failed, so Save looks for the same absent
    // key.
    EXPECT_THROW(info.Save(), classlib::RuntimeError);
    // The failed Save must not have created the key on its way.
    EXPECT_FALSE(reg().KeyExists(InstallInformation::InstallDataKey(info.CurrentVersion())));

    reg().SetString(InstallInformation::kProductKey, "CurrentVersion", "three");
    EXPECT_THROW(info.Load("/opt/prog"), classlib::Exception);

    // Without the product key Load stops at its first check, so the message names this key and not
    // an "Install Data" one.
    reg().DeleteKey(InstallInformation::kProductKey);
    try {
        info.Load("/opt/prog");
        ADD_FAILURE() << "a missing key loaded";
    } catch (const classlib::RuntimeError& e) {
        // The message names the key and the file that holds the registry.
        EXPECT_EQ(e.Description(), "Registry key not found: " + std::string(InstallInformation::kProductKey) +
                                       " (in " + reg().Path().string() + ")");
    }
}

TEST_F(InstallInformationTest, GetWorkingDirectoryFollowsTheProcessWideInformation) {
    EXPECT_EQ(MyStatic::GetWorkingDirectory(), install.Folder());
    MyStatic::InstallInformation().SetDataDirectory("/srv/new");
    EXPECT_EQ(MyStatic::GetWorkingDirectory(), "/srv/new");
}

}  // namespace
}  // namespace qv
