/*
 * Drives Zon540Communicator against simulated RS-485 terminals and checks the bytes it sends, the
 * events it raises and what it leaves in the files, the clock database and the log. The frame
 * tests call static builders and need no line; the fixture tests queue punches or faults on a
 * terminal and then turn the communicators by hand with DoIteration. A communicator's first turn
 * goes to the reset exchange, so many tests run one round before the behaviour they are about. The
 * rule behind the storage tests is that a punch is acknowledged once it has been kept, and
 * otherwise stays on the terminal and comes again.
 */
#include "zon/Zon540Communicator.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"
#include "platform/events/MessageLoop.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/SimulatedRs485Terminal.h"
#include "zon/Zon540CommunicatorEvents.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

using Sim = test::SimulatedRs485Terminal;

// Takes the codes as int so that values above 127 can be written in decimal, and appends them one
// by one, so a zero byte would not end the string.
std::string Bytes(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s += static_cast<char>(c);
    return s;
}

TEST(Zon540FramesTest, AreBuiltByteForByte) {
    // A poll carries the terminal id as 31 + id, so terminal 1 gives 32 and terminal 32 gives 63.
    EXPECT_EQ(Zon540Communicator::PollFrame(1), Bytes({5, 32}));
    EXPECT_EQ(Zon540Communicator::PollFrame(32), Bytes({5, 63}));
    // Frames other than polls carry the id as 159 + id, so 1 gives 160 and 32 gives 191, followed
    // by the control character twice. The two id ranges do not overlap, which tells a poll from
    // the rest.
    EXPECT_EQ(Zon540Communicator::ResetRequestFrame(1), Bytes({5, 160, 12, 12}));
    EXPECT_EQ(Zon540Communicator::ResetAcknowledgeFrame(2), Bytes({5, 161, 13, 13}));
    EXPECT_EQ(Zon540Communicator::AckFrame(32), Bytes({5, 191, 6, 6}));
    EXPECT_EQ(Zon540Communicator::NakFrame(1), Bytes({5, 160, 21, 21}));

    // The CRC covers the reply from its fourth byte up to and including the closing 3; the leading
    // 5, 160 and 1 are outside it. It is sent low byte first.
    const std::string data = Bytes({32, 33, 2}) + "1" + Bytes({33, 128, 255}) + "Hours: 8.5 " + Bytes({3});
    const uint16_t crc = Sim::Crc16(data);
    EXPECT_EQ(Zon540Communicator::BuildHoursReply(1, 33, 8.5),
              Bytes({5, 160, 1}) + data + Bytes({crc & 0xFF, crc >> 8}));
    // Offset 10 is where the text starts: three bytes ahead of the checked data, then seven bytes
    // of it. Whole hours are written without a decimal point, as "40".
    EXPECT_EQ(Zon540Communicator::BuildHoursReply(3, 32, 40).substr(10, 10), "Hours: 40 ");

    EXPECT_EQ(Zon540Communicator::NextSequence(32), 33);
    // Sequence characters run from 32 to 255 and wrap to 32, so they never fall among the control
    // characters.
    EXPECT_EQ(Zon540Communicator::NextSequence(255), 32);
    // A payload is what remains after 8 leading and 4 trailing characters are dropped. Twelve
    // characters leave nothing; the 19 of the next example leave the 7 of "PAYLOAD".
    EXPECT_EQ(Zon540Communicator::Payload(std::string(12, 'x')), "");
    EXPECT_EQ(Zon540Communicator::Payload("12345678PAYLOAD_cde"), "PAYLOAD");
}

