/*
 * Checks how lines of the rules file become answers about a clock. Most tests pass file text to
 * the fixture's Read, which writes it to a folder and loads a separate set from it. The final test
 * uses the process-wide set instead and shows when the file is read again.
 */
#include "core/ClockAssignments.h"

#include <gtest/gtest.h>

#include "core/TestInstallation_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

class ClockAssignmentsTest : public ::testing::Test {
  protected:
    // The constructor reads the whole file, so a set returned earlier keeps its rules when the
    // next Read replaces the text.
    ClockAssignments Read(const std::string& text) {
        folder.WriteTextFile(ClockAssignments::kFileName, text);
        return ClockAssignments(folder.Path().string());
    }

    test::WorkingFolder folder;
};

TEST_F(ClockAssignmentsTest, DepartmentAndJobFromWorkCodes) {
    const ClockAssignments plain = Read("Front=dept:12:job:400\r\n");
    EXPECT_EQ(plain.GetDepartmentFromWorkCode("Front", "77"), "12");  // no work-code mode
    EXPECT_EQ(plain.GetJobFromWorkCode("front", ""), "400");

    const ClockAssignments byCode = Read("Front=workcode:Dept:dept:12\r\n");
    // In department mode a given code wins over the fixed department 12; the empty code below
    // falls back to it.
    EXPECT_EQ(byCode.GetDepartmentFromWorkCode("Front", "77"), "77");
    EXPECT_EQ(byCode.GetDepartmentFromWorkCode("Front", ""), "12");
    EXPECT_EQ(byCode.GetJobFromWorkCode("Front", "5"), "");

    // The first line has no key:value pair and is dropped. In the second, blanks around keys and
    // values are trimmed and the mode is lowered to "job".
    const ClockAssignments jobs = Read("Back = x\nBack=workcode: JOB :job: 9 \n");
    EXPECT_EQ(jobs.GetJobFromWorkCode("BACK", "5"), "5");
    EXPECT_EQ(jobs.GetJobFromWorkCode("Back", ""), "9");
    EXPECT_EQ(jobs.GetDepartmentFromWorkCode("Back", "5"), "");
}

TEST_F(ClockAssignmentsTest, TimeOffsetPrecisionVerifyTypeAndSwitches) {
    // B has an offset that is no number, C a verify type with a fraction to cut off, and E and F
    // use alternative key names with differently written truth words.
    const ClockAssignments a = Read(
        "A=timeoffset:-1.5\n"
        "B=offset:abc\n"
        "C=precision:seconds:verifytype:3.9\n"
        "D=precision:minutes\n"
        "E=lockout:YES:templates:disabled\n"
        "F=disabletemplate:Off:schedule:0:time:2\n");
    EXPECT_TRUE(a.SetTime("A"));
    EXPECT_DOUBLE_EQ(a.GetTimeOffset("A"), -1.5);
    // The offset key counts as present even though "abc" reads as 0.
    EXPECT_TRUE(a.SetTime("B"));
    EXPECT_DOUBLE_EQ(a.GetTimeOffset("B"), 0);
    EXPECT_TRUE(a.IncludeSeconds("C"));
    EXPECT_EQ(a.GetVerifyType("C"), 3);
    EXPECT_TRUE(a.UseVerifyType("C"));
    ASSERT_NE(a.Find("D"), nullptr);  // a valid line that changes nothing
    EXPECT_FALSE(a.IncludeSeconds("D"));
    EXPECT_TRUE(a.UseScheduleLockouts("E"));
    EXPECT_TRUE(a.DisableTemplateManagement("E"));
    EXPECT_FALSE(a.DisableTemplateManagement("F"));
    EXPECT_FALSE(a.UseScheduleLockouts("F"));
    EXPECT_DOUBLE_EQ(a.GetTimeOffset("F"), 2);

    // Unknown clocks get the neutral values.
    EXPECT_FALSE(a.SetTime("Z"));
    EXPECT_EQ(a.GetTimeOffset("Z"), 0);
    EXPECT_FALSE(a.UseVerifyType("Z"));
    EXPECT_EQ(a.GetVerifyType("Z"), 0);
    EXPECT_FALSE(a.IncludeSeconds("Z"));
    EXPECT_EQ(a.GetDepartmentFromWorkCode("Z", "1"), "");
}

