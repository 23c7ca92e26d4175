/*
 * Writes small override files into a folder and compares what the getters return. The fixture's
 * Read replaces the file and loads it into a new object, so no case sees the settings of the one
 * before. The default constructor is tested apart on a test installation, because it finds its
 * folder through the process-wide installation information.
 */
#include "core/ParameterOverride.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/TestInstallation_test.h"
#include "platform/classlib/Exception.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

class ParameterOverrideTest : public ::testing::Test {
  protected:
    // The file is read during construction, so the returned object keeps its values when a later
    // Read rewrites the file.
    ParameterOverride Read(const std::string& text) {
        folder.WriteTextFile(ParameterOverride::kFileName, text);
        return ParameterOverride(folder.Path().string());
    }

    // GoogleTest builds the fixture anew for each test; the first test relies on this folder
    // holding no settings file at its start.
    test::WorkingFolder folder;
};

// The one list of expected defaults, used for each form of a file without usable settings. A new
// setting belongs here as well.
void ExpectDefaults(const ParameterOverride& p) {
    EXPECT_EQ(p.SerialPortRate(), 9600);
    EXPECT_EQ(p.HostCycleInterval(), 30000);
    EXPECT_EQ(p.EOTQuantity(), 1);
    EXPECT_DOUBLE_EQ(p.EOTInterval(), 0.1);
    EXPECT_FALSE(p.AssignHomeDept());
    EXPECT_FALSE(p.AssignDefaultJob());
    EXPECT_EQ(p.DuplicateTCD(), "");
    EXPECT_TRUE(p.ATSUpdate());
    EXPECT_EQ(p.MaxHostSessions(), 256);
    EXPECT_EQ(p.ConnectTimeout(), 10);
}

TEST_F(ParameterOverrideTest, MissingEmptyOrUnreadableLinesGiveDefaults) {
    // This check has to come first: it needs the file to be missing, and the Read calls after it
    // create one.
    ExpectDefaults(ParameterOverride(folder.Path().string()));
    ExpectDefaults(Read(""));
    // Each line is refused for another reason: two equals signs, nothing but a comment, no equals
    // sign, an empty key. The second would give a rate of 1200 if its comment were not cut off.
    ExpectDefaults(Read("a = b = c\r\n ; serialportrate = 1200\r\nnothing here\r\n = 5\r\n"));
}

TEST_F(ParameterOverrideTest, ValuesAreBoundedAsDocumented) {
    using Getter = std::function<double(const ParameterOverride&)>;
    // The getters all return double, so one table covers whole numbers, fractions and truth
    // values, the last as 0 and 1.
    const Getter rate = [](const ParameterOverride& p) { return p.SerialPortRate(); };
    const Getter cycle = [](const ParameterOverride& p) { return p.HostCycleInterval(); };
    const Getter quantity = [](const ParameterOverride& p) { return p.EOTQuantity(); };
    const Getter interval = [](const ParameterOverride& p) { return p.EOTInterval(); };
    const Getter homeDept = [](const ParameterOverride& p) { return p.AssignHomeDept(); };
    const Getter defaultJob = [](const ParameterOverride& p) { return p.AssignDefaultJob(); };
    const Getter atsUpdate = [](const ParameterOverride& p) { return p.ATSUpdate(); };
    const Getter sessions = [](const ParameterOverride& p) { return p.MaxHostSessions(); };
    const Getter connect = [](const ParameterOverride& p) { return p.ConnectTimeout(); };
    struct Case {
        const char* file;
        const Getter& get;
        double expected;
    };
    // The cases sit at the edges of the rules. For the rate, 38400 and 150 lie on either side of
    // the range and both give 9600. 1200.5 and 2.5 show halves going to the even number, 1200 and
    // 2. 4E801 and 1D999 overflow a double and end at the default instead of raising. Of two
    // eotquantity lines the first, 5, counts.
    const Case cases[] = {
        {"serialportrate = 19200", rate, 19200},
        {"serialportrate = 38400", rate, 9600},
        {"serialportrate = 150", rate, 9600},
        {"serialportrate = 4800 ; the old modem", rate, 4800},
        {"serialportrate = 1200.5", rate, 1200},
        {"serialportrate = fast", rate, 9600},
        {"SerialPortRate=2400", rate, 2400},
        {"serialportrate = 4E801", rate, 9600},
        {"HostCycleInterval = 0:05:00", cycle, 300000},
        {"hostcycleinterval = 45000", cycle, 45000},
        {"HostCycleInterval = 1000", cycle, 30000},
        {"HostCycleInterval = 99999999", cycle, 86400000},
        {"HostCycleInterval = 99999999999", cycle, 30000},
        {"HostCycleInterval = -5", cycle, 30000},
        {"HostCycleInterval = 1D999", cycle, 30000},
        {"eotquantity = 100", quantity, 100},
        {"eotquantity = 101", quantity, 1},
        {"eotquantity = 0", quantity, 1},
        {"eotquantity = 2.5", quantity, 2},
        {"eotquantity = 5\neotquantity = 7", quantity, 5},
        {"eotinterval = 10", interval, 10},
        {"eotinterval = 31", interval, 0.1},
        {"eotinterval = 30", interval, 30},
        {"eotinterval = -2", interval, -2},
        {"AssignHomeDept = True", homeDept, 1},
        {"assignhomedept = off", homeDept, 0},
        {"AssignDefaultJob = True", defaultJob, 1},
        {"assigndefaultjob = maybe", defaultJob, 0},
        {"atsupdate = False", atsUpdate, 0},
        {"atsupdate = 0", atsUpdate, 0},
        {"atsupdate = TRUE", atsUpdate, 1},
        {"MaxHostSessions = 16", sessions, 16},
        {"maxhostsessions = 0", sessions, 256},
        {"maxhostsessions = many", sessions, 256},
        {"ConnectTimeout = 3", connect, 3},
        {"connecttimeout = 0", connect, 10},
        {"connecttimeout = 3601", connect, 10},
    };
    for (const Case& c : cases) {
        // The object made by Read lives to the end of this statement, long enough for the getter;
        // the file's text in the message tells which case failed.
        EXPECT_DOUBLE_EQ(c.get(Read(c.file)), c.expected) << c.file;
    }
}

