// TWAA frames, connection and communicator against a simulated clock on a
// loopback port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ats/AtsBytes_test.h"

#include "ats/ATSFrames.h"
#include "ats/ATSProdigyParser.h"
#include "ats/ATSTWAACommunicator.h"
#include "ats/ATSTWAAConnection.h"
#include "ats/ATSTWAAFormatter.h"
#include "ats/ATSTWAAPacketFactory.h"
#include "ats/AtsLineFixture_test.h"
#include "comm/IPEndPoint.h"
#include "comm/IPEndPointStatic.h"
#include "core/SessionState.h"
#include "platform/events/MessageLoop.h"
#include "platform/classlib/VbDate.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/SimulatedTwaaClock.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using test::SimulatedTwaaClock;
using testing::ElementsAre;

using test::RS;
const std::string GS = "\x1d";
const std::string EOT = "\x04";

TEST(ATSTWAAPacketFactoryTest, Frames) {
    ATSTWAAPacketFactory factory;
    EXPECT_EQ(factory.CreatePacket("S00"), "\\A!" + GS + "S00" + RS + EOT);
    // 0x4F is the letter O and 0x30 the digit zero, so the bytes tell the two apart where O00 in
    // print would not.
    EXPECT_EQ(factory.CreateLockClock(), "\\A!" + GS + "\x4f\x30\x30" + RS + EOT);
    EXPECT_EQ(factory.CreateUnlockClock(), "\\A!" + GS + "\x4f\x31\x30" + RS + EOT);
    EXPECT_EQ(factory.CreateAck(), "\\A!" + GS + " ATS ACK" + RS + EOT);
    EXPECT_EQ(factory.CreateTwoWay(), "\\A!" + GS + " ATS TWY" + RS + EOT);
    EXPECT_EQ(factory.CreateDisplayMessage("HELLO", "2"), "D00HELLO" + RS + "2");
    EXPECT_EQ(factory.CreateDisplayMessage("HELLO"), "D00HELLO");
    ATSTWAAFormatter formatter;
    EXPECT_EQ(formatter.FormatChar("\x06"), "\\A!" + GS + " ATS ACK" + EOT);
    EXPECT_EQ(formatter.FormatChar("REQ"), "\\A!" + GS + " ATS REQ" + EOT);
}

class ATSTWAATest : public test::AtsLineTest {
  protected:
    ATSTWAATest() { Use(4, 7); }

    // A connection to the clock listening on loopback.
    std::shared_ptr<ATSTWAAConnection> To(SimulatedTwaaClock& clock) {
        // Listen returns the port that goes into the address, so the clock is listening before the
        // connection exists. The 0 is only the port for an address that names none.
        return NewATSTWAAConnection(IPEndPointStatic::Parse("127.0.0.1:" + std::to_string(clock.Listen()), 0));
    }
    std::shared_ptr<ATSTWAACommunicator> Communicator(SimulatedTwaaClock& clock) {
        auto communicator = std::make_shared<ATSTWAACommunicator>();
        communicator->Init(Entry(4), To(clock));
        return communicator;
    }
    static SimulatedTwaaClock::Options Punches(std::vector<std::string> punches) {
        SimulatedTwaaClock::Options options;
        options.punches = std::move(punches);
        return options;
    }
    // The fields are read back below: 2403150800 as 15 March 2024, 08:00, badge 1234, department
    // 12 and job 7. punch2 leaves the last two out.
    const std::string punch1 = SimulatedAtsClock::TaggedPunch(1, "1234", "2403150800", "12", "7");
    const std::string punch2 = SimulatedAtsClock::TaggedPunch(2, "1234", "2403151630");
};

TEST_F(ATSTWAATest, PortZeroIsTheDefaultPort) {
    auto connection = NewATSTWAAConnection(IPEndPointStatic::Parse("10.0.0.9", 0));
    EXPECT_EQ(connection->EndPoint()->Port(), 2500);
    EXPECT_EQ(NewATSTWAAConnection(IPEndPointStatic::Parse("10.0.0.9:3001", 0))->EndPoint()->Port(), 3001);
    try {
        NewATSTWAAConnection(nullptr);
        FAIL() << "no error";
    } catch (const classlib::ArgumentNullException& error) {
        EXPECT_EQ(error.ParamName(), "EndPoint");
        EXPECT_STREQ(error.what(), "EndPoint cannot be Nothing.");
    }
}

