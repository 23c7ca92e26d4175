/*
 * Checks line reading, the acknowledgement rule and the time and length limits against scripted
 * connections. A script's strings are the pieces that arrive, so a test decides where a line is
 * split. Waiting is measured on a virtual clock installed by the fixture.
 */
#include "tclink/AnvizUtils.h"

#include <gtest/gtest.h>

#include "common/TimeoutException.h"
#include "platform/classlib/Clock.h"
#include "tclink/PacketStream.h"
#include "tclink/ScriptedConnection_test.h"
#include "tclink/TcLinkException.h"

namespace tclink {
namespace {

using test::ScriptedConnection;

class AnvizUtilsTest : public ::testing::Test {
  protected:
    classlib::VirtualClock clock_;
    // Declared after clock_, because it is built from it and must be destroyed first.
    classlib::ScopedClock scoped_{clock_};
    AnvizUtils& utils_ = AnvizUtils::Shared();
};

TEST_F(AnvizUtilsTest, GetPacketWaitsForTheLineEnd) {
    auto cnn = std::make_shared<ScriptedConnection>(std::deque<std::string>{"(1,", "", "ok)", "\r\n"});
    // The line end comes only in the fourth piece; the empty second piece means nothing has
    // arrived yet, not that the line is over.
    EXPECT_EQ(utils_.GetPacket(cnn), "(1,ok)");
    EXPECT_EQ(cnn->receives, 4);
}

TEST_F(AnvizUtilsTest, GetPacketDropsWhatCameWithTheLineButAStreamKeepsIt) {
    auto cnn = std::make_shared<ScriptedConnection>(std::deque<std::string>{"first\r\nsecond\r\n"});
    EXPECT_EQ(utils_.GetPacket(cnn), "first");

    cnn = std::make_shared<ScriptedConnection>(std::deque<std::string>{"first\r\nsecond\r\npart"});
    PacketStream stream(cnn);
    EXPECT_EQ(stream.ReadPacket(), "first");
    EXPECT_EQ(stream.ReadPacket(), "second");
    // One receive brought both lines, so the second was served from what the stream had kept.
    EXPECT_EQ(cnn->receives, 1);
    stream.WritePacket("(1,kqnewdata,10)");
    EXPECT_EQ(cnn->sent, std::vector<std::string>{"(1,kqnewdata,10)"});
}

TEST_F(AnvizUtilsTest, AcknowledgementRule) {
    const struct {
        const char* reply;
        bool refused;
    } cases[] = {
        {"(1,saveinfo,ok)\r\n", false}, {"\r\n", false},          {"(1,saveinfo,err)\r\n", true},
        {",err)\r\n", true},            {"(1,x,ERR)\r\n", false}, {"(1,x,err) \r\n", false},
    };
    // The suffix must match exactly: other case or a space after it is no refusal, and an empty
    // line passes as an acknowledgement.
    for (const auto& c : cases) {
        auto cnn = std::make_shared<ScriptedConnection>(std::deque<std::string>{c.reply});
        if (c.refused) {
            EXPECT_THROW(utils_.VerifyAcknowledgement(cnn), TcLinkException) << c.reply;
        } else {
            EXPECT_NO_THROW(utils_.VerifyAcknowledgement(cnn)) << c.reply;
        }
    }
}

TEST_F(AnvizUtilsTest, EndsWith) {
    EXPECT_TRUE(AnvizUtils::EndsWith("abc", ""));
    EXPECT_TRUE(AnvizUtils::EndsWith("abc", "bc"));
    EXPECT_FALSE(AnvizUtils::EndsWith("abc", "BC"));
    EXPECT_FALSE(AnvizUtils::EndsWith("bc", "abc"));
    EXPECT_TRUE(AnvizUtils::EndsWith("abc", "abc"));
}

TEST_F(AnvizUtilsTest, ASilentClockTimesOutAfterTenSecondsPollingAMillisecondApart) {
    auto cnn = std::make_shared<ScriptedConnection>(std::deque<std::string>{"(1,"});
    const auto start = clock_.SteadyNow();
    try {
        utils_.GetPacket(cnn);
        FAIL() << "no time-out";
    } catch (const qv::TimeoutException& e) {
        EXPECT_EQ(e.Message(), "The clock sent no complete line within 10 seconds.");
    }
    const auto waited = clock_.SteadyNow() - start;
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::milliseconds(10010));
    // Ten seconds at one poll a millisecond is 10000 waits plus the first receive; the tolerance
    // covers the edges.
    EXPECT_NEAR(cnn->receives, 10001, 2);
}

TEST_F(AnvizUtilsTest, ALineOverTheLimitFails) {
    // 3000 + 3000 characters exceed the limit before any line end is seen. The 5000 below fail
    // although their line end came with them, and exactly 4096 still pass, so the limit is
    // inclusive and does not count CR LF.
    auto cnn = std::make_shared<ScriptedConnection>(
        std::deque<std::string>{std::string(3000, 'x'), std::string(3000, 'x'), "\r\n"});
    EXPECT_THROW(utils_.GetPacket(cnn), classlib::InvalidOperationException);
    cnn = std::make_shared<ScriptedConnection>(std::deque<std::string>{std::string(5000, 'x') + "\r\n"});
    EXPECT_THROW(utils_.GetPacket(cnn), classlib::InvalidOperationException);
    cnn = std::make_shared<ScriptedConnection>(std::deque<std::string>{std::string(4096, 'x') + "\r\n"});
    EXPECT_EQ(utils_.GetPacket(cnn).size(), 4096u);
}

}  // namespace
}  // namespace tclink
