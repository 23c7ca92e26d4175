// Template transfer: the start line, the marks, and the ready reply.
#include "tclink/GetTemplateCommand.h"

#include <gtest/gtest.h>

#include "common/TimeoutException.h"
#include "platform/classlib/Clock.h"
#include "tclink/ScriptedConnection_test.h"
#include "tclink/SetTemplateCommand.h"
#include "tests/support/SimulatedTcClock.h"

namespace tclink {
namespace {

using test::ScriptedConnection;

// Puts a virtual clock behind ReceiveWait's deadline and pauses, and runs scripted downloads
// through Fetch.
class GetTemplateCommandTest : public ::testing::Test {
  protected:
    // Makes a new command for each call, so an empty result means that Execute left Data alone.
    std::string Fetch(std::deque<std::string> pieces) {
        auto cnn = std::make_shared<ScriptedConnection>(std::move(pieces));
        GetTemplateCommand command(5, 1);
        command.Execute(cnn);
        return command.Info()->Data;
    }

    // Declared before scoped_, which is built from it: members are destroyed in reverse order, so
    // time_ outlives scoped_.
    classlib::VirtualClock time_;
    classlib::ScopedClock scoped_{time_};
};

TEST_F(GetTemplateCommandTest, DataIsEverythingAfterTheStartLine) {
    const struct {
        std::deque<std::string> pieces;
        std::string data;
    } cases[] = {
        {{"(cmd,gette", "mplet,start)\r", "\n\xC0\xC0T1\xC0"}, "\xC0\xC0T1\xC0"},  // split inside the keyword
        {{"(cmd,gettemplet,start)\r\n\xC0\xC0T1\xC0"}, "\xC0\xC0T1\xC0"},          // one receive
        {{"(cmd,gettemplet,start)\r\nab", "c\xC0\xC0T", "1\xC0tail"}, "abc\xC0\xC0T1\xC0tail"},
        {{"(cmd,gettemplet,start)\r\nx\xC0y\xC0\xC0T1\xC0"}, "x\xC0y\xC0\xC0T1\xC0"},  // a lone C0 first
        {{"(1,gettemplet,err)\r\n\xC0\xC0T1\xC0"}, ""},
        {{"(CMD,GETTEMPLET,START)\r\n"}, ""},
    };
    // The third case shows that text before the start mark, and text received together with the
    // end mark, both stay in Data.
    for (const auto& c : cases) EXPECT_EQ(Fetch(c.pieces), c.data);
}

TEST_F(GetTemplateCommandTest, AMissingEndMarkOrAnOversizeTemplateFails) {
    // Without an end mark Execute keeps polling until its 30 s limit has passed.
    EXPECT_THROW(Fetch({"(cmd,gettemplet,start)\r\n\xC0\xC0T1"}), qv::TimeoutException);
    std::deque<std::string> big{"(cmd,gettemplet,start)\r\n\xC0\xC0"};
    // The start mark and 65 pieces make 65002 characters, within the limit of 65536; the 66th
    // piece makes 66002 and raises the error.
    for (int i = 0; i < 70; ++i) big.push_back(std::string(1000, 'T'));
    EXPECT_THROW(Fetch(big), classlib::InvalidOperationException);
}

TEST_F(GetTemplateCommandTest, RoundTripThroughTheClock) {
    auto clock = std::make_shared<qv::test::SimulatedTcClock>();
    clock->AddTemplate(5, 1, "finger-5");
    clock->chunkSize = 3;
    GetTemplateCommand get(5, 1);
    get.Execute(clock);
    // The literal is split because f is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(get.Info()->Data, "\xC0\xC0" "finger-5\xC0");

    auto copy = std::make_shared<TemplateInfo>(6, 2);
    copy->Data = get.Info()->Data;
    SetTemplateCommand set(copy);
    set.Execute(clock);
    EXPECT_TRUE(set.IsSuccessful());
    EXPECT_EQ((clock->templates[{6, 2}]), copy->Data);

    clock->templateWithoutEndMark = true;
    // Reuses the command that has already succeeded: Execute clears received_ first, so the old
    // end mark cannot complete this reply.
    EXPECT_THROW(get.Execute(clock), qv::TimeoutException);
}

TEST_F(GetTemplateCommandTest, SetSendsOnlyAfterTheExactReadyReply) {
    auto info = std::make_shared<TemplateInfo>(5, 1);
    info->Data = "\xC0\xC0T\xC0";
    // Near misses: another case, a space after the bracket, and an error reply.
    for (const char* reply : {"(CMD,SENDTEMPLET,READY)\r\n", "(cmd,sendtemplet,ready) \r\n", "(1,sendtemplet,err)\r\n"}) {
        auto cnn = std::make_shared<ScriptedConnection>(std::deque<std::string>{reply});
        SetTemplateCommand set(info);
        set.Execute(cnn);
        EXPECT_FALSE(set.IsSuccessful()) << reply;
        // Only the request went out; the template was held back. The first 1 is the clock, 5 the
        // badge and the last 1 the template number.
        EXPECT_EQ(cnn->sent, std::vector<std::string>{"(1,sendtemplet,5,1)"});
    }
    // The second line may hold anything, because Execute reads it without comparing it.
    auto cnn = std::make_shared<ScriptedConnection>(
        std::deque<std::string>{"(cmd,sendtemplet,ready)\r\n", "anything\r\n"});
    SetTemplateCommand set(info);
    set.Execute(cnn);
    EXPECT_TRUE(set.IsSuccessful());
    EXPECT_EQ(cnn->sent, (std::vector<std::string>{"(1,sendtemplet,5,1)", info->Data}));
}

}  // namespace
}  // namespace tclink