// The byte 5 also opens the frames, so a CRC whose low byte is 5 has to be avoided. The pad
// character before the closing 3 is changed from a space to '!', which changes the CRC. The test
// searches for such a value instead of fixing one, and checks the space on the values it passes on
// the way.
TEST(Zon540FramesTest, HoursReplyPadsWithBangWhenTheCrcLowByteWouldBeEnq) {
    // Find hours whose plain reply would end its CRC with ENQ.
    for (int hundredths = 0; hundredths < 100000; ++hundredths) {
        const double hours = hundredths / 100.0;
        const std::string reply = Zon540Communicator::BuildHoursReply(1, 32, hours);
        // Rebuilds the data as it would be with a space: the three bytes in front and the last
        // four (pad, 3, two CRC bytes) are cut off, then space and 3 are put back. This works
        // whichever pad the reply really has.
        const std::string plain = reply.substr(3, reply.size() - 7) + " " + Bytes({3});
        if ((Sim::Crc16(plain) & 0xFF) != 5) {
            EXPECT_EQ(reply[reply.size() - 4], ' ');
            continue;
        }
        // Here just the two CRC bytes are dropped at the end, so the real pad and the 3 stay in
        // the checked data.
        const std::string padded = reply.substr(3, reply.size() - 5);
        EXPECT_EQ(padded[padded.size() - 2], '!');
        const uint16_t crc = Sim::Crc16(padded);
        EXPECT_EQ(reply.substr(reply.size() - 2), Bytes({crc & 0xFF, crc >> 8}));
        return;
    }
    // Reached when no value up to 999.99 hits the case; without it the test would pass having
    // checked nothing about '!'.
    FAIL() << "no hours value with an ENQ low byte";
}

// The events as "id Event args".
class RecordingEvents : public Zon540CommunicatorEvents {
  public:
    std::vector<std::string> seen;
    // Answer given to each PackedReceived; a test sets it to true to have punches refused.
    bool cancel = false;
    void Add(int16_t id, const std::string& text) { seen.push_back(std::to_string(id) + " " + text); }
    void ResettingTerminalProtocol(int16_t id) override { Add(id, "Resetting"); }
    void ProtocolResetReply(int16_t id) override { Add(id, "ResetReply"); }
    void FailedProtocolResetReply(int16_t id) override { Add(id, "FailedReset"); }
    void ProtocolResetRequested(int16_t id) override { Add(id, "ResetRequested"); }
    void SpecialInitializePacket(int16_t id) override { Add(id, "SpecialInit"); }
    void UnknownPacketReceived(int16_t id, const std::string& p) override { Add(id, "Unknown [" + p + "]"); }
    // The event is recorded before the answer is given, so a refused punch still shows up as
    // "Received".
    void PackedReceived(int16_t id, const std::string& p, bool& c) override {
        Add(id, "Received " + p);
        c = cancel;
    }
    void SequenceFailure(int16_t id, int16_t e, int16_t r) override {
        Add(id, "SequenceFailure " + std::to_string(e) + " " + std::to_string(r));
    }
    void PacketWriteSuccess(int16_t id, const std::string& p) override { Add(id, "Stored " + p); }
    void PacketWriteFailure(int16_t id, const std::string& p) override { Add(id, "NotStored " + p); }
    void HoursRequested(int16_t id, int32_t badge, double hours) override {
        // A stream writes 8.5 as "8.5", where std::to_string would give "8.500000" and the
        // expected texts would not match.
        std::ostringstream text;
        text << "Hours " << badge << " " << hours;
        Add(id, text.str());
    }
    void InvalidPacketFormat(int16_t id, const std::string& p) override { Add(id, "Invalid " + p); }
};

