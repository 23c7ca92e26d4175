/*
 * Runs the builder on template files in a test folder and compares the text it writes and the
 * message boxes it shows with literal expectations. The fixture puts kTemplate in place before
 * each test body, and Inputs turns short pairs into the six levels. Together the tests go through
 * the Off and IN modes, the four default classes, list values from the clock database and refused
 * builds.
 */
#include "wand/PromptFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The lines from PROMPT START to the end marker give way to generated ones; the lower-case line
// after them is copied because matching heeds case. MIDDLE holds a lone LF and ends in a bare CR,
// so it stays one line and comes out with CR LF. The line after COLUMN START is not copied.
const std::string kTemplate =
    "HEADER 1\r\n"
    "PROMPT START\r\n"
    "dropped\r\n"
    "PROMPT NEW OPERATION here\r\n"
    "prompt new operation\r\n"
    "MIDDLE\nwith LF\r"
    "COLUMN START\r\n"
    "after column\r\n";

class PromptFilesTest : public WandTest {
  protected:
    PromptFilesTest() { install.folder.WriteTextFile("DOWNLOAD.FMT", kTemplate); }

    // A pair is prompt text and default value. Empty prompt text leaves the level disabled, as
    // does leaving out pairs at the end; the array takes six at most.
    static PromptFiles::Inputs Inputs(int swipeGo, std::vector<std::pair<std::string, std::string>> levels) {
        PromptFiles::Inputs inputs;
        inputs.swipeGo = swipeGo;
        for (size_t i = 0; i < levels.size(); ++i) {
            inputs.levels[i].enabled = !levels[i].first.empty();
            inputs.levels[i].promptText = levels[i].first;
            inputs.levels[i].defaultValue = levels[i].second;
        }
        return inputs;
    }
    bool Build(const PromptFiles::Inputs& inputs) { return PromptFiles::BuildPromptFiles(inputs, Folder()); }
};

// The defaults are of the classes Empty, Fixed and Any. They take columns 2, 3 and 4 after the
// operation in column 1, which leaves 5 for the last line.
TEST_F(PromptFilesTest, WorkedCrossReferenceExample) {
    ASSERT_TRUE(Build(Inputs(1, {{"EMPLOYEE ID", ""}, {"DEPARTMENT", "100"}, {"JOB NUMBER?", "*"}})));
    EXPECT_EQ(FileText("TARNWIK.XRF"),
              "\"%m\",\"O*\",1\r\n"
              "\"%d\",\"O1\",1\r\n"
              "\"%m\",\"E*\",2\r\n"
              "\"%d\",\"D100\",3\r\n"
              "\"%c+\",\"J\",4\r\n"
              "\"%m\",\"J*\",4\r\n"
              "\"%m\",\"*\",-1\r\n"
              "\"NEVER\",\"NEW OPERATION\",5\r\n");
    // Swipe & Go IN: the operation and the fixed level 2 are unprompted columns,
    // so the next prompted level's line repeats once for each.
    EXPECT_EQ(FileText("TARNWIK.FMT"),
              "HEADER 1\r\n"
              "PROMPT EMPLOYEE ID\\r\\n\r\n"
              "PROMPT EMPLOYEE ID\\r\\n\r\n"
              "PROMPT JOB NUMBER?\\r\\n\r\n"
              "PROMPT JOB NUMBER?\\r\\n\r\n"
              "PROMPT NEW ENTRY\r\n"
              "prompt new operation\r\n"
              "MIDDLE\nwith LF\r\n"
              "COLUMN OPERATION\r\n"
              "COLUMN EMPLOYEE ID\r\n"
              "COLUMN DEPARTMENT\r\n"
              "COLUMN \"JOB NUMBER\"\r\n"
              "COLUMN NEW ENTRY\r\n");
    EXPECT_THAT(boxes.Shown(), IsEmpty());
}

// Levels 2 and 3 are off and use up no column, so W gets 3. EXP at level 4 is a fixed value, not a
// list. T is the second empty level while the sixth is enabled, which adds the line with the empty
// value at column 4.
TEST_F(PromptFilesTest, SwipeOffLevelSixAndFixedLevelsFourAndFive) {
    ASSERT_TRUE(Build(
        Inputs(0, {{"A", ""}, {"", ""}, {"", ""}, {"W?", "EXP"}, {"T", ""}, {"HOW MANY?", ""}})));
    EXPECT_EQ(FileText("TARNWIK.XRF"),
              "\"%m\",\"O*\",1\r\n"
              "\"%m\",\"E*\",2\r\n"
              "\"%d\",\"WEXP\",3\r\n"
              "\"%m\",\"T*\",4\r\n"
              "\"%d\",\"\",4\r\n"
              "\"%m\",\"#*\",5\r\n"
              "\"%m\",\"*\",-1\r\n"
              "\"NEVER\",\"NEW OPERATION\",6\r\n");
    // The fixed level 4 makes T's line appear twice, while the count level's line comes once. With
    // the mode Off the end marker is copied from the template.
    EXPECT_THAT(FileText("TARNWIK.FMT"),
                HasSubstr("PROMPT A\\r\\n\r\nPROMPT T\\r\\n\r\nPROMPT T\\r\\n\r\nPROMPT HOW MANY?\\r\\n\r\n"
                          "PROMPT NEW OPERATION here\r\n"));
    EXPECT_THAT(FileText("TARNWIK.FMT"), HasSubstr("COLUMN W\r\nCOLUMN T\r\nCOLUMN HOW MANY\r\nCOLUMN NEW ENTRY\r\n"));
}

