// The punch download against the simulated clock.
#include "tclink/GetAllNewPunchesCommand.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/TimeoutException.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "tclink/GetNewPunchesCommand.h"
#include "tclink/IReceivedBadLines.h"
#include "tclink/ReceiveWait.h"
#include "tclink/ScriptedConnection_test.h"
#include "tests/support/SimulatedTcClock.h"

namespace tclink {
namespace {

// Runs the command against a simulated clock under virtual time, so that limits of many minutes
// can be tested.
class GetAllNewPunchesCommandTest : public ::testing::Test {
  protected:
    size_t BatchRequests() const {
        const auto& r = clock_->Requests();
        // Matches the whole request text, so a changed batch size or clock number would show up as
        // a count of 0.
        return static_cast<size_t>(std::count(r.begin(), r.end(), "(1,kqnewdata,10)"));
    }
    // The bad lines as a caller holding the published interface sees them.
    const std::vector<std::string>& BadLinesSoFar() {
        IGetAllNewPunchesCommand& download = command_;
        const auto* lines = dynamic_cast<const IReceivedBadLines*>(&download);
        EXPECT_NE(lines, nullptr);
        // Static, because the function returns a reference that must outlive the call.
        static const std::vector<std::string> none;
        return lines ? lines->BadLines() : none;
    }

    classlib::VirtualClock time_;
    classlib::ScopedClock scoped_{time_};
    std::shared_ptr<qv::test::SimulatedTcClock> clock_ = std::make_shared<qv::test::SimulatedTcClock>();
    GetAllNewPunchesCommand command_;
};

TEST_F(GetAllNewPunchesCommandTest, NoPunchesNoBatch) {
    command_.Execute(clock_);
    EXPECT_EQ(clock_->Requests(), std::vector<std::string>{"(1,kqnewcount)"});
    EXPECT_TRUE(command_.Punches().empty());
}

TEST_F(GetAllNewPunchesCommandTest, ACountAboveWhatTheClockHasEndsAtTheEmptyBatch) {
    clock_->AddPunches(3);
    clock_->countExtra = 5;
    command_.Execute(clock_);
    EXPECT_EQ(command_.Punches().size(), 3u);
    // With 5 claimed beyond the 3 held, the first batch leaves 5 outstanding; the second comes
    // back empty and ends the loop.
    EXPECT_EQ(BatchRequests(), 2u);
}

TEST_F(GetAllNewPunchesCommandTest, ABadLineKeepsEveryGoodPunchReportsItsTextAndTheRestIsStillFetched) {
    // The bad line in the first of three batches, then in the last.
    for (const int before : {3, 21}) {
        SCOPED_TRACE(before);
        clock_ = std::make_shared<qv::test::SimulatedTcClock>();
        clock_->AddPunches(before);
        clock_->AddPunchLine("(1,900,0903xx,080100,1)");
        clock_->AddPunch(901, classlib::DateTimeSerial(2009, 3, 2, 8, 2, 0), 0);
        // The total is 24 lines in both rounds: 22 plain punches, the bad line and punch 901. They
        // come as batches of 10, 10 and 4, so position 3 falls in the first batch and position 21
        // in the third.
        clock_->AddPunches(22 - before);
        clock_->chunkSize = 7;
        // How many bad lines were received when each batch is asked for.
        std::vector<size_t> seen;
        clock_->onRequest = [&](const std::string& keyword) {
            if (keyword == "kqnewdata") seen.push_back(BadLinesSoFar().size());
        };
        try {
            command_.Execute(clock_);
            FAIL() << "no error";
        } catch (const classlib::RuntimeError& e) {
            EXPECT_EQ(e.Number(), 13);
            EXPECT_EQ(e.Data().at("Lines"), "(1,900,0903xx,080100,1)");
            EXPECT_EQ(e.Data().at("Complete"), "True");
        }
        ASSERT_EQ(command_.Punches().size(), 23u);
        // The bad line leaves no gap: the punch sent after it takes its index.
        EXPECT_EQ(command_.Punches()[before]->BadgeID(), 901);
        EXPECT_EQ(BatchRequests(), 3u);
        // The hook runs when a batch is requested, before its lines arrive. A bad line in the
        // first batch is therefore seen by requests two and three, one in the last batch by none.
        EXPECT_EQ(seen, before < 10 ? (std::vector<size_t>{0, 1, 1}) : (std::vector<size_t>{0, 0, 0}));
        EXPECT_EQ(BadLinesSoFar(), std::vector<std::string>{"(1,900,0903xx,080100,1)"});
        EXPECT_EQ(clock_->PunchesLeft(), 0u);
        // Every batch was read to its closing line: the stream is clean for the next command.
        EXPECT_EQ(clock_->Receive(), "");
    }
}

TEST_F(GetAllNewPunchesCommandTest, AReadFailingInABatchKeepsItsBadLinesAndGoodPunches) {
    // The header announces 4 lines: one bad, two good, the second of them split across two pieces,
    // and a fourth that never ends. The read times out inside the batch.
    auto cnn = std::make_shared<test::ScriptedConnection>(std::deque<std::string>{
        "(1,5)\r\n", "(1,kqnewdata,ok,4)\r\n(1,7,0903xx,080000,1)\r\n(1,8,090301,080100,1)\r\n(1,9,0903",
        "01,080200,0)\r\n(1,x,"});
    try {
        command_.Execute(cnn);
        FAIL() << "no error";
    } catch (const qv::TimeoutException& e) {
        EXPECT_EQ(e.Data().at("Lines"), "(1,7,0903xx,080000,1)");
        // The closing line was never reached, so the download stopped there and must not be marked
        // complete.
        EXPECT_EQ(e.Data().count("Complete"), 0u);
    }
    ASSERT_EQ(command_.Punches().size(), 2u);
    EXPECT_EQ(command_.Punches()[1]->BadgeID(), 9);
    EXPECT_EQ(BadLinesSoFar(), std::vector<std::string>{"(1,7,0903xx,080000,1)"});

    // The next download starts with none.
    command_.Execute(clock_);
    EXPECT_TRUE(BadLinesSoFar().empty());
}

TEST_F(GetAllNewPunchesCommandTest, ABatchWhoseHeaderIsWrongStillDeliversItsLines) {
    // An unreadable header: the lines up to the closing line are punches all the same.
    auto cnn = std::make_shared<test::ScriptedConnection>(std::deque<std::string>{
        "(1,4)\r\n", "(1,kqnewdata,ok,x)\r\n(1,7,090301,080000,1)\r\n(1,8,090301,080100,1)\r\n(1,kqnewdata,end)\r\n",
        "(1,kqnewdata,ok,1)\r\n(1,9,090301,080200,0)\r\n(1,kqnewdata,end)\r\n"});
    try {
        command_.Execute(cnn);
        FAIL() << "no error";
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 13);
        EXPECT_EQ(e.Data().at("Lines"), "(1,kqnewdata,ok,x)");
        EXPECT_EQ(e.Data().at("Complete"), "True");
    }
    ASSERT_EQ(command_.Punches().size(), 3u);
    // The count request and two batches. The unreadable header counts as a bad line, so the first
    // batch takes 1 + 2 off the 4 and leaves one to ask for.
    EXPECT_EQ(cnn->sent.size(), 3u);