TEST_F(ATSTWAATest, PunchesComeBackAsValidClassicFramesAfterTheOpeningPacket) {
    for (const bool split : {false, true}) {
        SimulatedTwaaClock::Options options = Punches({punch1, punch2});
        options.splitFrames = split;
        options.repeatOpening = true;
        SimulatedTwaaClock clock(options);
        auto communicator = Communicator(clock);
        ASSERT_TRUE(communicator->Connect()) << split;

        const std::string first = communicator->GetPacket(false);
        // The connection cuts the stream at EOT, so the text put into the classic frame still has
        // its closing RS but no EOT.
        EXPECT_EQ(first, ATSTWAACommunicator::BuildClassicFrame("\\A!" + GS + punch1 + RS));
        EXPECT_TRUE(ATSFrames::CheckPacket(first));
        EXPECT_EQ(first[8], 'P');
        auto parsed = ATSProdigyParser().Parse(first);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->clockId(), 1);
        EXPECT_EQ(parsed->BadgeId(), 1234);
        EXPECT_EQ(parsed->DepartmentCode(), "12");
        EXPECT_EQ(parsed->JobCode(), "7");
        EXPECT_EQ(parsed->Timestamp(), classlib::DateTimeSerial(2024, 3, 15, 8, 0, 0));

        // The repeated opening packet is never delivered.
        EXPECT_EQ(communicator->GetPacket(true), ATSTWAACommunicator::BuildClassicFrame("\\A!" + GS + punch2 + RS));
        Restart();
        // No punch is left, so the read lasts the whole kWaitMs of 3000 ms before it gives EOT; an
        // earlier answer would mean the wait was cut short.
        EXPECT_EQ(communicator->GetPacket(true), EOT);
        EXPECT_NEAR(Seconds(), 3.0, 0.05);
        EXPECT_EQ(clock.HostAcks(), 2);
        communicator->Disconnect();
        // The clock does not list " ATS TWY" or the acknowledgements among its commands, which
        // leaves the WDC of Disconnect as the only entry.
        EXPECT_THAT(clock.Commands(), ElementsAre("WDC")) << split;
    }
}

TEST_F(ATSTWAATest, CommandsLoseTheirClosingSeparatorsAndAreFramedOnce) {
    SimulatedTwaaClock clock({});
    auto communicator = Communicator(clock);
    ASSERT_TRUE(communicator->Connect());
    // One, no and two closing RS have to arrive as the same S00, since the frame brings an RS of
    // its own.
    EXPECT_TRUE(communicator->ATSSendCmd("S00" + RS));
    EXPECT_TRUE(communicator->ATSSendCmd("S00"));
    EXPECT_TRUE(communicator->ATSSendCmd("S00" + RS + RS));
    EXPECT_THAT(clock.Commands(), ElementsAre("S00", "S00", "S00"));
    EXPECT_EQ(communicator->GetClockType(), "CyberSeries");
    EXPECT_EQ(communicator->ATSLRCGen("any"), "any");
    // TWAA commands are not logged.
    EXPECT_EQ(CommandLog(), "");
}

TEST_F(ATSTWAATest, StaleAcknowledgementDoesNotAnswerTheNextCommand) {
    SimulatedTwaaClock::Options options;
    // Each command is answered twice: the first acknowledgement ends the wait in SendCommand, the
    // second finds no wait to end and stays in the queue.
    options.doubleAcks = true;
    SimulatedTwaaClock clock(options);
    auto connection = To(clock);
    ASSERT_TRUE(connection->Connect());
    EXPECT_TRUE(connection->SendCommand("O00", true));
    // Let the second, stale acknowledgement arrive.
    events::WaitUntil([] { return false; }, std::chrono::milliseconds(50));
    // From here on the clock answers nothing, so only the acknowledgement already held could make
    // the next command succeed. SendCommand drops it before sending and then waits its full 3 s in
    // vain.
    clock.Settings().ackCommands = false;
    Restart();
    EXPECT_FALSE(connection->SendCommand("O10", true));
    EXPECT_NEAR(Seconds(), 3.0, 0.05);
}

TEST_F(ATSTWAATest, AcknowledgementLateOrMissing) {
    SimulatedTwaaClock::Options options;
    options.ackDelayMs = 2500;
    SimulatedTwaaClock clock(options);
    auto communicator = Communicator(clock);
    ASSERT_TRUE(communicator->Connect());
    EXPECT_TRUE(communicator->ATSSendCmd("D00HELLO" + RS));
    // The 2500 ms before were inside the wait of 3000 ms; 3500 ms are not. The command gives up at
    // 3000, and its acknowledgement comes about half a second into the pause of one second below.
    clock.Settings().ackDelayMs = 3500;
    EXPECT_FALSE(communicator->ATSSendCmd("D00LATE" + RS));
    // The late acknowledgement comes in meanwhile; the next command drops it.
    events::WaitUntil([] { return false; }, std::chrono::seconds(1));

    // Lock waits for the command's acknowledgement and one more: up to 6 s, nothing reported.
    clock.Settings().ackCommands = false;
    Restart();
    communicator->LockATSClock();
    EXPECT_NEAR(Seconds(), 6.0, 0.1);
    EXPECT_EQ(clock.Commands().back(), "O00");
}

