/*
 * Runs clsClockMgr against a real settings file in the fixture's folder and checks the file text,
 * the marks for changes and the message boxes shown. Several tests put the manager in an inner
 * block, because its destructor may ask to save and so has to run before the boxes and the file
 * are checked.
 */
#include "wand/clsClockMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One line in the order SaveSettings writes it: the manager name, text, enabled and default value
// for six levels, three options, and the mode 3. Tests derive damaged files from it by cutting or
// replacing parts.
const std::string kDefaults =
    "\"Pellium\",\"EMPLOYEE ID\",#TRUE#,\"\",\"DEPARTMENT\",#FALSE#,\"\",\"JOB NUMBER\",#FALSE#,\"\","
    "\"LEVEL 4\",#FALSE#,\"\",\"LEVEL 5\",#FALSE#,\"\",\"LEVEL 6\",#FALSE#,\"\",#TRUE#,#TRUE#,#TRUE#,3\r\n";

class ClockMgrTest : public WandTest {
  protected:
    std::string Settings() const { return FileText("Tarnwik.cfg"); }
};

TEST_F(ClockMgrTest, FirstUseWritesTheDefaultsAndAsksNothing) {
    {
        clsClockMgr manager(Folder());
        EXPECT_EQ(Settings(), kDefaults);
        EXPECT_EQ(manager.Count(), 6);
        EXPECT_EQ(manager.Item("L1").PromptText(), "EMPLOYEE ID");
        EXPECT_THROW(manager.Item("L7"), classlib::RuntimeError);
        EXPECT_FALSE(manager.AnyPromptChanged());
    }
    // Creating the file also clears the marks, so leaving the block brings no save question.
    EXPECT_THAT(boxes.Shown(), IsEmpty());
}

TEST_F(ClockMgrTest, ChangesAreSavedOnReleaseWhenTheUserAgrees) {
    install.folder.WriteTextFile("tarnwik.cfg", kDefaults);
    // Stands outside the block so that it is still there when the manager's destructor asks its
    // question.
    MessageBoxRecorder answers({MessageBox::OK});
    {
        clsClockMgr manager(Folder());
        manager.SetUpdtClock(true);  // the same value: no change
        EXPECT_FALSE(manager.AnyPromptChanged());
        manager.SetUpdtClock(false);
        manager.SetUpdtClock(true);  // back again: still changed
        manager.Item("L2").SetDefaultValue("EXP");
        manager.Item("L2").SetPromptText("");  // refused
        EXPECT_TRUE(manager.AnyPromptChanged());
    }
    EXPECT_THAT(answers.Prompts(), ElementsAre("Prompt Text cannot be an empty string", "Settings are changed - Save?"));
    // The accepted default "EXP" is saved, while the refused empty text leaves "DEPARTMENT" in
    // place.
    EXPECT_THAT(Settings(), ::testing::HasSubstr("\"DEPARTMENT\",#FALSE#,\"EXP\",\"JOB NUMBER\""));
}

TEST_F(ClockMgrTest, RefusedValuesKeepTheOldOne) {
    install.folder.WriteTextFile("tarnwik.cfg", kDefaults);
    MessageBoxRecorder answers({MessageBox::OK, MessageBox::OK, MessageBox::OK, MessageBox::Cancel});
    clsClockMgr manager(Folder());
    manager.SetSwipeGo(7);
    manager.Item("L1").SetPromptText("SAY \"HI\"");
    manager.Item("L1").SetDefaultValue("a\r\nb");
    EXPECT_EQ(manager.SwipeGo(), 3);
    EXPECT_EQ(manager.Item("L1").PromptText(), "EMPLOYEE ID");
    EXPECT_EQ(manager.Item("L1").DefaultValue(), "");
    // A refused value leaves no mark, so the destructor has nothing to ask about either.
    EXPECT_FALSE(manager.AnyPromptChanged());
    EXPECT_EQ(answers.Shown().at(0).title, clsClockMgr::kClassTitle);
    EXPECT_THAT(answers.Prompts(), ElementsAre("Allowable Values are 0 to 3.",
                                               "Prompt Text cannot hold a double quote or a line break",
                                               "Default Value cannot hold a double quote or a line break"));
}

TEST_F(ClockMgrTest, FileEdgeCases) {
    // Swipe & Go 7 loads without a message; an empty level text brings one and keeps the creation text.
    std::string file = kDefaults;
    // The 9 characters are the seven of LEVEL 4 and its two quotes.
    file.replace(file.find("\"LEVEL 4\""), 9, "\"\"");
    file.replace(file.rfind(",3"), 2, ",7");
    install.folder.WriteTextFile("tarnwik.cfg", file);
    clsClockMgr manager(Folder());
    EXPECT_EQ(manager.SwipeGo(), 7);
    EXPECT_EQ(manager.Item("L4").PromptText(), "Level4");
    EXPECT_THAT(boxes.Prompts(), ElementsAre("Prompt Text cannot be an empty string"));
    // The load clears the marks at its end, even though one text was refused.
    EXPECT_FALSE(manager.AnyPromptChanged());
}

TEST_F(ClockMgrTest, UnreadableFileAsksForAReset) {
    // Cuts off the last field, the mode, so reading fails after all six levels have been read.
    const std::string shortFile = kDefaults.substr(0, kDefaults.rfind(',')) + "\r\n";
    install.folder.WriteTextFile("tarnwik.cfg", shortFile);
    {
        MessageBoxRecorder answers({MessageBox::Cancel, MessageBox::Cancel});
        clsClockMgr manager(Folder());
        // The levels read so far are not applied: the third keeps its creation text, and the first
        // stays disabled although the file says #TRUE#.
        EXPECT_EQ(manager.Item("L3").PromptText(), "Level3");
        EXPECT_FALSE(manager.Item("L1").Enabled());
        // The texts set at construction count as changes, since neither a load nor a save has
        // cleared the marks.
        EXPECT_TRUE(manager.AnyPromptChanged());
        // Called here so that both questions can be checked inside the block; the destructor then
        // stays silent.
        manager.Release();
        EXPECT_THAT(answers.Prompts(), ElementsAre("Unable to read Settings File.  Attempt to reset to defaults?",
                                                   "Settings are changed - Save?"));
    }
    EXPECT_EQ(Settings(), shortFile);
    {
        // This time the reset is accepted, which writes the defaults over the short file.
        MessageBoxRecorder answers({MessageBox::OK});
        clsClockMgr manager(Folder());
    }
    EXPECT_EQ(Settings(), kDefaults);
}

}  // namespace
}  // namespace qv::test