// Terminals 1 to 3 on one echoing line, a communicator each, and the
// bad-punch file open.
class Zon540CommunicatorTest : public ::testing::Test {
  protected:
    // All three communicators get the same port and the same database, as they would on one shared
    // line. The port is opened before any of them is initialized.
    void SetUp() override {
        line.SetPortOpen(true);
        for (int id = 1; id <= 3; ++id) terminals.AddStation(id);
        database = dao::Database::Open(zon.clockDatabase.string());
        for (int16_t id = 1; id <= 3; ++id) {
            auto& c = communicators.emplace_back(std::make_unique<Zon540Communicator>());
            c->Initialize(&line, id, database);
            c->SetListener(&events);
        }
        Globals::BadPunchFileNumber = classlib::TextFile::FreeFile();
        classlib::TextFile::Open(zon.install.folder.File("BADPUNCH.TXT"), classlib::OpenMode::Append,
                                 Globals::BadPunchFileNumber);
    }
    // Some tests close the bad-punch file themselves, hence the check. The number is a global, so
    // it goes back to 0 lest the next test start with a stale one.
    void TearDown() override {
        if (classlib::TextFile::IsOpen(Globals::BadPunchFileNumber)) {
            classlib::TextFile::Close(Globals::BadPunchFileNumber);
        }
        Globals::BadPunchFileNumber = 0;
    }
    // One round gives each communicator a single turn, in the order 1, 2, 3. Expected event and
    // file orders depend on this.
    void Rounds(int count) {
        for (int i = 0; i < count; ++i) {
            for (auto& c : communicators) c->DoIteration();
        }
    }
    // Terminal ids start at 1, vector positions at 0.
    Zon540Communicator& Comm(int id) { return *communicators[id - 1]; }
    // Reads in binary so that CR LF can be compared exactly. A file that cannot be opened reads as
    // an empty string, not as an error.
    std::string FileText(const std::string& relative) const {
        std::ifstream in(zon.install.folder.File(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string DayFile() const { return FileText("ACME/0315000A.TCD"); }
    std::string Archive() const { return FileText("Data/ACME.ARC"); }
    int PunchRows(int32_t card) {
        auto rs = database->OpenRecordset("SELECT * FROM [Clock Data Table] WHERE [Card ID] = ?",
                                          dao::RecordsetType::Snapshot, {classlib::Variant(card)});
        return rs->RecordCount();
    }
    // Moving the table away makes storing a punch fail while the database itself stays open;
    // renaming it back ends the fault with the earlier rows intact.
    void RenameClockTable(const std::string& from, const std::string& to) {
        dao::Database::Open(zon.clockDatabase.string())
            ->Execute("ALTER TABLE " + dao::QuoteIdentifier(from) + " RENAME TO " + dao::QuoteIdentifier(to));
    }

    // The order of these members matters: they are destroyed from last to first, so the
    // communicators go before the listener, database and line they were given pointers to, and the
    // simulated terminals before the line they use.
    test::ZonInstallation zon;
    test::FakeSerialLine line;
    Sim terminals{line, true};
    std::shared_ptr<dao::Database> database;
    RecordingEvents events;
    std::vector<std::unique_ptr<Zon540Communicator>> communicators;
};

// Punches as the terminal sends them, each paired with its line in the day file below. For
// kPunch1, "PI,240315,0800" becomes "I","03/15/24","08:00"; an out punch such as kPunch2 has its
// date and time in the later pair of fields.
const std::string kPunch1 = "0001,357,10,JOB1,,,PI,240315,0800,,,0,1";
const std::string kPunch2 = "0002,357,10,JOB1,,,PO,,,240315,1200,0,1";
const std::string kPunch3 = "0003,358,11,,,,PI,240315,0805,,,0,1";
const std::string kLine1 = R"("0001","357","10","JOB1","","","I","03/15/24","08:00","","","0","1")";
const std::string kLine2 = R"("0002","357","10","JOB1","","","O","","","03/15/24","12:00","0","1")";
const std::string kLine3 = R"("0003","358","11","","","","I","03/15/24","08:05","","","0","1")";

TEST_F(Zon540CommunicatorTest, ServesTheTerminalsRoundRobinResettingEachBeforeItsFirstPoll) {
    terminals.At(1).QueuePunch(kPunch1);
    terminals.At(1).QueuePunch(kPunch2);
    terminals.At(2).QueuePunch(kPunch3);
    // Four rounds make one reset and three polls for each terminal; terminal 1 needs two of the
    // polls for its two punches.
    Rounds(4);

    // First round: reset requests to 1, 2, 3; then polls in the same order.
    const std::string written = line.Written();
    // Three reset requests of four bytes each fill the first 12 bytes written, so the first poll
    // starts at offset 12.
    EXPECT_EQ(written.substr(0, 12), Zon540Communicator::ResetRequestFrame(1) +
                                         Zon540Communicator::ResetRequestFrame(2) +
                                         Zon540Communicator::ResetRequestFrame(3));
    EXPECT_EQ(written.substr(12, 2), Zon540Communicator::PollFrame(1));
    for (int id = 1; id <= 3; ++id) {
        EXPECT_EQ(terminals.At(id).Received().front(), "reset");
        EXPECT_FALSE(Comm(id).ResetNeeded());
    }
    EXPECT_EQ(terminals.At(1).Delivered(), (std::vector<std::string>{kPunch1, kPunch2}));
    EXPECT_EQ(terminals.At(2).Delivered(), (std::vector<std::string>{kPunch3}));
    EXPECT_EQ(terminals.At(3).Received(), (std::vector<std::string>{"reset", "poll", "poll", "poll"}));

    // The file follows the order of arrival: the second round brings the first punches of
    // terminals 1 and 2, the third brings terminal 1's second one, so kLine2 comes last.
    EXPECT_EQ(DayFile(), kLine1 + "\r\n" + kLine3 + "\r\n" + kLine2 + "\r\n");
    EXPECT_EQ(Archive(), DayFile());
    EXPECT_EQ(PunchRows(357), 2);
    EXPECT_EQ(PunchRows(358), 1);
    // The expected sequence is 32 after a reset and moves on by one for each acknowledged punch:
    // two punches give 34.
    EXPECT_EQ(Comm(1).ExpectedSequence(), 34);
    EXPECT_EQ(terminals.FramesWithoutRts(), 0);
    EXPECT_TRUE(terminals.Unreadable().empty());
    EXPECT_EQ(events.seen[0], "1 Resetting");
    EXPECT_EQ(events.seen[1], "1 ResetReply");
}

TEST_F(Zon540CommunicatorTest, BadCrcAndWrongSequenceGetNakAndThePunchIsStoredOnce) {
    // Uses up the resets, so that the faults set below hit the first poll's answer.
    Rounds(1);
    terminals.At(1).QueuePunch(kPunch1);
    terminals.At(1).CorruptNextCrc();
    terminals.At(2).QueuePunch(kPunch3);
    terminals.At(2).SkipNextSequence();
    events.seen.clear();
    Rounds(2);

    EXPECT_EQ(terminals.At(1).Received(), (std::vector<std::string>{"reset", "poll", "nak", "poll", "ack"}));
    EXPECT_EQ(terminals.At(2).Received(), (std::vector<std::string>{"reset", "poll", "nak", "poll", "ack"}));
    // A bad CRC is reported as an unknown packet with empty text, a wrong sequence with the
    // expected and received characters. Neither reaches PackedReceived, so the punches appear
    // there for the first time on the second poll.
    EXPECT_EQ(events.seen, (std::vector<std::string>{"1 Unknown []", "2 SequenceFailure 32 33",
                                                     "1 Received " + kPunch1, "1 Stored " + kPunch1,
                                                     "2 Received " + kPunch3, "2 Stored " + kPunch3}));
    EXPECT_EQ(DayFile(), kLine1 + "\r\n" + kLine3 + "\r\n");
    EXPECT_EQ(PunchRows(357), 1);
}

TEST_F(Zon540CommunicatorTest, AnHoursRequestGetsTheBadgesHoursAndItsConfirmationIsReported) {
    // The pair gives 4 hours and the open in from 12:30 to 17:00 gives 4.5, hence 8.5.
    zon.AddPunch(357, "I", zon.today, "08:00");
    zon.AddPunch(357, "O", zon.today, "", "12:00");
    zon.AddPunch(357, "I", zon.today, "12:30");
    Rounds(1);
    // Up to 17:00: the pair 08:00-12:00 and the open in since 12:30.
    terminals.At(2).QueueHoursRequest(357, "2403151700");
    events.seen.clear();
    Rounds(2);

    ASSERT_EQ(terminals.At(2).HoursReplies().size(), 1u);
    const Sim::HoursReply& reply = terminals.At(2).HoursReplies()[0];
    EXPECT_EQ(reply.hours, "8.5");
    EXPECT_TRUE(reply.crcOk);
    EXPECT_TRUE(reply.sequenceOk);
    // The first of the two rounds takes the request, acknowledges it and sends the hours; the
    // second poll fetches the terminal's confirmation, and the event is raised at that point.
    EXPECT_EQ(terminals.At(2).Received(),
              (std::vector<std::string>{"reset", "poll", "ack", "hours", "poll", "ack"}));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"2 Hours 357 8.5"}));
    // The two directions count separately: one reply sent moves the send sequence from 32 to 33,
    // while the request and its confirmation move the expected one to 34.
    EXPECT_EQ(Comm(2).SendSequence(), 33);
    EXPECT_EQ(Comm(2).ExpectedSequence(), 34);
}