TEST_F(ATSTWAATest, NothingQueuedAndNeverConnected) {
    SimulatedTwaaClock clock({});
    auto connection = To(clock);
    ASSERT_TRUE(connection->Connect());
    Restart();
    // Empty text and not EOT: EOT stands for a wait that ran out, and here none was begun.
    EXPECT_EQ(connection->GetPacket(false), "");
    EXPECT_LT(Seconds(), 0.01);

    // A clock that does not listen: no connection, no goodbye.
    auto nobody = NewATSTWAAConnection(IPEndPointStatic::Parse("127.0.0.1:1", 0));
    EXPECT_FALSE(nobody->Connect());
    nobody->Disconnect();
}

// A stop while the connection is being made ends the wait for it, and the
// connection that comes after it asks the clock nothing.
TEST_F(ATSTWAATest, AConnectionMadeAfterAStopSendsTheClockNothing) {
    SimulatedTwaaClock clock({});
    auto connection = To(clock);
    // Set before Connect, so that its wait ends at once while the socket is still connecting; the
    // turns of the loop below let the connection come about.
    SessionState::mUnloading = true;
    EXPECT_FALSE(connection->Connect());
    // The loop's turns without the program's waits, which the stop ends at once.
    const auto turnFor = [](std::chrono::milliseconds span, const std::function<bool()>& done) {
        // Runs until done() holds or the span is over and does not tell which, so the caller
        // checks the condition afterwards. The steady clock keeps the span right when the system
        // time is changed.
        for (const auto until = std::chrono::steady_clock::now() + span;
             !done() && std::chrono::steady_clock::now() < until;) {
            events::DoEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    turnFor(std::chrono::seconds(10), [&] { return clock.Connected(); });
    ASSERT_TRUE(clock.Connected());
    // What the program would send on its connection arrives within this.
    turnFor(std::chrono::milliseconds(300), [&] { return !clock.ReceivedLog().empty(); });
    // Taken back before Disconnect, whose wait for the acknowledgement of WDC would otherwise end
    // at once too.
    SessionState::mUnloading = false;
    EXPECT_TRUE(clock.ReceivedLog().empty());
    connection->Disconnect();
}

TEST_F(ATSTWAATest, ClockThatFloodsTheConnectionIsCutOffAndKeepsWhatWasNotAcknowledged) {
    struct Case {
        const char* flood;
        std::string bytes;
        int taken;
    };
    // The loop runs from 0 to 1074 and makes 1075 frames. Without the opening packet 1074 are
    // left, 50 more than the 1024 that may wait, so the limit is passed and exactly 1024 can be
    // taken.
    std::string packets;
    // The first is the opening packet, held back.
    for (int n = 0; n <= ATSTWAAConnection::kMaxWaitingPackets + 50; ++n)
        packets += SimulatedTwaaClock::Frame("PN" + std::to_string(n));
    // The opening frame is complete and its EOT starts the byte count again. The 65636 bytes after
    // it have no EOT and pass the limit of 65536 by 100, so no packet is ever delivered.
    const std::string endless = SimulatedTwaaClock::Frame("OPEN") + std::string(ATSTWAAConnection::kMaxFrameBytes + 100, 'x');
    for (const Case& c : {Case{"one frame without end", endless, 0},
                          Case{"packets without waiting", packets, ATSTWAAConnection::kMaxWaitingPackets}}) {
        SCOPED_TRACE(c.flood);
        test::LoopbackPeer peer;
        // The acknowledgement goes out ahead of the flood: Connect waits for it, and once the
        // reading has stopped at a limit it could no longer come in.
        const int32_t port = peer.Listen([&](const std::string& bytes) {
            if (bytes.find(" ATS TWY") != std::string::npos) {
                peer.Send(SimulatedTwaaClock::Frame(" ATS ACK"));
                peer.Send(c.bytes);
            }
        });
        auto connection = NewATSTWAAConnection(IPEndPointStatic::Parse("127.0.0.1:" + std::to_string(port), 0));
        ASSERT_TRUE(connection->Connect());
        int taken = 0;
        // Ends at empty text or at EOT, and the check after it tells which. The difference matters
        // to AtsCommLoop::ReadPackets, which takes EOT for a complete upload and empty text for a
        // failed poll.
        for (std::string packet = connection->GetPacket(true); !packet.empty() && packet != EOT;
             packet = connection->GetPacket(true))
            ++taken;
        // Cut off, which is no end of data.
        EXPECT_EQ(connection->GetPacket(true), "");
        EXPECT_EQ(taken, c.taken);
        // The match ends at the colon because the port differs from run to run.
        EXPECT_THAT(LogRows(), testing::Contains(testing::HasSubstr("TWAA Read Stopped | The clock at 127.0.0.1:")));
        connection->Disconnect();
    }
}

TEST_F(ATSTWAATest, CommunicatorRefusesAClockThatIsNothing) {
    ATSTWAACommunicator communicator;
    EXPECT_THROW(communicator.Init(nullptr), classlib::ArgumentNullException);
}

}  // namespace
}  // namespace qv
