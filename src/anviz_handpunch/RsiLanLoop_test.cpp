#include "anviz_handpunch/RsiLanLoop.h"

#include <gmock/gmock.h>

#include <functional>

#include "anviz_handpunch/HandPunchWindow_test.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "records/HostImport_test.h"
#include "tests/support/FakeSerialLine.h"
#include "platform/events/Timer.h"
#include "records/PunchSync.h"
#include "tests/support/SimulatedHandReader.h"

namespace qv {
namespace {

using test::SimulatedHandReader;
using ::testing::ElementsAre;

class RsiLanLoopTest : public test::HostImport<3> {
  protected:
    RsiLanLoopTest() {
        MainWindow::Register(&lan);
        Globals::TerminalCount = 4;
        Globals::ConnectionType = 3;
        Globals::CommPort = 2;
        Globals::SessionMode = 3;
        RsiDepartments::Instance().LoadLines({"4=3100"});
        // A punch's sync ends at the next turn of the loop: the rounds do not depend on the disk's pace.
        PunchSync::SetSyncForTest([](int) { return 0; });
    }
    ~RsiLanLoopTest() override {
        PunchSync::SetSyncForTest(nullptr);
        Globals::SessionMode = 0;
        Globals::ConnectionType = 0;
        Globals::TerminalCount = 4;
        SessionState::mStopRequested = false;
        RsiDepartments::Instance() = RsiDepartments();
    }

    // Runs the loop with readers on the line until the last reader was polled
    // in `rounds` rounds after the first (which repeats what each may hold).
    void Run(SimulatedHandReader& readers, int rounds) {
        const int last = Globals::TerminalCount;
        const int before = readers.CountOf(last, 'M') + readers.CountOf(last, 'm');
        lan.line.OnWrite([&, rounds, last, before](const std::string& bytes) {
            const std::string answer = readers.Receive(bytes);
            if (!answer.empty()) lan.line.Push(answer);
            if (readers.CountOf(last, 'M') + readers.CountOf(last, 'm') - before > rounds)
                SessionState::mStopRequested = true;
        });
        RsiLanLoop::LANLoopRSI();
    }

    std::string DayFile() { return FileText(folder().File("Data/1020000A.TCD")); }