TEST_F(Zon540CommunicatorTest, AFailedHoursComputationRepliesZeroNotThePreviousBadgesHours) {
    // A first request that succeeds with 8 hours is needed here, so that a value left over from it
    // would show in the second reply.
    zon.AddPunch(357, "C", zon.today, "08:00", "16:00");
    Rounds(1);
    terminals.At(1).QueueHoursRequest(357, "2403151730");
    Rounds(2);
    // A company whose folder does not exist makes the hours computation fail while the line and
    // the terminal go on working.
    auto gone = std::make_shared<Company>();
    gone->Initialize("Gone", classlib::Variant::Null(), "GONE", zon.install.folder.File("Nowhere").string(),
                     classlib::DateSerial(2024, 3, 11), "Weekly", classlib::OleDate(), 0);
    Comm(1).SetCompany(gone);
    terminals.At(1).QueueHoursRequest(358, "2403151730");
    Rounds(2);

    const auto& replies = terminals.At(1).HoursReplies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].hours, "8");
    EXPECT_EQ(replies[1].hours, "0");
    // The terminal still gets a well-formed reply in sequence; the failure shows in the log row,
    // which names the badge.
    EXPECT_TRUE(replies[1].sequenceOk);
    const auto log = zon.LogRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Zon540Communicator.GetHours | Error Number: ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("(Badge 358)"), std::string::npos);
}