    // Fewer lines than announced: the closing line ends the batch at once, the rest is fetched.
    clock_->AddPunches(12);
    clock_->shortBatch = 1;
    clock_->shortBy = 2;
    const auto start = time_.SteadyNow();
    try {
        command_.Execute(clock_);
        FAIL() << "no error";
    } catch (const classlib::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "The clock announced 12 punch lines and sent 10.");
        // No single line was bad, only their number, so there is no text to attach.
        EXPECT_EQ(e.Data().count("Lines"), 0u);
    }
    // The short batch still brought ten punches; the remaining 2 came with the next batch before
    // the error was raised.
    EXPECT_EQ(command_.Punches().size(), 12u);
    // Waiting for the two lines that were announced but not sent would have cost a full time-out.
    EXPECT_LT(time_.SteadyNow() - start, std::chrono::seconds(1));
}

TEST_F(GetAllNewPunchesCommandTest, AFailedBatchThatBringsNothingEndsTheDownload) {
    // Lines announced, none sent, over and over: asked once, not until the clock falls silent.
    auto cnn = std::make_shared<test::ScriptedConnection>(std::deque<std::string>{
        "(1,4)\r\n", "(1,kqnewdata,ok,2)\r\n(1,kqnewdata,end)\r\n", "(1,kqnewdata,ok,2)\r\n(1,kqnewdata,end)\r\n",
        "(1,kqnewdata,ok,2)\r\n(1,kqnewdata,end)\r\n"});
    EXPECT_THROW(command_.Execute(cnn), classlib::InvalidOperationException);
    EXPECT_TRUE(command_.Punches().empty());
    // The count and a single batch request; the other scripted replies are not asked for.
    EXPECT_EQ(cnn->sent.size(), 2u);
}