TEST_F(ParameterOverrideTest, DuplicateTcdIsTheTextAsWritten) {
    EXPECT_EQ(Read("duplicatetcdfile = abc\r\n").DuplicateTCD(), "abc");
    // Only the key is matched without regard to case; the value is returned whole, and splitting
    // it at "+" is left to the caller.
    EXPECT_EQ(Read("DuplicateTcdFile = /mnt/a+/mnt/b\r\n").DuplicateTCD(), "/mnt/a+/mnt/b");
}

TEST_F(ParameterOverrideTest, NonNumbersFailTheStrictSettings) {
    // ADD_FAILURE records the failure without throwing, so the catch below does not take it for
    // the expected error. An exception of another type leaves the lambda and fails the test.
    const auto expectTypeMismatch = [](const std::function<void()>& read, const char* what) {
        try {
            read();
            ADD_FAILURE() << what << " did not fail";
        } catch (const classlib::RuntimeError& e) {
            EXPECT_EQ(e.Number(), 13) << what;
        }
    };
    // Three bad values in one file show that loading accepts them as plain text and that the
    // errors come from the getters alone.
    const ParameterOverride p = Read("eotquantity =\r\neotinterval = soon\r\natsupdate = yes\r\n");
    expectTypeMismatch([&] { p.EOTQuantity(); }, "eotquantity");
    expectTypeMismatch([&] { p.EOTInterval(); }, "eotinterval");
    expectTypeMismatch([&] { p.ATSUpdate(); }, "atsupdate");
    EXPECT_EQ(p.SerialPortRate(), 9600);  // the other settings still read
}

TEST_F(ParameterOverrideTest, LoadReplacesTheSettingsAndFindsTheFileIgnoringCase) {
    // The name on disk differs in case from kFileName, so on a case-sensitive file system only a
    // search that ignores case finds it.
    folder.WriteTextFile("SETTINGSOVERRIDE.TXT", "serialportrate = 1200\r\n");
    ParameterOverride p(folder.Path().string());
    EXPECT_EQ(p.SerialPortRate(), 1200);

    test::WorkingFolder other;
    // The other folder has no settings file, so the rate returns from 1200 to 9600 only if Load
    // drops the old values first.
    p.Load(other.Path().string());
    EXPECT_EQ(p.SerialPortRate(), 9600);
}

TEST_F(ParameterOverrideTest, FileThatCannotBeOpenedFailsTheCreation) {
    // A folder under the file's name cannot be opened as a file, not even by root.
    std::filesystem::create_directory(folder.Path() / ParameterOverride::kFileName);
    // Unlike a missing file, which gives the defaults, one that is there but cannot be opened must
    // not pass unnoticed.
    EXPECT_THROW(ParameterOverride(folder.Path().string()), classlib::RuntimeError);
}

TEST(ParameterOverrideWorkingFolder, DefaultCreationReadsTheWorkingFolder) {
    test::TestInstallation install;
    // 3 differs from the default of 1, so the result proves that the file was found. The
    // installation has to exist before the object is made, as the constructor asks it for the
    // folder.
    install.folder.WriteTextFile(ParameterOverride::kFileName, "eotquantity = 3\r\n");
    EXPECT_EQ(ParameterOverride().EOTQuantity(), 3);
}

}  // namespace
}  // namespace qv