TEST_F(Zon540CommunicatorTest, APunchThatIsNotStoredIsNotAcknowledgedAndGoesOnceIntoEachFile) {
    Rounds(1);
    terminals.At(1).QueuePunch(kPunch1);
    RenameClockTable("Clock Data Table", "Away");
    Rounds(1);
    // Neither ACK nor NAK follows the poll. The expected sequence stays at 32, so the resent punch
    // is still accepted as the next one.
    EXPECT_EQ(terminals.At(1).Received().back(), "poll");
    EXPECT_EQ(Comm(1).ExpectedSequence(), 32);
    Rounds(1);
    EXPECT_EQ(terminals.At(1).Resends(), 1);
    RenameClockTable("Away", "Clock Data Table");
    Rounds(1);

    EXPECT_EQ(terminals.At(1).Received(), (std::vector<std::string>{"reset", "poll", "poll", "poll", "ack"}));
    // The punch was delivered three times, twice with a failed store, yet each file holds it once:
    // a failed attempt must leave no line behind.
    EXPECT_EQ(DayFile(), kLine1 + "\r\n");
    EXPECT_EQ(Archive(), kLine1 + "\r\n");
    EXPECT_EQ(PunchRows(357), 1);
    EXPECT_EQ(std::count(events.seen.begin(), events.seen.end(), "1 NotStored " + kPunch1), 2);
    const auto log = zon.LogRows();
    const std::string expected =
        "Zon540Communicator.WritePacketToDatabase | Error Number: 0, Description: "
        "Punch not appended (" +
        database->Name().string() + ")";
    // One row for each failed attempt. The error number is 0 because the row reports a punch not
    // appended and carries no number from a database error.
    EXPECT_EQ(std::count(log.begin(), log.end(), expected), 2);
}

TEST_F(Zon540CommunicatorTest, ADayFileThatCannotBeWrittenFailsTheStore) {
    // A plain file under the folder's name keeps the day file's folder from being created,
    // whatever rights the test runs with.
    zon.install.folder.WriteTextFile("ACME", "a file where the folder should be");
    Rounds(1);
    terminals.At(1).QueuePunch(kPunch1);
    Rounds(1);
    EXPECT_EQ(events.seen.back(), "1 NotStored " + kPunch1);
    EXPECT_EQ(terminals.At(1).Received().back(), "poll");
    const auto log = zon.LogRows();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("Zon540Communicator.AppendPacketToTCD | Error Number: ", 0), 0u) << log.back();
    EXPECT_NE(log.back().find("ACME/0315000A.TCD)"), std::string::npos);
    // With no line in the day file there must be no row in the database either, or the resent
    // punch would be stored twice.
    EXPECT_EQ(PunchRows(357), 0);
}

TEST_F(Zon540CommunicatorTest, PunchesThatMakeNoRecordGoToTheBadPunchFileAndAreAcknowledged) {
    Rounds(1);
    // Splits into the right fields, but 241345 means month 13 and day 45, so it fails on its date;
    // "not a punch" fails on its form.
    const std::string badDate = "0001,357,10,JOB1,,,PI,241345,0800,,,0,1";
    terminals.At(1).QueuePunch("not a punch");
    terminals.At(2).QueuePunch(badDate);
    Rounds(1);
    EXPECT_EQ(terminals.At(1).Delivered(), (std::vector<std::string>{"not a punch"}));
    EXPECT_EQ(terminals.At(2).Delivered(), (std::vector<std::string>{badDate}));
    // The file is still open for appending; closing it first makes sure that what was written can
    // be read back.
    classlib::TextFile::Close(Globals::BadPunchFileNumber);
    EXPECT_EQ(FileText("BADPUNCH.TXT"), "not a punch\r\n" + badDate + "\r\n");
    EXPECT_EQ(events.seen.back(), "2 Invalid " + badDate);
    // A punch put aside counts as taken: the sequence moves from 32 to 33 as for a stored one.
    EXPECT_EQ(Comm(1).ExpectedSequence(), 33);
}

