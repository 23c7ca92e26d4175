// Punches read from a simulated fingerprint clock and stored by the punch
// writer: the company's daily fingerprint file and "Clock Data Table".
#include "fingerprint/Kx7PacketWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fingerprint/IKx7Listener.h"
#include "fingerprint/Kx7Installation_test.h"
#include "platform/classlib/VbFormat.h"
#include "records/PunchTypeRules.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using classlib::Variant;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Hands every punch the clock delivers to a new writer, as host mode does.
class WritingListener : public IKx7Listener {
  public:
    // Since the writer is built for this one call, it opens the clock database itself and each
    // punch is committed before the next is read. Nothing is carried from punch to punch except
    // what the files and the database hold.
    void ReceivedPunch(Kx7Clock& clock) override { Kx7PacketWriter().WritePacket(clock); }
    void AutoPolled(Kx7Clock&) override {}
};

class Kx7PacketWriterTest : public ::testing::Test {
  protected:
    // Reads every punch of the simulated clock through the writer.
    void Collect() {
        // The clock is local while the listener is a member of the fixture, so the listener
        // outlives the clock that points to it. A failed ASSERT leaves this method but not the
        // test, whose own expectations still run.
        auto clock = fp.Clock();
        clock->SetListener(&writer);
        ASSERT_TRUE(clock->Connect());
        ASSERT_TRUE(clock->BeginRead());
        // The body is empty because the storing happens in the listener, called while Read runs.
        while (clock->Read(true)) {
        }
    }
    // Must come before Collect: the rules are read when a visit opens. As each punch gets a new
    // writer, rewritten rules apply from the next Collect on.
    void Rules(const std::string& text) { fp.install.folder.WriteTextFile(PunchTypeRules::kFileName, text); }

    std::vector<std::string> StoredPunches() const { return fp.StoredPunches(); }
    std::string DailyFile(const std::string& name = "0315000A.tcd") const {
        return test::Kx7Installation::Read(fp.install.folder.File("Data/" + name));
    }

    test::Kx7Installation fp;
    WritingListener writer;
    // The 42 seconds are there to be dropped: the expected lines and rows show 08:15.
    const classlib::OleDate morning = DateTimeSerial(2024, 3, 15, 8, 15, 42);
};

// The two lines differ in their side: the out fills fields 11 and 12 with date and time, the in
// fills fields 9 and 10. In the stored rows the same shows as "/08:15" against "08:15/".
TEST_F(Kx7PacketWriterTest, ASwitchIsAnOutThenAnInAtTheSameMoment) {
    Rules("0=SW\r\n1=O\r\n");
    fp.Device().Punch(1234, 0, morning);
    Collect();
    EXPECT_EQ(DailyFile(),
              "\"1\",\"0\",\"1234\",\"\",\"\",\"\",\"\",\"O\",\"\",\"\",\"2024/3/15\",\"08:15\",\"\",\"1\"\r\n"
              "\"1\",\"0\",\"1234\",\"\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:15\",\"\",\"\",\"\",\"1\"\r\n");
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 O /08:15", "1234 I 08:15/"));
}

TEST_F(Kx7PacketWriterTest, PunchTypesPickTheRecordsAndTheirSide) {
    const struct {
        const char* rule;
        std::vector<std::string> stored;
    } cases[] = {
        {"0=LL", {"1234 O /08:15", "1234 LO 08:15/"}},
        {"0=LR", {"1234 LI /08:15", "1234 I 08:15/"}},
        {"0=BR", {"1234 BI /08:15"}},
        {"0=BL", {"1234 BO 08:15/"}},
        {"0=O", {"1234 O /08:15"}},
        // No rule: the toggle finds no earlier punch.
        {"", {"1234 I 08:15/"}},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the rows compared are those of this case and the last
        // one, without a rule, has no earlier punch to toggle from. The daily file is not emptied,
        // and so not compared here.
        dao::Database::Open(fp.clockDatabase.string())->Execute("DELETE FROM [Clock Data Table]");
        Rules(std::string(c.rule) + "\r\n");
        fp.Device().Punch(1234, 0, morning);
        Collect();
        EXPECT_EQ(StoredPunches(), c.stored) << c.rule;
    }
}