// Card 99 is inactive and left out, and 1234 comes before 7 because rows keep their table order.
// No department rows are inserted, so level 2 gets its closing line alone.
TEST_F(PromptFilesTest, ListLevelsReadTheClockDatabase) {
    WorkingFolder::Insert(clockDatabase, "Employee Table", {{"Card ID", 1234}, {"Name", "A"}, {"Active", -1}});
    WorkingFolder::Insert(clockDatabase, "Employee Table", {{"Card ID", 99}, {"Name", "B"}, {"Active", 0}});
    WorkingFolder::Insert(clockDatabase, "Employee Table", {{"Card ID", 7}, {"Name", "C"}, {"Active", -1}});
    WorkingFolder::Insert(clockDatabase, "JobCodes", {{"JobNumber", "J\"1"}});
    WorkingFolder::Insert(clockDatabase, "JobCodes", {{"JobNumber", "J2"}});
    ASSERT_TRUE(Build(Inputs(0, {{"E", "exp"}, {"D", "Expense"}, {"J", "EXP"}})));
    EXPECT_EQ(FileText("TARNWIK.XRF"),
              "\"%m\",\"O*\",1\r\n"
              "\"1234\",\"E1234\",2\r\n"
              "\"7\",\"E7\",2\r\n"
              "\"%m\",\"E*\",2\r\n"
              "\"%m\",\"D*\",3\r\n"
              "\"J2\",\"JJ2\",4\r\n"
              "\"%m\",\"J*\",4\r\n"
              "\"%m\",\"*\",-1\r\n"
              "\"NEVER\",\"NEW OPERATION\",5\r\n");
    EXPECT_THAT(boxes.Prompts(), ElementsAre("Error encountered processing prompt files:\n"
                                             "Values left out of the lists (a double quote or a line break):\nJ\"1"));
}

TEST_F(PromptFilesTest, RefusalsAndBrokenTemplates) {
    // Plays the output of an earlier build; the later check on it shows that none of the four
    // refusals opened the cross-reference file.
    install.folder.WriteTextFile("TARNWIK.XRF", "earlier\r\n");
    // Only level 6: nothing is touched.
    EXPECT_FALSE(Build(Inputs(0, {{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"COUNT", ""}})));
    EXPECT_EQ(FileText("TARNWIK.FMT"), "<missing>");
    // No COLUMN line: everything copied, then the end-of-file error; the old XRF stays.
    install.folder.WriteTextFile("DOWNLOAD.FMT", "A\r\nB");
    EXPECT_FALSE(Build(Inputs(0, {{"E", ""}})));
    EXPECT_EQ(FileText("TARNWIK.FMT"), "A\r\nB\r\n");
    // A prompt block that never finds its end marker.
    install.folder.WriteTextFile("DOWNLOAD.FMT", "PROMPT X\r\nCOLUMN X\r\n");
    EXPECT_FALSE(Build(Inputs(0, {{"E", ""}})));
    // The generated prompts are written before the end marker is searched for, and that search
    // runs past the COLUMN line too.
    EXPECT_EQ(FileText("TARNWIK.FMT"), "PROMPT OPERATION?\\r\\n\r\nPROMPT E\\r\\n\r\n");
    std::filesystem::remove(Folder() / "DOWNLOAD.FMT");
    EXPECT_FALSE(Build(Inputs(0, {{"E", ""}})));
    EXPECT_EQ(FileText("TARNWIK.XRF"), "earlier\r\n");
    EXPECT_THAT(boxes.Prompts(),
                ElementsAre("Please check at least one of the Level1 thru Level5 Prompt Enable Boxes",
                            "Error encountered processing prompt files:\nInput past end of file",
                            "Error encountered processing prompt files:\nInput past end of file",
                            "Error encountered processing prompt files:\nFile not found: " +
                                (Folder() / "DOWNLOAD.FMT").string()));
}

}  // namespace
}  // namespace qv::test