    test::HandPunchWindow lan;
};

// A punch of badge 12345 at 12:24 on 20 October 2009 (key 0x11: "I" with its department).
const std::string kPunch = SimulatedHandReader::PunchData(4, 12345, 0x11, std::string("\x00\x00\x00\x05", 4));

TEST_F(RsiLanLoopTest, GreetsEveryReaderThenPollsRoundsAndStampsTheReadersDepartment) {
    SimulatedHandReader readers({1, 2, 3, 4}, false);
    readers.readers[4].records = {kPunch};
    Run(readers, 2);

    const auto& frames = readers.Frames();
    ASSERT_GE(frames.size(), 13u);
    EXPECT_THAT(std::vector(frames.begin(), frames.begin() + 5),
                ElementsAre(std::pair(1, ';'), std::pair(2, ';'), std::pair(3, ';'), std::pair(4, ';'),
                            std::pair(1, 'P')));
    EXPECT_EQ(readers.StartText(), std::string("\xFF\x04\x00\x00\x00", 5) + "Starting Upload Poll Loop       ");
    // The session's first poll of each reader repeats what it may hold from before.
    ASSERT_GE(frames.size(), 17u);
    EXPECT_THAT(std::vector(frames.begin() + 5, frames.begin() + 13),
                ElementsAre(std::pair(1, 'm'), std::pair(2, 'm'), std::pair(3, 'm'), std::pair(4, 'm'),
                            std::pair(1, 'M'), std::pair(2, 'M'), std::pair(3, 'M'), std::pair(4, 'M')));
    EXPECT_EQ(lan.line.LineSettings().rate, 9600);
    EXPECT_EQ(lan.line.OpenedPort(), 2);
    EXPECT_FALSE(lan.line.PortOpen());

    // The reader sent department 5; the list gives reader 4 the department 3100.
    EXPECT_EQ(DayFile(),
              "\"4\",\"\",\"12345\",\"3100\",\"\",\"\",\"\",\"I\",\"10/20/2009\",\"12:24\",\"\",\"\",\"\",\"1\"\r\n");
    EXPECT_EQ(FileText(archivePath()), DayFile());
    EXPECT_EQ(RowCount(), 1);
    EXPECT_TRUE(HasEvent("Open Comm RSI LAN Mode", "Port = 2 End at NONE"));
    EXPECT_EQ(lan.ends, 0);
}

// Each visit says which reader was asked and what it gave; a reader that
// answers as at its last visit is not shown again round after round.
TEST_F(RsiLanLoopTest, EachVisitSaysWhichReaderWasPolledAndWhatItGave) {
    SimulatedHandReader readers({1, 2, 3, 4}, false);
    readers.readers[3].silent = true;
    readers.readers[4].records = {kPunch, SimulatedHandReader::PunchData(4, 678, 0x11)};
    Run(readers, 4);

    EXPECT_EQ(lan.Shown("Reader 4: a punch of badge 12345"), 1) << testing::PrintToString(lan.logs);
    EXPECT_EQ(lan.Shown("Reader 4: a punch of badge 678"), 1);
    EXPECT_EQ(lan.Shown("Reader 4: holds no punches; asked again each round"), 1);
    EXPECT_EQ(lan.Shown("Reader 1: holds no punches; asked again each round"), 1);
    EXPECT_EQ(lan.Shown("Reader 3: no answer; asked again each round"), 1);
    EXPECT_EQ(RowCount(), 2);
}

TEST_F(RsiLanLoopTest, BadChecksumsAskForTheReplyAgainAndAReaderAlwaysBadIsLeftAfterTen) {
    SimulatedHandReader readers({1, 2, 3, 4}, false);
    readers.readers[1].records = {kPunch};
    readers.readers[1].badChecksums = 2;
    readers.readers[2].records = {kPunch};
    readers.readers[2].badChecksums = -1;
    Run(readers, 1);

    // Two rounds: the first repeats ("m") what each reader may hold from before, the second asks anew.
    // Reader 1's two bad replies are asked for again once each, in the first round.
    EXPECT_EQ(readers.CountOf(1, 'm'), 3);
    // Reader 2 never sends a good reply: each round's poll repeats, and asks again ten times.
    EXPECT_EQ(readers.CountOf(2, 'm'), 2 * (1 + RsiLanLoop::kMaxResends));
    EXPECT_EQ(readers.CountOf(2, 'M'), 0);
    EXPECT_EQ(readers.CountOf(3, 'M'), 1);
    EXPECT_EQ(RowCount(), 1);  // reader 1's punch, once
    const std::string bad = BadPunches();
    // In each round resends 3 to 10 each dump the reply before them, and the last bad one is kept too.
    size_t hexLines = 0;
    for (size_t at = bad.find("Hex: "); at != std::string::npos; at = bad.find("Hex: ", at + 1)) ++hexLines;
    EXPECT_EQ(hexLines, 2 * 9u);
    EXPECT_EQ(std::count_if(lan.logs.begin(), lan.logs.end(),
                            [](const std::string& l) {
                                return l.find("Checksum error, requesting retransmission") != std::string::npos;
                            }),
              2 * 8);
    EXPECT_EQ(lan.Shown("Reader 2: no reply with a good checksum after 11 requests"), 1);
}

TEST_F(RsiLanLoopTest, AFailedExchangeNeverImportsTheLastReplyAgain) {
    SimulatedHandReader readers({1, 2, 3, 4}, false);
    readers.readers[1].records = {kPunch};
    readers.readers[3].shortReply = true;
    readers.readers[4].silent = true;
    Run(readers, 2);

    EXPECT_EQ(RowCount(), 1);
    // No reply came: each poll repeats, none asks anew.
    EXPECT_EQ(readers.CountOf(3, 'M'), 0);
    EXPECT_EQ(readers.CountOf(3, 'm'), 3);
}

TEST_F(RsiLanLoopTest, AReplyCarryingAnotherAddressIsThePolledReadersRecordAndIsToldOnce) {
    SimulatedHandReader readers({1, 2, 3, 4}, false);
    // Reader 4's replies carry address 1: the punches are reader 4's, with its department.
    readers.readers[4].records = {kPunch, SimulatedHandReader::PunchData(4, 12346, 0x11, std::string(4, '\0'))};
    readers.readers[4].otherAddress = 1;
    Run(readers, 3);

    EXPECT_EQ(readers.CountOf(4, 'm'), 1) << "the session's first poll only";
    EXPECT_EQ(RowCount(), 2);
    EXPECT_THAT(DayFile(), ::testing::HasSubstr("\"12346\",\"3100\""));
    const auto events = Events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == "RSI Reader Address"; }), 1);
    EXPECT_TRUE(HasEvent("RSI Reader Address",
                         "Reader 4 answered with address 1; its records are taken as reader 4's."));
    EXPECT_EQ(BadPunches(), "");
}