// Written at 00:05 on 2 March, a punch of 23:58 on 1 March goes to the file 0302, yet its line
// keeps its own date.
TEST_F(Kx7PacketWriterTest, TheFileIsThatOfTheDayOfWriting) {
    fp.clock.SetWallTime(classlib::ToTimePoint(DateTimeSerial(2024, 3, 2, 0, 5, 0)));
    fp.Device().Punch(1234, 0, DateTimeSerial(2024, 3, 1, 23, 58, 0));
    Collect();
    EXPECT_THAT(DailyFile("0302000A.tcd"), HasSubstr("\"2024/3/1\",\"23:58\""));
    EXPECT_EQ(DailyFile("0301000A.tcd"), "");
}

// The database refuses a row of the punch (of a switch, its second): none of its rows stay, and
// its lines are kept in the bad punch file.
struct Refusal {
    const char* name;
    const char* rule;
    // Rows of this punch type are refused.
    const char* refused;
    std::vector<std::string> lines;
};

// Found by the test library through the parameter's namespace; a failure then prints the name
// instead of the bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class Kx7PacketWriterRefusalTest : public Kx7PacketWriterTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Kx7PacketWriterRefusalTest, KeepsThePunchInTheBadPunchFileAndNoneOfItsRows) {
    Rules(std::string(GetParam().rule) + "\r\n");
    // The trigger aborts the insert by punch type. For the switch the "O" row passes and the "I"
    // row fails, which proves that a row already accepted is taken out again.
    dao::Database::Open(fp.clockDatabase.string())
        ->Execute(std::string("CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN NEW.[Punch Type] = '") +
                  GetParam().refused + "' BEGIN SELECT RAISE(ABORT, 'full'); END");
    fp.Device().Punch(1234, 0, morning);
    Collect();
    std::string lines;
    for (const std::string& line : GetParam().lines) lines += line + "\r\n";
    // The daily file still gets the lines of a refused punch, the same ones as BADPUNCH.TXT; what
    // is missing is the rows. A switch has two lines and so two event rows.
    EXPECT_EQ(DailyFile(), lines);
    EXPECT_EQ(test::Kx7Installation::Read(fp.install.folder.File("BADPUNCH.TXT")), lines);
    for (const std::string& line : GetParam().lines)
        EXPECT_THAT(fp.LogRows(), testing::Contains("Punch Not Stored | Kept in BADPUNCH.TXT: " + line));
    EXPECT_THAT(StoredPunches(), IsEmpty());
}

// The names become part of the test names, so they must be unique and hold letters and digits
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Punches, Kx7PacketWriterRefusalTest,
    ::testing::Values(
        Refusal{"AnIn", "0=I", "I", {"\"1\",\"0\",\"1234\",\"\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:15\",\"\",\"\",\"\",\"1\""}},
        Refusal{"ASwitch", "0=SW", "I",
                {"\"1\",\"0\",\"1234\",\"\",\"\",\"\",\"\",\"O\",\"\",\"\",\"2024/3/15\",\"08:15\",\"\",\"1\"",
                 "\"1\",\"0\",\"1234\",\"\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:15\",\"\",\"\",\"\",\"1\""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The work code 12 appears as the fourth field and the job PACK of the assignment as the fifth.
// The lines of the other tests, whose punches carry no work code, leave both empty.
TEST_F(Kx7PacketWriterTest, WorkCodesGiveDepartmentAndJobOfTheClocksAssignment) {
    Rules("0=I\r\n");
    fp.install.SetClockAssignments("DOOR=workcode:Dept:dept:40:job:PACK\r\n");
    fp.Device().Punch(1234, 0, morning, 12);
    Collect();
    EXPECT_THAT(DailyFile(), HasSubstr("\"1234\",\"12\",\"PACK\""));
}

// 3 is the gap between the known codes 2 and 4 and gives the empty text like 0.
TEST(Kx7PacketWriterMapTest, MapsInOutCodes) {
    EXPECT_EQ(Kx7PacketWriter::MapPunchType(1), "I");
    EXPECT_EQ(Kx7PacketWriter::MapPunchType(4), "SW");
    EXPECT_EQ(Kx7PacketWriter::MapPunchType(0), "");
    EXPECT_EQ(Kx7PacketWriter::MapPunchType(3), "");
}

}  // namespace
}  // namespace qv