// The punch is acknowledged once it is in the file, with its event row, even
// when the window could not keep the file open. When BADPUNCH.TXT cannot take
// it (a folder in its place; a full disk), it is not acknowledged: the
// terminal keeps it and sends it again, and it is kept once the file can be
// written.
TEST_F(Zon540CommunicatorTest, APunchThatMakesNoRecordIsAcknowledgedOnlyOnceBadPunchTookIt) {
    // With the shared file number closed, the punch has to reach BADPUNCH.TXT by its path, which
    // the blocks below can then obstruct.
    classlib::TextFile::Close(Globals::BadPunchFileNumber);
    const std::filesystem::path badPunch = zon.install.folder.File("BADPUNCH.TXT");
    const std::vector<std::pair<std::string, std::function<void()>>> blocks = {
        {"a folder", [&] { std::filesystem::create_directories(badPunch); }},
        {"a full disk", [&] { std::filesystem::create_symlink("/dev/full", badPunch); }},
    };
    Rounds(1);
    for (const auto& [name, block] : blocks) {
        SCOPED_TRACE(name);
        // Clears what the previous pass left; for a symbolic link this removes the link and not
        // its target.
        std::filesystem::remove_all(badPunch);
        block();
        const size_t delivered = terminals.At(1).Delivered().size();
        terminals.At(1).QueuePunch("not a punch");
        Rounds(3);
        EXPECT_EQ(terminals.At(1).Delivered().size(), delivered);
        EXPECT_TRUE(terminals.At(1).HasPending());
        EXPECT_EQ(events.seen.back(), "1 NotStored not a punch");
        // The second pass starts with one punch already delivered, so the sequence stands at 32 in
        // the first pass and 33 in the second while the file is blocked.
        EXPECT_EQ(Comm(1).ExpectedSequence(), 32 + delivered);

        std::filesystem::remove_all(badPunch);
        Rounds(1);
        EXPECT_EQ(terminals.At(1).Received().back(), "ack");
        EXPECT_EQ(terminals.At(1).Delivered().size(), delivered + 1);
        // Sent in three blocked rounds and once more after them, the punch is still in the file a
        // single time.
        EXPECT_EQ(FileText("BADPUNCH.TXT"), "not a punch\r\n");
        EXPECT_EQ(zon.LogRows().back(),
                  "Punch not appended (transferred to file BADPUNCH.TXT) | Terminal 1: the punch line does not read: "
                  "not a punch");
    }
}

TEST_F(Zon540CommunicatorTest, ASilentTerminalIsResetOnItsTenthBadAnswer) {
    Rounds(1);
    terminals.At(3).SetSilent(true);
    events.seen.clear();
    // Turns terminal 3 alone, so the event list holds nothing from the other two.
    for (int i = 0; i < 10; ++i) Comm(3).DoIteration();

    // The first nine silent polls are reported as unknown packets. The tenth leads straight to the
    // reset and raises no such event of its own; the reset then fails because the terminal is
    // still silent.
    std::vector<std::string> expected(9, "3 Unknown []");
    expected.push_back("3 Resetting");
    expected.push_back("3 FailedReset");
    EXPECT_EQ(events.seen, expected);
    std::vector<std::string> received{"reset"};
    received.insert(received.end(), 10, "poll");
    received.push_back("reset");
    EXPECT_EQ(terminals.At(3).Received(), received);
    // Polling goes on after a failed reset from that path.
    EXPECT_FALSE(Comm(3).ResetNeeded());
    EXPECT_EQ(Comm(3).Retries(), 0);
}