TEST_F(GetAllNewPunchesCommandTest, ADownloadIsBoundedByItsCountAndItsTotalTime) {
    // A clock that claims the largest count and answers every batch in full.
    clock_->countExtra = 2147483647;
    clock_->bottomless = true;
    command_.Execute(clock_);
    // The claimed count is cut to 50000, which at ten a batch makes 5000 requests.
    EXPECT_EQ(command_.Punches().size(), static_cast<size_t>(GetAllNewPunchesCommand::kMaxPunches));
    EXPECT_EQ(BatchRequests(), static_cast<size_t>(GetAllNewPunchesCommand::kMaxPunches / 10));
    // Nothing was handed over by the clock and then lost, which matters because it sends a punch
    // only once.
    EXPECT_EQ(clock_->Sent().size(), command_.Punches().size());

    // A slow clock: the download ends between batches, the rest stays on the clock.
    clock_ = std::make_shared<qv::test::SimulatedTcClock>();
    clock_->AddPunches(1000);
    // Nine seconds is below the ten-second wait for a line, so no single reply times out and only
    // the limit on the whole download can end it.
    clock_->replyDelay = std::chrono::seconds(9);
    const auto slowStart = time_.SteadyNow();
    try {
        command_.Execute(clock_);
        FAIL() << "no error";
    } catch (const qv::TimeoutException& e) {
        EXPECT_NE(e.Message().find("did not end within 10 minutes"), std::string::npos) << e.Message();
    }
    // The deadline is checked before a batch, not during it, so the last batch may run past it by
    // its own delay.
    EXPECT_LE(time_.SteadyNow() - slowStart, GetAllNewPunchesCommand::kTimeLimit + std::chrono::seconds(10));
    // About 66 replies of nine seconds fit into 600 seconds, which is well over 500 punches.
    EXPECT_GT(command_.Punches().size(), 500u);
    EXPECT_EQ(command_.Punches().size() + clock_->PunchesLeft(), 1000u);
}

TEST_F(GetAllNewPunchesCommandTest, AClockTricklingALineWithoutEndTimesOutWithinTheLineLimit) {
    clock_->AddPunches(3);
    clock_->endlessOn = "kqnewdata";
    // A piece every 3 seconds keeps the pauses short, so it is the limit on the whole line that
    // has to end this.
    clock_->endlessEvery = std::chrono::seconds(3);
    const auto start = time_.SteadyNow();
    EXPECT_THROW(command_.Execute(clock_), qv::TimeoutException);
    EXPECT_LE(time_.SteadyNow() - start, ReceiveWait::kLineLimit + std::chrono::milliseconds(10));
}

TEST_F(GetAllNewPunchesCommandTest, SilenceAndOverlongRepliesFailTheDownload) {
    clock_->AddPunches(12);
    clock_->silentOn = {"kqnewdata"};
    EXPECT_THROW(command_.Execute(clock_), qv::TimeoutException);
    EXPECT_TRUE(command_.Punches().empty());

    // A header announcing more lines than sent: the good ones stay.
    auto clock = std::make_shared<qv::test::SimulatedTcClock>();
    clock->AddPunches(12);
    clock->shortBatch = 2;
    clock->shortBy = 1;
    EXPECT_THROW(command_.Execute(clock), classlib::Exception);
    // Ten from the first batch and two from the short second one.
    EXPECT_EQ(command_.Punches().size(), 12u);

    clock = std::make_shared<qv::test::SimulatedTcClock>();
    clock->AddPunches(3);
    clock->shortBatch = 1;
    // The header then announces 3 + 98 = 101 lines, one more than kMaxAnnounced, and is refused as
    // conversion error 13.
    clock->shortBy = 98;
    try {
        command_.Execute(clock);
        FAIL() << "no error";
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 13);
    }

    clock = std::make_shared<qv::test::SimulatedTcClock>();
    clock->AddPunches(3);
    clock->endlessOn = "kqnewdata";
    // Without a pause between pieces the line grows past its length limit before any time limit is
    // reached, hence the other exception type.
    EXPECT_THROW(command_.Execute(clock), classlib::InvalidOperationException);
}

TEST_F(GetAllNewPunchesCommandTest, ABatchStartsFromAnEmptyList) {
    clock_->AddPunches(4);
    auto stream = std::make_shared<PacketStream>(clock_);
    GetNewPunchesCommand batch;
    batch.SetRequestCount(2);
    batch.Execute(*stream);
    batch.Execute(*stream);
    // The same command object ran twice: the list holds 2 punches, not 4, and starts with badge 3
    // because the first run took 1 and 2.
    ASSERT_EQ(batch.Punches().size(), 2u);
    EXPECT_EQ(batch.Punches()[0]->BadgeID(), 3);
}

}  // namespace
}  // namespace tclink
