/*
 * Checks which TCD lines a punch code or packet type produces, and what remains written and
 * counted when a punch fails. The fixture installs a recording writer as the global one and resets
 * the batch count. Tests write punches through it and compare the recorded records, rendered as
 * text, with lines built by In and Out. The globals are cleared afterwards so that no state
 * reaches the next test.
 */
#include "records/TransferPunchCodes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "platform/classlib/VbDate.h"
#include "records/ClockCompany_test.h"
#include "records/RecordErrors_test.h"
#include "records/TcdRecordFakes_test.h"

namespace qv {
namespace {

using testing::ElementsAre;

// The 15 seconds make it visible whether seconds were kept: 08:30 without them, 08:30:15 with
// them.
const classlib::OleDate kWhen = classlib::DateTimeSerial(2024, 3, 1, 8, 30, 15);
// The TCD lines of an in side and of an out side at kWhen.
std::string In(const std::string& type, const std::string& department = "", const std::string& job = "") {
    // Clock 7, badge 42, then department, job and type; date and time sit in the in columns and
    // the out columns stay empty.
    return "7,0,42," + department + "," + job + ",,," + type + ",2024/3/1,08:30,,,,";
}
// The two empty columns after the type are the in date and time, which moves the stamp into the
// out columns.
std::string Out(const std::string& type, const std::string& department = "", const std::string& job = "") {
    return "7,0,42," + department + "," + job + ",,," + type + ",,,2024/3/1,08:30,,";
}

class PunchCodesTest : public ::testing::Test {
  protected:
    // The global shares ownership with the fixture, so a test can reset the global and still read
    // what was written.
    void SetUp() override {
        Globals::TcdWriter = writer;
        Globals::RecordsInBatch = 0;
    }
    void TearDown() override {
        Globals::TcdWriter.reset();
        Globals::RecordsInBatch = 0;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const TcdRecord& record : writer->written) lines.push_back(record.ToTcdString(0));
        return lines;
    }
    // Department and job are given by default, so a record without them shows that the code table
    // left them out.
    void Write(const std::string& code, const std::string& department = "5", const std::string& job = "J") {
        Transfer::WritePunch(code, "7", kWhen, 42, department, job, false);
    }

