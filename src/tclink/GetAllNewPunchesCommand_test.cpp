// The punch download against the simulated clock.
#include "tclink/GetAllNewPunchesCommand.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/TimeoutException.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "tclink/GetNewPunchesCommand.h"
#include "tests/support/SimulatedTcClock.h"

namespace tclink {
namespace {

class GetAllNewPunchesCommandTest : public ::testing::Test {
  protected:
    size_t BatchRequests() const {
        const auto& r = clock_->Requests();
        return static_cast<size_t>(std::count(r.begin(), r.end(), "(1,kqnewdata,10)"));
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
    EXPECT_EQ(BatchRequests(), 2u);
}

TEST_F(GetAllNewPunchesCommandTest, ABadLineKeepsEveryGoodPunchAndReportsItsText) {
    clock_->AddPunches(20);
    clock_->AddPunch(21, classlib::DateTimeSerial(2009, 3, 2, 8, 0, 0), 1);
    clock_->AddPunchLine("(1,22,0903xx,080100,1)");
    clock_->AddPunch(23, classlib::DateTimeSerial(2009, 3, 2, 8, 2, 0), 0);
    clock_->chunkSize = 7;
    try {
        command_.Execute(clock_);
        FAIL() << "no error";
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 13);
        EXPECT_EQ(e.Data().at("Lines"), "(1,22,0903xx,080100,1)");
    }
    ASSERT_EQ(command_.Punches().size(), 22u);
    EXPECT_EQ(command_.Punches()[20]->BadgeID(), 21);
    EXPECT_EQ(command_.Punches()[21]->BadgeID(), 23);
    EXPECT_EQ(clock_->PunchesLeft(), 0u);
    // The batch was read to its closing line: the stream is clean for the next command.
    EXPECT_EQ(clock_->Receive(), "");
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
    EXPECT_EQ(command_.Punches().size(), 12u);

    clock = std::make_shared<qv::test::SimulatedTcClock>();
    clock->AddPunches(3);
    clock->shortBatch = 1;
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
    EXPECT_THROW(command_.Execute(clock), classlib::InvalidOperationException);
}

TEST_F(GetAllNewPunchesCommandTest, ABatchStartsFromAnEmptyList) {
    clock_->AddPunches(4);
    auto stream = std::make_shared<PacketStream>(clock_);
    GetNewPunchesCommand batch;
    batch.SetRequestCount(2);
    batch.Execute(*stream);
    batch.Execute(*stream);
    ASSERT_EQ(batch.Punches().size(), 2u);
    EXPECT_EQ(batch.Punches()[0]->BadgeID(), 3);
}

}  // namespace
}  // namespace tclink
