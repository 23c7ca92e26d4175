// The classic framed protocol against a simulated clock on the fake line.
#include "ats/ATSClassicCommunicator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ats/AtsBytes_test.h"

#include "ats/ATSFrames.h"
#include "ats/AtsLineFixture_test.h"
#include "ats/ATSSerialConnection.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using testing::ElementsAre;
using testing::HasSubstr;

using test::RS;
const std::string EOT = "\x04";

class ATSClassicCommunicatorTest : public test::AtsLineTest {
  protected:
    // A communicator on the serial line to the clock at `location`, connected.
    ATSClassicCommunicator& Connected(int32_t location = 1) {
        // The order matters: what Connect wrote is taken off the line and the time restarted only
        // after the connection, so a test's Seconds() covers its own exchange alone.
        communicator.Init(*Entry(location));
        EXPECT_TRUE(communicator.Connect());
        line.TakeWritten();
        Restart();
        return communicator;
    }
    // A clock with these packets waiting and the other options left at their defaults.
    static SimulatedAtsClock::Options Holding(std::vector<std::string> packets) {
        SimulatedAtsClock::Options options;
        options.packets = std::move(packets);
        return options;
    }

    ATSClassicCommunicator communicator;
};

TEST(ATSFramesTest, BytesOfTheProtocol) {
    // The check is the XOR of the bytes from 0x01 to 0x03, here 0x6C, sent as two characters of
    // 0x30 plus one half byte each: 0x36 and 0x3C. A 0x04 closes the frame.
    EXPECT_EQ(ATSFrames::CommandFrame('!', "S00" + RS),
              std::string("\x01\x21\x21\x02\x5c\x41\x21\x1d\x53\x30\x30\x1e\x03\x36\x3c\x04", 16));
    // The unit stands twice in the checked part: the check does not depend on it.
    EXPECT_EQ(ATSFrames::CommandFrame(ATSFrames::UnitChar(5), "S00" + RS),
              std::string("\x01\x21\x25\x02\x5c\x41\x25\x1d\x53\x30\x30\x1e\x03\x36\x3c\x04", 16));
    // No bytes leave the XOR at 0, which still gives two characters.
    EXPECT_EQ(ATSFrames::Lrc(""), "00");
    EXPECT_EQ(ATSFrames::Lrc("A"), "41");
    EXPECT_EQ(ATSFrames::Poll(ATSFrames::UnitChar(3), 'S'), "\x05\x21\x23\x53\x04");
    EXPECT_EQ(ATSFrames::PositiveReply(ATSFrames::UnitChar(3)), "\x01\x21\x23\x06");
    // The unit character is 0x20 plus the number: 3 gives 0x23 and 223 gives 0xFF. 224 would need
    // 0x100, which no longer fits in one byte.
    EXPECT_THROW(ATSFrames::UnitChar(224), classlib::ArgumentOutOfRangeException);
    EXPECT_THROW(ATSFrames::UnitChar(-1), classlib::ArgumentOutOfRangeException);
    EXPECT_EQ(ATSFrames::UnitChar(223), '\xff');
}

TEST(ATSFramesTest, PacketCheck) {
    const std::string good = SimulatedAtsClock::Frame(1, "PB0011" + RS);
    EXPECT_TRUE(ATSFrames::CheckPacket(good));
    EXPECT_FALSE(ATSFrames::CheckPacket(SimulatedAtsClock::Frame(1, "PB0011" + RS, false)));
    EXPECT_FALSE(ATSFrames::CheckPacket(good.substr(0, good.size() - 1)));
    EXPECT_FALSE(ATSFrames::CheckPacket(EOT));
    // An empty text with its own check "00" is valid, while the EOT alone above has no check
    // characters and fails.
    EXPECT_TRUE(ATSFrames::CheckPacket("00" + EOT));
}

TEST_F(ATSClassicCommunicatorTest, LockAndUnlockUseTheLetterO) {
    SimulatedAtsClock& clock = Clock({});
    Connected();
    communicator.LockATSClock();
    communicator.UnlockATSClock();
    EXPECT_THAT(clock.Commands(), ElementsAre("O00" + RS, "O10" + RS));
    EXPECT_EQ(CommandLog(), "O00" + RS + "\r\nO10" + RS + "\r\n");
}

// GetPacket(false) hands out the packet and still refuses it, so the clock keeps it and the next
// poll brings the same bytes. Only the acknowledged second read empties the clock.
TEST_F(ATSClassicCommunicatorTest, RefusedPacketComesBackAndIsThenAcknowledged) {
    SimulatedAtsClock& clock = Clock(Holding({"PB0011" + RS}));
    Connected();
    const std::string first = communicator.GetPacket(false);
    EXPECT_EQ(first, SimulatedAtsClock::Frame(1, "PB0011" + RS));
    EXPECT_EQ(clock.Naks(), 1);
    EXPECT_EQ(communicator.GetPacket(true), first);
    EXPECT_EQ(clock.Acks(), 1);
    EXPECT_EQ(clock.PacketsLeft(), 0u);
}