TEST_F(RsiLanLoopTest, ARecordWithAnImpossibleTimeIsKeptInTheBadPunchFileAndTheSessionGoesOn) {
    // Minute, hour, day, month, year at data bytes 3 to 7.
    const auto stamped = [](uint32_t badge, std::string when) {
        std::string data = SimulatedHandReader::PunchData(4, badge, 0x11, std::string("\x00\x00\x00\x05", 4));
        return data.replace(2, 5, when);
    };
    const std::vector<std::string> impossible = {
        stamped(1, {24, 12, 20, 13, 9}),  // month 13
        stamped(2, {24, 12, 0, 10, 9}),   // day 0
        stamped(3, {24, 12, 29, 2, 9}),   // 29 February 2009
        stamped(4, {24, 25, 20, 10, 9}),  // hour 25
        stamped(5, {60, 12, 20, 10, 9}),  // minute 60
    };
    SimulatedHandReader readers({1, 2, 3, 4}, false);
    readers.readers[4].records = {impossible.begin(), impossible.end()};
    readers.readers[4].records.push_back(kPunch);
    Run(readers, 7);

    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(DayFile(),
              "\"4\",\"\",\"12345\",\"3100\",\"\",\"\",\"\",\"I\",\"10/20/2009\",\"12:24\",\"\",\"\",\"\",\"1\"\r\n");
    EXPECT_EQ(FileText(archivePath()), DayFile());
    const std::string bad = BadPunches();
    size_t hexLines = 0;
    for (size_t at = bad.find("Hex: "); at != std::string::npos; at = bad.find("Hex: ", at + 1)) ++hexLines;
    EXPECT_EQ(hexLines, impossible.size());
    const auto events = Events();
    EXPECT_EQ(static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const auto& e) {
                  return e.first == "Punch not appended (transferred to file BADPUNCH.TXT)";
              })),
              impossible.size());
    EXPECT_TRUE(HasEvent("Punch not appended (transferred to file BADPUNCH.TXT)",
                         "HandPunch record: impossible time stamp 13/20/9 12:24"));
    EXPECT_EQ(lan.ends, 0);
    // No ten seconds of retries for a record that can never be stored.
    EXPECT_LT(SecondsWaited(), 5 + 8 * 4 + 3.0);  // greeting, the repeating round and seven more, a little more
}

// A reader keeps the record it sent until its next "M": while the sync of
// its row is held, the reader gets no "M"; a round where no other reader
// gives a punch waits for it, and once the disk has it the reader is asked anew.
TEST_F(RsiLanLoopTest, NoReaderIsAskedAnewBeforeItsLastPunchIsOnTheDisk) {
    const std::string second = SimulatedHandReader::PunchData(4, 12346, 0x11, std::string("\x00\x00\x00\x05", 4));
    SimulatedHandReader readers({1, 2, 3, 4}, false);
    readers.readers[4].records = {kPunch, second};
    int asksWhileHeld = -1;
    int rowsWhileHeld = -1;
    bool started = false;
    // Past the three other readers of the third round, in the wait for reader 4's sync.
    events::Timer release(3500);
    release.SetAutoReset(false);
    release.Elapsed.Connect([&] {
        asksWhileHeld = readers.CountOf(4, 'M');
        rowsWhileHeld = RowCount();
        PunchSync::SetSyncForTest([](int) { return 0; });
        PunchSync::EndHeldForTest(0);
    });
    lan.line.OnWrite([&](const std::string& bytes) {
        const std::string answer = readers.Receive(bytes);
        if (!answer.empty()) lan.line.Push(answer);
        // From the first poll on, past the session's own sync.
        if (readers.CountOf(1, 'm') == 1 && readers.CountOf(1, 'M') == 0)
            PunchSync::SetSyncForTest([](int) { return PunchSync::kHeld; });
        if (readers.CountOf(1, 'M') == 2 && !started) {
            started = true;
            release.Start();
        }
        if (readers.CountOf(4, 'M') >= 3) SessionState::mStopRequested = true;
    });
    RsiLanLoop::LANLoopRSI();

    EXPECT_EQ(asksWhileHeld, 1) << "the one that brought its first punch";
    EXPECT_EQ(rowsWhileHeld, 1);
    EXPECT_EQ(RowCount(), 2);
    EXPECT_TRUE(readers.readers[4].records.empty());
}