TEST_F(ClockAssignmentsTest, PunchTypeModes) {
    const ClockAssignments a = Read("M0=punchtype:other\nM1=punchtype:IO\nM2=usepunchtype:ios\n");
    const char* states[] = {"0", "1", "2", "3", "4"};
    // The fifth column is the unknown state "4", which gives "0" only in mode 0. M0 reaches that
    // mode through a value that is not recognised.
    const char* expected[3][5] = {
        {"0", "0", "0", "0", "0"}, {"1", "5", "6", "2", ""}, {"0", "4", "6", "2", ""}};
    const char* clocks[] = {"M0", "M1", "M2"};
    for (int mode = 0; mode < 3; ++mode) {
        for (int s = 0; s < 5; ++s) {
            EXPECT_EQ(a.Find(clocks[mode])->GetEffectivePunchType(states[s]), expected[mode][s])
                << "mode " << mode << " state " << states[s];
        }
    }
}

TEST_F(ClockAssignmentsTest, DebugSwitchAcceptsOnlyTruthWordsAndNumbers) {
    EXPECT_TRUE(Read("debug=debuglog:true").DebugLogging());
    EXPECT_TRUE(Read("DEBUG=debuglog:2").DebugLogging());
    // "yes" is refused here, so the line is dropped and no debug clock is listed, although a
    // lockout key accepts YES.
    EXPECT_FALSE(Read("debug=debuglog:yes").DebugLogging());
    EXPECT_FALSE(Read("").DebugLogging());
    // A later line with a bad value is dropped whole; the listed rules stay.
    const ClockAssignments a = Read("debug=debuglog:true\ndebug=dept:5:debuglog:maybe\n");
    EXPECT_TRUE(a.DebugLogging());
    // "dept:5" was read before the bad value, but only into an assignment that was then thrown
    // away.
    EXPECT_EQ(a.GetDepartmentFromWorkCode("debug", ""), "");
}

TEST_F(ClockAssignmentsTest, LinesOfOneClockMergeInFileOrder) {
    const ClockAssignments a = Read("Front=dept:12\r\nFRONT=job:400\r\nFront=dept:13\r\n");
    // The third line replaces 12 with 13, while the job from the second line, spelled FRONT,
    // stays.
    EXPECT_EQ(a.GetDepartmentFromWorkCode("Front", ""), "13");
    EXPECT_EQ(a.GetJobFromWorkCode("front", ""), "400");
}

TEST_F(ClockAssignmentsTest, NamesKeepTheirBlanksAndBadLinesAreDropped) {
    const ClockAssignments a = Read(
        "Front =dept:12\n"
        "Back=dept:7:job\n"
        "Side=colour:red\n"
        "Side\n"
        "=dept:3\n"
        "; Top=dept:1\n"
        "  Low=dept:4 ; comment = here\n"
        "Gate=dept:5=job:6\n");
    // The blank before '=' belongs to the name, so only "Front " finds this rule.
    EXPECT_EQ(a.GetDepartmentFromWorkCode("Front", ""), "");
    EXPECT_EQ(a.GetDepartmentFromWorkCode("Front ", ""), "12");
    EXPECT_EQ(a.GetDepartmentFromWorkCode("Back", ""), "7");
    // The trailing "job" has no value and is skipped, without losing the department before it.
    EXPECT_EQ(a.GetJobFromWorkCode("Back", ""), "");
    // One Side line has an unknown key and the other no '=', so neither lists the clock.
    EXPECT_EQ(a.Find("Side"), nullptr);
    EXPECT_EQ(a.Find(""), nullptr);
    EXPECT_EQ(a.Find("Top"), nullptr);
    EXPECT_EQ(a.GetDepartmentFromWorkCode("Low", ""), "4");
    EXPECT_EQ(a.GetDepartmentFromWorkCode("Gate", ""), "5");
    // The text after the second '=' is not read, so the job is not set.
    EXPECT_EQ(a.GetJobFromWorkCode("Gate", ""), "");
}

TEST(ClockAssignmentsInstance, LoadsTheWorkingFolderOnceUntilReset) {
    test::TestInstallation install;
    // This first use loads an empty set and keeps it, which is why the file written next goes
    // unnoticed until Reset.
    EXPECT_FALSE(ClockAssignments::Instance().DebugLogging());  // no file
    install.folder.WriteTextFile(ClockAssignments::kFileName, "debug=debuglog:1\n");
    EXPECT_FALSE(ClockAssignments::Instance().DebugLogging());  // read at first use only
    ClockAssignments::Reset();
    EXPECT_TRUE(ClockAssignments::Instance().DebugLogging());
}

}  // namespace
}  // namespace qv