TEST_F(ATSClassicCommunicatorTest, BadPacketGetsNoReplyAndIsPolledAgain) {
    SimulatedAtsClock::Options options = Holding({"PB0011" + RS});
    // Spoils the check of the first sending only. The communicator stays silent about it, and the
    // second poll fetches the packet whole within the same GetPacket call.
    options.badCheck = {0};
    SimulatedAtsClock& clock = Clock(options);
    Connected();
    EXPECT_EQ(communicator.GetPacket(true), SimulatedAtsClock::Frame(1, "PB0011" + RS));
    EXPECT_EQ(clock.DataPolls(), 2);
    EXPECT_EQ(clock.Naks(), 0);
    EXPECT_EQ(clock.Acks(), 1);
}

// A single EOT is not yet believed; only the third in a row ends the data. That costs 3 x 0.85 =
// 2.55 s, and the result is EOT, not empty text, so callers can tell it from a failed read.
TEST_F(ATSClassicCommunicatorTest, EndOfDataTakesThreeEotsAndNoReply) {
    SimulatedAtsClock& clock = Clock({});
    Connected();
    EXPECT_EQ(communicator.GetPacket(true), EOT);
    EXPECT_EQ(clock.DataPolls(), 3);
    EXPECT_EQ(clock.Acks() + clock.Naks(), 0);
    // Each EOT alone ends its read after one wait.
    EXPECT_NEAR(Seconds(), 3 * ATSClassicCommunicator::kDataReadWait, 0.1);
}

TEST_F(ATSClassicCommunicatorTest, EotThenPacketInOneTryGivesThePacket) {
    const std::string packet = SimulatedAtsClock::Frame(1, "PB0011" + RS);
    // Scripted by hand: each status poll is answered ready, the first data poll gets EOT and later
    // ones the packet. The time is one wait for the EOT and four for the packet, 5 x 0.85 = 4.25
    // s.
    int polls = 0;
    line.OnWrite([&](const std::string& bytes) {
        if (bytes == ATSFrames::Poll('!', 'S')) line.Push(ATSFrames::Reply('!', true));
        if (bytes == ATSFrames::Poll('!', 'P')) line.Push(++polls == 1 ? EOT : packet);
    });
    Connected();
    EXPECT_EQ(communicator.GetPacket(true), packet);
    // A packet is read for the full four waits.
    EXPECT_NEAR(Seconds(), 5 * ATSClassicCommunicator::kDataReadWait, 0.1);
}

TEST_F(ATSClassicCommunicatorTest, SilentClockGivesEmptyTextAfterFourTries) {
    SimulatedAtsClock& clock = Clock({});
    Connected();
    // Silenced only after Connected(), so the connection is made with an answering clock. Four
    // tries of four waits then take 16 x 0.85 = 13.6 s.
    clock.SetSilent(true);
    EXPECT_EQ(communicator.GetPacket(true), "");
    EXPECT_EQ(clock.DataPolls(), 0);
    EXPECT_NEAR(Seconds(), 16 * ATSClassicCommunicator::kDataReadWait, 0.2);
}

TEST_F(ATSClassicCommunicatorTest, CommandAcceptedAtOnceOrAfterANakedRound) {
    SimulatedAtsClock::Options options;
    SimulatedAtsClock& clock = Clock(options);
    Connected();
    EXPECT_TRUE(communicator.ATSSendCmd("D00HELLO" + RS));
    EXPECT_LT(Seconds(), 0.05);

    // A NAK ends the round at once; the next round finds the clock ready.
    SimulatedAtsClock::Options busy;
    busy.notReadyPolls = 1;
    // The first clock is still read at the end of the test, so the fixture has to keep it alive
    // after the second takes its place on the line.
    SimulatedAtsClock& second = Clock(busy);
    Restart();
    EXPECT_TRUE(communicator.ATSSendCmd("D00AGAIN" + RS));
    EXPECT_EQ(second.StatusPolls(), 2);
    EXPECT_LT(Seconds(), 0.2);
    EXPECT_THAT(second.Commands(), ElementsAre("D00AGAIN" + RS));
    EXPECT_EQ(clock.BadCommands() + second.BadCommands(), 0);
}

TEST_F(ATSClassicCommunicatorTest, ClockNeverReadyGivesOneNoticeAndFalse) {
    Clock({});
    Connected();
    SimulatedAtsClock::Options never;
    // More than both commands can use up: each makes 20 x 20 = 400 status polls, so the clock is
    // still unready after 800.
    never.notReadyPolls = 1000;
    never.silentWhenNotReady = true;
    Clock(never);
    EXPECT_FALSE(communicator.ATSSendCmd("O00" + RS));
    EXPECT_EQ(window.CountLines("Terminal Not Ready - Command Not Sent"), 1);
    EXPECT_THAT(LogRows(), ElementsAre("Terminal Not Ready | Terminal Not Ready - Command Not Sent"));
    // Unattended: no box holds the session.
    EXPECT_TRUE(boxes.Shown().empty());
    // 20 rounds of 20 polls of 20 reads, each round followed by a pause.
    EXPECT_NEAR(Seconds(), 20 * (20 * 20 * 0.01 + 0.1), 2.0);
    // The command is logged once, though it was never sent.
    EXPECT_EQ(CommandLog(), "O00" + RS + "\r\n");

    // The same failure with a user present adds the box; the first command above showed none.
    communicator.SetUserPresent(true);
    EXPECT_FALSE(communicator.ATSSendCmd("O10" + RS));
    EXPECT_THAT(boxes.Prompts(), ElementsAre("Terminal Not Ready - Command Not Sent"));
}

