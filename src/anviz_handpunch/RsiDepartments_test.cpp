/*
 * Exercises the department list at three levels: single lines through ParseLine, a whole file
 * through Load, and the bytes written into a record. The fixture supplies the working folder and
 * the event log that the tests inspect. Expected values show that ids are compared as text and
 * that rejected input leaves no entry.
 */
#include "anviz_handpunch/RsiDepartments.h"

#include <gmock/gmock.h>

#include "records/TransferFixture_test.h"

namespace qv {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class RsiDepartmentsTest : public test::TransferFixture {
  protected:
    // A separate object for each test, so entries do not carry over and the shared Instance() is
    // not touched.
    RsiDepartments departments;
};

TEST_F(RsiDepartmentsTest, LinesAssignDepartmentsToReaderAddresses) {
    struct Case {
        std::string line;
        std::string clockId;     // empty: ignored
        std::string department;
        std::string event;       // the event log's description, if any
    };
    const std::vector<Case> cases = {
        {"12=3100", "12", "3100", ""},
        {" 12 = 3100", "12", "3100", ""},
        {"\"7\"\t=\t'5'", "7", "5", ""},
        {"007=3100", "007", "3100", ""},
        {"12=123456789", "", "", ""},
        {"12=3100=5", "", "", ""},
        {"12 3100", "", "", ""},
        {"=3100", "", "", ""},
        {"1a2=3100", "", "", "Invalid clock ID. Must be all digits"},
        {"12=31x0", "", "", "Invalid department code. Must be all digits."},
    };
    for (const Case& c : cases) {
        const auto parsed = RsiDepartments::ParseLine(c.line);
        // An empty clockId marks a line that must give no result; the department column is then
        // not compared.
        if (c.clockId.empty()) {
            EXPECT_FALSE(parsed) << c.line;
        } else {
            ASSERT_TRUE(parsed) << c.line;
            EXPECT_EQ(parsed->first, c.clockId) << c.line;
            EXPECT_EQ(parsed->second, c.department) << c.line;
        }
        if (!c.event.empty()) {
            EXPECT_TRUE(HasEvent("RSI Departments", c.event)) << c.line;
        }
    }
    // Only the two rows with stray characters between digits may log; the other rejected lines
    // stay silent.
    EXPECT_EQ(Events().size(), 2u);
}

TEST_F(RsiDepartmentsTest, FileIsReadOnceWithCommentsAndTheFirstLineOfAReaderWins) {
    folder().WriteTextFile("RsiDepartments.txt", "12=3100 ; front door\r\n; all comment\r\n\r\n4 = 7\r\n12=9999\r\n");
    departments.Load();
    // The map sorts its keys as text, so "12" comes before "4".
    EXPECT_THAT(departments.Entries(), ElementsAre(Pair("12", "3100"), Pair("4", "7")));

    std::filesystem::remove(folder().File("RsiDepartments.txt"));
    // The second load finds no file, and the entries of the first must be gone.
    departments.Load();
    EXPECT_TRUE(departments.Entries().empty());
}

TEST_F(RsiDepartmentsTest, DepartmentGoesIntoCharacters17To20AsPackedBcd) {
    // The explicit length of 4 is needed because a plain literal would end at its first zero byte;
    // 12345678 packs without one.
    EXPECT_EQ(RsiDepartments::DepartmentToBcd(3100), std::string("\x00\x00\x31\x00", 4));
    EXPECT_EQ(RsiDepartments::DepartmentToBcd(12345678), "\x12\x34\x56\x78");
    EXPECT_EQ(RsiDepartments::DepartmentToBcd(5), std::string("\x00\x00\x00\x05", 4));

    departments.LoadLines({"4=3100", "007=5"});
    // Filler of 0x99 differs from all the expected bytes, so a position left unwritten would show.
    const std::string sent = std::string(16, 'r') + "\x99\x99\x99\x99";
    std::string record = sent;
    departments.SetRsiDepartment(record, "4");
    EXPECT_EQ(record, std::string(16, 'r') + std::string("\x00\x00\x31\x00", 4));
    // Reader 7 is looked up as "7": the key "007" never matches.
    record = sent;
    departments.SetRsiDepartment(record, "7");
    EXPECT_EQ(record, sent);
    // One character short of the minimum: the record must come back unchanged although reader 4
    // has an entry.
    std::string shortRecord(16, 'r');
    departments.SetRsiDepartment(shortRecord, "4");
    EXPECT_EQ(shortRecord, std::string(16, 'r'));
}

}  // namespace
}  // namespace qv
