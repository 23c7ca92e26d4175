/*
 * Drives Z485ProcessTrans and Wait against a fake serial line on a clock the tests control, so
 * durations are virtual and can be checked closely. The fixture's line echoes the frame when asked
 * and delivers the scripted answer as RTS falls, which is when the host starts to listen; Transact
 * measures one such exchange. The spin test builds its own setup with a clock that catches waiting
 * without rest.
 */
#include "zon/clsRS485Communication.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/Globals.h"
#include "platform/classlib/Clock.h"
#include "platform/events/Timer.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/SpinGuardClock.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Line = test::FakeSerialLine::Line;

// A line whose far end answers with a scripted text when the host drops RTS.
class Rs485TransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        line.SetPortOpen(true);
        rs485.SetCommControl(&line);
        line.OnWrite([this](const std::string& bytes) {
            if (echo) line.Push(bytes);
        });
        // The host empties its input buffer only before it raises RTS, so an answer pushed on the
        // drop is not lost. With echo on, the frame's own bytes lie ahead of it.
        line.OnLineChange([this](Line which, bool on) {
            if (which == Line::Rts && !on && !answer.empty()) line.Push(answer);
        });
    }
    // The reply, its length, and the virtual time the transaction took.
    int16_t Transact(const std::string& frame, std::string& reply, std::chrono::nanoseconds* took = nullptr) {
        const auto start = clock.SteadyNow();
        const int16_t n = rs485.Z485ProcessTrans(frame, reply);
        if (took) *took = clock.SteadyNow() - start;
        return n;
    }

    // The order matters: scoped refers to clock and rs485 points to line, and members are
    // destroyed in reverse, so the user goes before what it uses.
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped{clock};
    test::FakeSerialLine line;
    clsRS485Communication rs485;
    bool echo = false;
    std::string answer;
};

TEST_F(Rs485TransactionTest, RaisesRtsForTheFrameAndDropsItAfterItsTransmitTime) {
    answer = "\x04";
    // This input and the old reply text must both be gone afterwards: the transaction clears the
    // port's buffers and the reply before it sends.
    line.Push("left over");
    std::string reply = "old";
    EXPECT_EQ(Transact("\x05\x20", reply), 1);
    EXPECT_EQ(reply, "\x04");
    EXPECT_EQ(line.Written(), "\x05\x20");

    std::vector<test::FakeSerialLine::LineEvent> rts;
    for (const auto& e : line.History()) {
        if (e.line == Line::Rts) rts.push_back(e);
    }
    ASSERT_EQ(rts.size(), 2u);
    EXPECT_TRUE(rts[0].state);
    EXPECT_FALSE(rts[1].state);
    // 2 characters at 1.1 ms each stay on the wire before RTS drops.
    EXPECT_GE(rts[1].at - rts[0].at, std::chrono::microseconds(2200));
    EXPECT_LT(rts[1].at - rts[0].at, 10ms);
}

TEST(Rs485WaitTest, ASilentTerminalIsAwaitedWithoutSpinning) {
    // Time passes only while the line rests: a transaction that only yields spins and is caught.
    test::SpinGuardClock clock;
    classlib::ScopedClock scoped{clock};
    test::FakeSerialLine line;
    line.SetPortOpen(true);
    clsRS485Communication rs485;
    rs485.SetCommControl(&line);
    // The frame takes 2 ms to leave the transmitter.
    events::Timer drained(2);
    drained.SetAutoReset(false);
    drained.Elapsed.Connect([&] { line.SetOutputPending(0); });
    // The two pending characters go only when the timer fires, so the drain loop must both run the
    // message loop and sleep; either alone would not do.
    line.OnWrite([&](const std::string&) {
        line.SetOutputPending(2);
        drained.Start();
    });
    std::string reply;
    EXPECT_EQ(rs485.Z485ProcessTrans("\x05\x20", reply), 0);
    EXPECT_EQ(reply, "");
}

TEST_F(Rs485TransactionTest, EndRulesStopTheCollectionAtOnceOthersWaitForSilence) {
    struct Case {
        std::string answer;
        bool echo;
        int16_t length;
        std::string reply;
        bool endsByRule;
    };
    // Both have ETX third from the end, but 8 + 1 + 2 = 11 characters miss the "more than 11" rule
    // and 9 + 1 + 2 = 12 meet it. The "cc" is a literal of its own because \x03cc would be read as
    // one hex escape.
    const std::string eleven = std::string(8, 'a') + "\x03" + "cc";
    const std::string twelve = std::string(9, 'a') + "\x03" + "cc";
    const Case cases[] = {
        {"\x04", false, 1, "\x04", true},
        // Poll echoed plus EOT makes 3 characters: no rule holds.
        {"\x04", true, 1, "\x04", false},
        {"\x01\xA0\r\r", false, 4, "\x01\xA0\r\r", true},
        {"\x01\xA0\x0C\x0C", false, 4, "\x01\xA0\x0C\x0C", true},
        {"\x01\xA0xx", false, 4, "\x01\xA0xx", false},
        {eleven, false, 11, eleven, false},
        {twelve, false, 12, twelve, true},
        {"", false, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.size());
        answer = c.answer;
        echo = c.echo;
        std::string reply;
        std::chrono::nanoseconds took{};
        EXPECT_EQ(Transact("\x05\x20", reply, &took), c.length);
        EXPECT_EQ(reply, c.reply);
        // One 45 ms wait when a rule ends it, two when silence does.
        if (c.endsByRule) {
            EXPECT_LT(took, 90ms);
        } else {
            EXPECT_GE(took, 90ms);
        }
    }
}

TEST_F(Rs485TransactionTest, KeepsAReplyThatDoesNotStartWithTheFrame) {
    answer = "\x06\x06";
    std::string reply;
    // The answer equals the frame's last two characters, yet only the full frame at the start
    // counts as an echo, so both stay.
    EXPECT_EQ(Transact("\x05\xA0\x06\x06", reply), 2);
    EXPECT_EQ(reply, "\x06\x06");
}

TEST_F(Rs485TransactionTest, AClosedPortGivesMinusOne) {
    line.SetPortOpen(false);
    std::string reply = "kept";
    EXPECT_EQ(Transact("\x05\x20", reply), -1);
    clsRS485Communication unbound;
    // With no port bound, the RuntimeError is thrown and caught inside the transaction, so the
    // caller sees only -1.
    EXPECT_EQ(unbound.Z485ProcessTrans("\x05\x20", reply), -1);
}

TEST_F(Rs485TransactionTest, WaitSpinsForItsTime) {
    const auto start = clock.SteadyNow();
    clsRS485Communication::Wait(45, true);
    EXPECT_GT(clock.SteadyNow() - start, 45ms);
    EXPECT_LT(clock.SteadyNow() - start, 47ms);
    const auto zero = clock.SteadyNow();
    clsRS485Communication::Wait(0, false);
    EXPECT_LE(clock.SteadyNow() - zero, 2ms);
}

TEST_F(Rs485TransactionTest, ATerminalThatNeverPausesIsReadForABoundedTime) {
    events::Timer babble(10);
    babble.Elapsed.Connect([&] { line.Push("x"); });
    babble.Start();
    std::string reply;
    std::chrono::nanoseconds took{};
    EXPECT_GT(Transact("\x05\x20", reply, &took), 0);
    // With a new character every 10 ms, each 45 ms wait finds input and no end rule holds, so the
    // step limit ends it: 45 + 40 * 45 = 1845 ms, plus about 2 ms for the frame.
    EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
}  // namespace qv