TEST_F(ATSClassicCommunicatorTest, CommandWithABadCheckIsRefusedByTheClock) {
    SimulatedAtsClock& clock = Clock({});
    Connected();
    std::string frame = communicator.BuildCommandFrame("O00" + RS);
    // The last byte is the EOT, so this changes the second check character. For "O00" the check is
    // 0x70, sent as "70", and the changed bit makes it "71". The frame goes straight to the clock
    // because the communicator builds only matching checks.
    frame[frame.size() - 2] ^= 1;
    EXPECT_EQ(clock.Receive(frame), ATSFrames::Reply('!', false));
    EXPECT_EQ(clock.BadCommands(), 1);
}

TEST_F(ATSClassicCommunicatorTest, LogTextReplacesTheCommandOnce) {
    SimulatedAtsClock& clock = Clock({});
    Connected();
    // The masked text is used up by the first command; the second is logged as itself. The clock
    // must still get the real digits, since the replacement touches the log alone.
    communicator.SetLogTextForNextCommand("LEC01************");
    EXPECT_TRUE(communicator.ATSSendCmd("LEC01000000006085" + RS));
    EXPECT_TRUE(communicator.ATSSendCmd("O10" + RS));
    EXPECT_EQ(CommandLog(), "LEC01************\r\nO10" + RS + "\r\n");
    EXPECT_EQ(clock.Commands().front(), "LEC01000000006085" + RS);
}

// One detection: what the clock holds, how it answers "S00", and the expected outcome. left counts
// the packets still in the clock afterwards, where a refused packet stays and a dropped one is
// gone.
struct ModelCase {
    std::vector<std::string> packets;
    bool eSeries;
    std::string model;
    size_t left;
    int unknownRows;
};

class ATSModelDetectionTest : public ATSClassicCommunicatorTest, public testing::WithParamInterface<ModelCase> {};

TEST_P(ATSModelDetectionTest, ModelFromTheFirstKnownPacketOrTheStatusQuery) {
    const ModelCase& c = GetParam();
    SimulatedAtsClock::Options options = Holding(c.packets);
    options.eSeries = c.eSeries;
    SimulatedAtsClock& clock = Clock(options);
    Connected();
    EXPECT_EQ(communicator.GetClockType(), c.model);
    EXPECT_EQ(clock.PacketsLeft(), c.left);
    // Checked before the loop, which would pass without looking at anything if no row had been
    // written.
    EXPECT_EQ(static_cast<int>(LogRows().size()), c.unknownRows);
    for (const std::string& row : LogRows()) EXPECT_THAT(row, HasSubstr("Unknown ATS Packet (Clock 1):ZZ"));
}

// In the first two cases eSeries contradicts the waiting packet: "pn001" gives CyberSeries
// although the clock is set up as an E-Series. The packet's code therefore decides, and the status
// query counts only when no packet is waiting.
INSTANTIATE_TEST_SUITE_P(
    Cases, ATSModelDetectionTest,
    testing::Values(
        // A punch waiting: refused, so it stays in the clock for the upload.
        ModelCase{{"pn001" + RS}, true, "CyberSeries", 1, 0}, ModelCase{{"PK001" + RS}, false, "ESeries", 1, 0},
        // An empty clock is asked "S00": a packet in answer is an E-Series, EOT a CyberSeries.
        ModelCase{{}, true, "ESeries", 0, 0}, ModelCase{{}, false, "CyberSeries", 0, 0},
        // Unknown codes are dropped, one row each, until a known one.
        ModelCase{{"ZZ1" + RS, "ZZ2" + RS, "BA" + RS}, false, "ESeries", 1, 2},
        // A clock that sends only unknown codes is given up after four, without a model.
        ModelCase{{"ZZ1", "ZZ2", "ZZ3", "ZZ4", "ZZ5"}, true, "", 1, 4}));

// Silence is an error here, unlike the clock that sends only unknown codes, which gives an empty
// model without raising.
TEST_F(ATSClassicCommunicatorTest, ModelDetectionOnASilentClockRaises) {
    SimulatedAtsClock& clock = Clock({});
    Connected();
    clock.SetSilent(true);
    EXPECT_THROW(communicator.GetClockType(), classlib::ArgumentException);
}

TEST_F(ATSClassicCommunicatorTest, WithoutAConnectionEveryExchangeRaises) {
    // Connection type 5 with clock type 2 still gets the classic protocol but no connection. Init
    // accepts that, and the error comes with the first exchange.
    Use(5, 2);
    communicator.Init(*Entry());
    try {
        communicator.Connect();
        FAIL() << "no error";
    } catch (const classlib::RuntimeError& error) {
        EXPECT_EQ(error.Number(), 91);
    }
}

}  // namespace
}  // namespace qv