// A session stopped with a record in a reader's hand: the next one's first
// poll repeats it, and one stored already, or kept in BADPUNCH.TXT, is not
// stored or kept again.
TEST_F(RsiLanLoopTest, ARecordSentAgainAfterAStopIsNotStoredOrKeptTwice) {
    std::string impossible = SimulatedHandReader::PunchData(4, 5, 0x11, std::string("\x00\x00\x00\x05", 4));
    impossible[5] = 13;  // month 13
    SimulatedHandReader readers({1, 2, 3, 4}, false);
    readers.readers[4].records = {kPunch, impossible};
    const auto stopAt = [&](int rows, size_t left) {
        lan.line.OnWrite([&, rows, left](const std::string& bytes) {
            const std::string answer = readers.Receive(bytes);
            if (!answer.empty()) lan.line.Push(answer);
            if (readers.readers[4].records.size() == left && readers.CountOf(4, 'M') + readers.CountOf(4, 'm') > 0 &&
                RowCount() == rows && readers.readers[4].sent)
                SessionState::mStopRequested = true;
        });
        RsiLanLoop::LANLoopRSI();
        SessionState::mStopRequested = false;
    };
    // Stopped with the stored punch in the reader's hand, then with the one kept raw.
    stopAt(1, 2);
    const int before = readers.CountOf(4, 'm');
    stopAt(1, 1);
    EXPECT_EQ(readers.CountOf(4, 'm'), before + 1);
    const auto hexLines = [&] {
        const std::string bad = BadPunches();
        size_t lines = 0;
        for (size_t at = bad.find("Hex: "); at != std::string::npos; at = bad.find("Hex: ", at + 1)) ++lines;
        return lines;
    };
    EXPECT_EQ(hexLines(), 1u);
    Run(readers, 2);

    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(hexLines(), 1u);
    EXPECT_TRUE(readers.readers[4].records.empty());
    EXPECT_EQ(std::count_if(lan.logs.begin(), lan.logs.end(),
                            [](const std::string& l) { return l.find("sent again a record stored already") != std::string::npos; }),
              2);
}

TEST_F(RsiLanLoopTest, ADirectLineExpectsOneByteAfterTheChecksum) {
    SimulatedHandReader direct({1, 2, 3, 4}, true);
    direct.readers[4].records = {kPunch};
    Globals::ConnectionType = 2;
    Run(direct, 1);
    EXPECT_EQ(RowCount(), 1);

    // RS-485 replies on a direct line lose their last data byte to the checksum and fail it.
    RsiLanLoop::Exchange exchange;
    lan.line.OnWrite([&](const std::string&) { lan.line.Push(std::string("\xFF\x0A\x01M\x01X", 6) + '\x59'); });
    lan.line.SetPortOpen(true);
    exchange = RsiLanLoop::SendRsiCommand(1, "M", "");
    EXPECT_FALSE(exchange.noReply);
    EXPECT_FALSE(exchange.checksumOk);
    Globals::ConnectionType = 3;
    exchange = RsiLanLoop::SendRsiCommand(1, "M", "");
    EXPECT_TRUE(exchange.checksumOk);
    EXPECT_EQ(exchange.data, "M\x01X");
}

TEST_F(RsiLanLoopTest, AnInvalidPortEndsAnUnattendedSessionWithoutABox) {
    MessageBoxRecorder boxes;
    lan.line.RefuseOpen(true);
    SimulatedHandReader readers({1}, false);
    Run(readers, 1);
    EXPECT_TRUE(boxes.Shown().empty());
    bool reported = false;
    for (const auto& [event, text] : Events())
        reported = reported || (event == "Invalid Com Port" && text.starts_with("Select valid Com Port and then restart. COM2: "));
    EXPECT_TRUE(reported);
    EXPECT_EQ(lan.ends, 1);
    EXPECT_TRUE(readers.Frames().empty());
}

// A stop while the first reader's greeting waits a long pause (10 s): the
// reply in flight is awaited 3 s at most, no more is sent, and the session ends.
TEST_F(RsiLanLoopTest, AStopInALongPauseEndsTheSessionWithinTheGrace) {
    Globals::PauseSec = {10, 1};
    auto& clock = classlib::TheClock();
    std::chrono::steady_clock::time_point stopped{};
    int commands = 0;
    lan.line.OnWrite([&](const std::string&) {
        ++commands;
        if (SessionState::mStopRequested) return;
        SessionState::mStopRequested = true;
        stopped = clock.SteadyNow();
    });
    RsiLanLoop::LANLoopRSI();
    Globals::PauseSec = {1, 1};
    EXPECT_LE(clock.SteadyNow() - stopped, std::chrono::seconds(4));
    EXPECT_EQ(commands, 1);
    EXPECT_FALSE(lan.line.PortOpen());
}

}  // namespace
}  // namespace qv
