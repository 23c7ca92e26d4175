/*
 * Feeds single wand record lines to WandRecord::ParseOstrel and compares what comes out with exact
 * text. A readable line yields nothing, one line or an out and an in line through the callback,
 * while Globals::RecordsInBatch counts on with each line written. An unreadable one yields no
 * line; it shows up in the window, the log and BADPUNCH.TXT instead. Because the counter is global
 * and is part of the expected text, the tables set it again before each case.
 */
#include "wand/WandRecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wand/WandFixture_test.h"

namespace qv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WandRecordTest : public WandTest {
  protected:
    std::vector<std::string> Parse(const std::string& line) {
        std::vector<std::string> written;
        WandRecord::ParseOstrel(line, [&](const std::string& tcd) { written.push_back(tcd); });
        return written;
    }
    // A record of badge 1234 at 06/15/13 08:30:15, serial 00012101, with the key and levels given.
    static std::string Record(const std::string& key, const std::vector<std::string>& levels,
                              const std::string& date = "06/15/13") {
        // The first field counts the key and the levels together: three levels give "4", no levels
        // give "1". The parser reads as many fields as this announces, so the count has to follow
        // the vector.
        std::string line = "\"" + std::to_string(levels.size() + 1) + "\",\"" + date + "\",\"08:30:15\",\"\",\"00012101\",\"" +
                           key + "\"";
        for (const auto& level : levels) line += ",\"" + level + "\"";
        return line;
    }
};

// One punch with key 3 closes the old job and opens the new one at the same minute, so it gives an
// "O" line and then an "I" line. The seconds of 08:30:15 are dropped and the year is widened to
// 2013.
TEST_F(WandRecordTest, WorkedExampleWritesOutThenInHalf) {
    EXPECT_THAT(Parse(Record("3", {"E1234", "D5", "J77"})),
                ElementsAre(R"("101","2","1234","5","77","","","O","","","06/15/2013","08:30","","2")",
                            R"("101","3","1234","5","77","","","I","06/15/2013","08:30","","","","2")"));
    EXPECT_EQ(Globals::ClockNumber, 101);
    // The counter goes up before a line is numbered: from 1, the two halves become 2 and 3.
    EXPECT_EQ(Globals::RecordsInBatch, 3);
    EXPECT_EQ(FileText("BADPUNCH.TXT"), "");
}

TEST_F(WandRecordTest, KeysChooseHalvesTypesAndClasses) {
    struct Case {
        std::string key;
        std::vector<std::string> levels;
        std::vector<std::string> lines;
    };
    // The expected fields run clock, record number, badge, department, job, W and T levels, type,
    // in date and time, out date and time, amount, class. A bare number among the levels is an
    // amount with two implied decimals: 1250 gives 12.5 and 5 gives 0.05.
    const std::vector<Case> cases{
        {"3", {"E1", "J9993LH58"}, {R"("101","2","1","","9993LH58","","","I","06/15/2013","08:30","","","","2")"}},
        {"3", {"E1", "J9993LI17"}, {R"("101","2","1","","9993LI17","","","O","","","06/15/2013","08:30","","2")"}},
        {"O2", {"E1"}, {R"("101","2","1","","","","","O","","","06/15/2013","08:30","","4")"}},
        {"02", {"E1"}, {R"("101","2","1","","","","","O","","","06/15/2013","08:30","","4")"}},
        {"1", {"E1"}, {R"("101","2","1","","","","","I","06/15/2013","08:30","","","","1")"}},
        {"0", {"E1"}, {}},
        // A job number that stops key 3 leaves the other keys alone.
        {"7", {"E1", "J9993LH58"},
         {R"("101","2","1","","9993LH58","","","O","","","06/15/2013","08:30","","3")",
          R"("101","3","1","","9993LH58","","","LO","06/15/2013","08:30","","","","3")"}},
        // Several digits: containment, with empty type and class.
        {"78", {"E1"},
         {R"("101","2","1","","","","","","","","06/15/2013","08:30","","")",
          R"("101","3","1","","","","","","06/15/2013","08:30","","","","")"}},
        // The amount is on the out half only; the later department wins; W, T and unknown kinds.
        {"3", {"E1", "D1", "D2", "1250", "WX", "TY", "Zq"},
         {R"("101","2","1","2","","X","Y","O","","","06/15/2013","08:30","12.5","2")",
          R"("101","3","1","2","","X","Y","I","06/15/2013","08:30","","","","2")"}},
        {"2", {"5"}, {R"("101","2","","","","","","O","","","06/15/2013","08:30","0.05","4")"}},
    };
    for (const Case& c : cases) {
        // Without this each case would go on from the numbers of the one before, and no case after
        // the first that writes would start at "2".
        Globals::RecordsInBatch = 1;
        EXPECT_EQ(Parse(Record(c.key, c.levels)), c.lines) << c.key;
    }
    EXPECT_EQ(FileText("BADPUNCH.TXT"), "");
}