    test::ClockCompany clock;
    std::shared_ptr<test::RecordingWriter> writer = std::make_shared<test::RecordingWriter>();
};

TEST_F(PunchCodesTest, EachCodeWritesItsRecords) {
    struct Case {
        std::vector<const char*> codes;
        std::vector<std::string> lines;
    };
    // "X" stands for an unknown code and must match the toggle line; the mixed-case spellings
    // prove that case is ignored.
    const Case cases[] = {
        {{"0", "to", "TOGGLE", "", "X"}, {In("", "5", "J")}},
        {{"1", "i"}, {In("I", "5", "J")}},
        {{"2", "BI", "br"}, {Out("BI")}},
        {{"3", "LI", "LR"}, {Out("LI"), In("I", "5", "J")}},
        {{"lo", "LL"}, {Out("O", "5", "J"), In("LO", "5", "J")}},
        {{"4", "SW", "Switch"}, {Out("O"), In("I", "5", "J")}},
        {{"5", "O"}, {Out("O")}},
        {{"6", "BO", "bl"}, {In("BO")}},
    };
    for (const Case& c : cases) {
        for (const char* code : c.codes) {
            // Lines and count start afresh per code, so a failure message points at the one code
            // that caused it.
            writer->written.clear();
            Globals::RecordsInBatch = 0;
            Write(code);
            EXPECT_EQ(Lines(), c.lines) << "code " << code;
            EXPECT_EQ(Globals::RecordsInBatch, static_cast<int32_t>(c.lines.size())) << "code " << code;
        }
    }
}

TEST_F(PunchCodesTest, PacketPunchTypesGiveTheirCodes) {
    // The index is the packet's punch type; types 0, 3 and 5 share the toggle line.
    const std::vector<std::vector<std::string>> expected = {
        {In("", "5", "J")},
        {In("I", "5", "J")},
        {Out("O")},
        {In("", "5", "J")},
        {Out("BI")},
        {In("", "5", "J")},
        {Out("LI"), In("I", "5", "J")},
        {Out("O"), In("I", "5", "J")},
    };
    TCDPacket packet;
    packet.SetclockId(7);
    packet.SetBadgeId(42);
    packet.SetTimestamp(kWhen);
    packet.SetDepartmentCode("5");
    packet.SetJobCode("J");
    for (int32_t type = 0; type < 8; ++type) {
        writer->written.clear();
        packet.SetPunchType(type);
        Transfer::ConvertTcdPacket(packet);
        EXPECT_EQ(Lines(), expected[type]) << "punch type " << type;
    }
    writer->written.clear();
    Globals::RecordsInBatch = 0;
    // 8 and -1 lie just outside the range 0 to 7, and both must fail before a record is written or
    // counted.
    for (int32_t type : {8, -1}) {
        packet.SetPunchType(type);
        EXPECT_THAT([&] { Transfer::ConvertTcdPacket(packet); }, test::RaisesError(94));
    }
    EXPECT_TRUE(writer->written.empty());
    EXPECT_EQ(Globals::RecordsInBatch, 0);
}

TEST_F(PunchCodesTest, DepartmentIsTheLeadingNumberAndSecondsFollowTheCaller) {
    // An empty department becomes 0 on both records of the lunch out, while the empty job stays
    // empty.
    Write("LO", "", "");
    Write("I", " 12abc", " J ");
    Transfer::WritePunch("I", "7", kWhen, 42, "3", "", true);
    EXPECT_THAT(Lines(), ElementsAre(Out("O", "0"), In("LO", "0"), In("I", "12", "J"),
                                     "7,0,42,3,,,,I,2024/3/1,08:30:15,,,,"));
}

TEST_F(PunchCodesTest, HomeDepartmentAndDefaultJobFillMissingValues) {
    clock.SetSettings("assignhomedept=yes\r\nassigndefaultjob=yes\r\n");
    // Code "3" shows both sides: the "LI" out record stays without department and job even though
    // they were filled in, and the "I" in record gets 10 and "work".
    Transfer::WritePunch("3", "7", kWhen, 1, "", "", false);
    EXPECT_THAT(Lines(),
                ElementsAre("7,0,1,,,,,LI,,,2024/3/1,08:30,,", "7,0,1,10,work,,,I,2024/3/1,08:30,,,,"));
}

TEST_F(PunchCodesTest, FailuresKeepWhatWasWrittenAndCountOnlyWrites) {
    // The out side is written before the in side fails.
    test::ExpectArgumentError([&] { Write("3", "1000000000"); },
                              "Department must be between 0 and 999999999.");
    test::ExpectArgumentError([&] { Write("4", "1", "fourteen chars"); },
                              "JobNumber cannot exceed 13 characters.");
    EXPECT_THAT(Lines(), ElementsAre(Out("LI"), Out("O")));
    EXPECT_EQ(Globals::RecordsInBatch, 2);

    // Two records are written by now, so the next write raises 57; the count is raised after a
    // successful write and therefore stays 2.
    writer->failAt = 2;
    EXPECT_THAT([&] { Write("1"); }, test::RaisesError(57));
    EXPECT_EQ(Globals::RecordsInBatch, 2);

    // Without a writer the call fails before counting.
    Globals::TcdWriter.reset();
    EXPECT_THAT([&] { Write("1"); }, test::RaisesError(91));
    EXPECT_EQ(Globals::RecordsInBatch, 2);
}

TEST_F(PunchCodesTest, RecordCountOverflowsRatherThanWraps) {
    Globals::RecordsInBatch = std::numeric_limits<int32_t>::max();
    EXPECT_THAT([&] { Write("1"); }, test::RaisesError(6));
    EXPECT_EQ(Globals::RecordsInBatch, std::numeric_limits<int32_t>::max());
    // The record reached the writer although the call raised, because the overflow test comes
    // after the write.
    EXPECT_EQ(writer->written.size(), 1u);
}

}  // namespace
}  // namespace qv