TEST_F(Zon540CommunicatorTest, ATerminalThatAsksForAResetIsAcknowledged) {
    // The terminal answers the communicator's own reset request with one of its own. That is
    // acknowledged and settles the reset, so FailedReset is not raised.
    terminals.At(1).RequestReset();
    Comm(1).DoIteration();
    EXPECT_TRUE(Comm(1).ResetNeeded() == false);
    EXPECT_EQ(terminals.At(1).Received(), (std::vector<std::string>{"reset", "reset-ack"}));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"1 Resetting", "1 ResetRequested"}));

    terminals.At(2).QueuePunch(kPunch3);
    // A reset and one stored punch take terminal 2 to sequence 33, so the 32 checked at the end
    // shows that a reset asked for during a poll starts the count again.
    Rounds(2);
    terminals.At(2).RequestReset();
    events.seen.clear();
    Comm(2).DoIteration();
    EXPECT_EQ(events.seen, (std::vector<std::string>{"2 ResetRequested"}));
    EXPECT_EQ(terminals.At(2).Received().back(), "reset-ack");
    EXPECT_EQ(Comm(2).ExpectedSequence(), 32);
}

TEST_F(Zon540CommunicatorTest, ACancelledPunchGetsNak) {
    Rounds(1);
    events.cancel = true;
    terminals.At(1).QueuePunch(kPunch1);
    Rounds(1);
    EXPECT_EQ(terminals.At(1).Received().back(), "nak");
    EXPECT_EQ(PunchRows(357), 0);
}

// A stop that comes while a terminal's answer is collected (the reset's or a
// punch's): the answer is dropped, nothing is stored, nothing more is sent, and
// no event tells of a bad answer. Once the stop is over the punch comes again
// and is stored once.
TEST_F(Zon540CommunicatorTest, AStopDuringTheAnswerTakesNothingAndSendsNothingMore) {
    // Gets terminal 2's reset out of the way, so its case below meets the stop in a poll, while
    // terminal 1 still meets it in its reset.
    Comm(2).DoIteration();
    const struct {
        int id;
        const char* what;
        std::vector<std::string> seen;
        int32_t card;
        const std::string& punch;
    } cases[] = {
        {1, "the reset's answer", {"1 Resetting"}, 357, kPunch1},
        {2, "a punch's answer", {}, 358, kPunch3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        terminals.At(c.id).QueuePunch(c.punch);
        events.seen.clear();
        const size_t received = terminals.At(c.id).Received().size();
        // Raised at the first turn of the loop, which comes in the wait for the answer.
        QTimer::singleShot(0, [] { events::Stop::end = true; });
        Comm(c.id).DoIteration();
        // The flag is global: it is read and cleared before any assertion can leave the test, or
        // later tests would run under a stop.
        const bool heard = events::Stop::end;
        events::Stop::end = false;
        ASSERT_TRUE(heard);
        // One more entry: the request that was already out when the stop came. No ACK, NAK or
        // further request followed it.
        EXPECT_EQ(terminals.At(c.id).Received().size(), received + 1);
        EXPECT_EQ(events.seen, c.seen);
        EXPECT_EQ(PunchRows(c.card), 0);
        EXPECT_TRUE(terminals.At(c.id).HasPending());
        // Three turns are enough for another reset, if one is due, and for the poll that brings
        // the punch.
        for (int i = 0; i < 3; ++i) Comm(c.id).DoIteration();
        EXPECT_EQ(terminals.At(c.id).Delivered(), (std::vector<std::string>{c.punch}));
        EXPECT_EQ(PunchRows(c.card), 1);
    }
}

// Covers the values just outside the range, 0 and 33, and the upper end, 32. Refusals are runtime
// errors with number 5; the last case also shows that Initialize accepts a null database.
TEST(Zon540InitializeTest, RefusesAMissingPortAndIdsOutsideOneToThirtyTwo) {
    test::FakeSerialLine line;
    auto number = [&](serial::ISerialPort* port, int16_t id) -> std::string {
        Zon540Communicator c;
        try {
            c.Initialize(port, id, nullptr);
        } catch (const classlib::RuntimeError& e) {
            return std::to_string(e.Number()) + " " + e.Description();
        }
        return "ok";
    };
    EXPECT_EQ(number(nullptr, 1), "5 Invalid CommDevice");
    EXPECT_EQ(number(&line, 0), "5 Invalid clock ID");
    EXPECT_EQ(number(&line, 33), "5 Invalid clock ID");
    EXPECT_EQ(number(&line, 32), "ok");
}

}  // namespace
}  // namespace qv