// Years 70 to 99 belong to the 1900s and 00 to 69 to the 2000s. A missing year still gets the "20"
// in front.
TEST_F(WandRecordTest, CenturyFollowsTheTwoDigitYear) {
    for (const auto& [date, expected] : std::vector<std::pair<std::string, std::string>>{
             {"12/31/98", "12/31/1998"}, {"01/01/70", "01/01/1970"}, {"01/01/69", "01/01/2069"}, {"01/01/", "01/01/20"}}) {
        const auto lines = Parse(Record("2", {"E1"}, date));
        ASSERT_EQ(lines.size(), 1u);
        // The closing quote is part of the search, so "01/01/20" cannot match a longer year by
        // accident.
        EXPECT_NE(lines[0].find("\"" + expected + "\""), std::string::npos) << lines[0];
    }
}

TEST_F(WandRecordTest, CountBelowTwoIsPassedOverSilently) {
    EXPECT_THAT(Parse(R"("1","06/15/13","08:30:15","","00012101","3")"), IsEmpty());
    EXPECT_EQ(FileText("BADPUNCH.TXT"), "");
    EXPECT_THAT(LogRows(), IsEmpty());
}

// Each line breaks off at a different stage, and that stage is named at the start of the log row.
// The record counter is not raised: the log names punch 7, the value set before the parse.
TEST_F(WandRecordTest, UnreadableLinesAreReportedAtTheirStage) {
    struct Case {
        std::string line;
        std::string stage;
    };
    const std::vector<Case> cases{
        {"", "Date/Time"},
        {R"("A","06/15/13","08:30:15","","00012101","3","E1")", "Date/Time"},
        {"!1", "Date/Time"},
        {R"("2","06/15/13","08:30:15","","000121XY","3","E1")", "S/N"},
        {R"("2","06/15/13","08:30:15","","00012101","3)", "Key"},
        {R"("2","06/15/13","08:30:15","","00012101","K","E1")", "Out Class"},
        // Fewer level fields than announced; fields behind them are not read.
        {R"("4","06/15/13","08:30:15","","00012101","3","E1","D5")", "Levels"},
    };
    std::string badPunches;
    for (const Case& c : cases) {
        window.lines.clear();
        Globals::RecordsInBatch = 7;
        EXPECT_THAT(Parse(c.line), IsEmpty()) << c.line;
        EXPECT_EQ(window.lines, std::vector<std::string>{"3/15/2024 10:45:00 AM Error parsing packet: " + c.line})
            << c.line;
        // The whole line is wrapped in one more pair of quotes, with its own quotes left as they
        // are. The file grows from case to case, so the expected text is collected and compared
        // after the loop.
        badPunches += "\"" + c.line + "\"\r\n";
        const auto rows = LogRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().rfind("EP=" + c.stage + ". System error ", 0), 0u) << rows.back();
        EXPECT_NE(rows.back().find("| Punch 7 not appended (transferred to file BADPUNCH.TXT)"), std::string::npos);
    }
    EXPECT_EQ(FileText("BADPUNCH.TXT"), badPunches);
    EXPECT_EQ(window.errorsShown, static_cast<int>(cases.size()));
}

}  // namespace
}  // namespace qv::test
