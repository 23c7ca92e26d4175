// Live punch events of the fingerprint clock and its 30-second check, under
// virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "fingerprint/IKx7Listener.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/Kx7Installation_test.h"
#include "platform/events/MessageLoop.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using testing::ElementsAre;
using testing::IsEmpty;
using namespace std::chrono_literals;

// Notes each delivered punch by the badge the clock holds at that moment, since the callback is
// handed the clock and not the punch.
class CountingListener : public IKx7Listener {
  public:
    void ReceivedPunch(Kx7Clock& clock) override { badges.push_back(clock.BadgeId()); }
    void AutoPolled(Kx7Clock&) override {
        // Counted before the hook and the throw, so a poll that fails or disconnects still shows
        // in polls.
        ++polls;
        if (onPoll) onPoll();
        if (failPoll) throw std::runtime_error("poll handler failed");
    }
    std::function<void()> onPoll;
    std::vector<int32_t> badges;
    int polls = 0;
    bool failPoll = false;
};

// Starts each test with a connected clock whose events are registered. The recorded calls are
// cleared last, so the call lists in the tests hold only what comes after the setup.
class Kx7ClockEventsTest : public ::testing::Test {
  protected:
    Kx7ClockEventsTest() {
        device = fp.Device().Device();
        clock = fp.Clock();
        clock->SetListener(&listener);
        EXPECT_TRUE(clock->Connect());
        EXPECT_TRUE(clock->RegisterEvents());
        fp.Zk().ClearCalls();
    }
    void Punch(int32_t badge, int second) {
        // Puts the punch in the clock's log and raises the event, whereas device->AddPunch only
        // adds it to the log.
        fp.Zk().Punch(key, test::ZkPunch(badge, 0, DateTimeSerial(2024, 3, 15, 8, 0, second)));
    }
    // Lets the message loop run for that long.
    static void Wait(std::chrono::milliseconds time) {
        // The condition never holds, so the wait runs its full length while the loop handles
        // timers and events.
        events::WaitUntil([] { return false; }, time);
    }
    long Count(const std::string& call) {
        return std::count(fp.Zk().Calls().begin(), fp.Zk().Calls().end(), call);
    }

    // Declared first and so destroyed last: it still exists when the clock is destroyed.
    test::Kx7Installation fp;
    const std::string key = "10.0.0.5:4370";
    std::shared_ptr<sdk::SimulatedZkemDevice> device;
    std::unique_ptr<Kx7Clock> clock;
    CountingListener listener;
};

// The second punch of badge 7 comes 10 seconds after the first, inside the threshold of 15, and is
// logged instead of delivered. Badge 0 is another badge, so the filter lets it through.
TEST_F(Kx7ClockEventsTest, EventsReachTheListenerOnceWithinTheThreshold) {
    Punch(7, 0);
    Punch(7, 10);
    Punch(0, 20);  // badge 0 is delivered on this path
    EXPECT_THAT(listener.badges, ElementsAre(7, 0));
    EXPECT_THAT(fp.LogRows(),
                ElementsAre("Duplicate Punch | Clock: DOOR, BadgeID: 7, TimeStamp: 3/15/2024 8:00:00 AM"));
}

TEST_F(Kx7ClockEventsTest, ATickWithoutEventsOnlyEnablesAndRegistersAgain) {
    // One second past the 30-second interval, so exactly one tick has run.
    Wait(31s);
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("EnableDevice(1,true)", "RegEvent(1,255)"));
    EXPECT_EQ(listener.polls, 0);
}

TEST_F(Kx7ClockEventsTest, AMismatchReadsTheLogAgainThenTheNextTickClears) {
    Punch(7, 0);
    Punch(8, 0);
    // A punch the events missed.
    device->AddPunch(test::ZkPunch(9, 0, DateTimeSerial(2024, 3, 15, 8, 0, 5)));
    // The tick finds three records against two events and reads the whole log. The duplicate
    // filter holds back 7 and 8, so only 9 is new to the listener.
    Wait(31s);
    EXPECT_THAT(listener.badges, ElementsAre(7, 8, 9));
    EXPECT_THAT(device->attendance, IsEmpty());
    EXPECT_EQ(listener.polls, 1);
    EXPECT_THAT(fp.DebugLogs(), testing::Not(testing::HasSubstr("Transactions Received")));
    fp.install.SetDebugLogging(true);
    fp.Zk().ClearCalls();
    Wait(30s);
    // The tick at 60 seconds still compares, now 0 events with 0 records; they match, so it clears
    // without reading.
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("DisableDevice(1,15)", "GetDeviceStatus(1,6)", "ClearGLog(1)",
                                             "EnableDevice(1,true)", "RegEvent(1,255)"));
    EXPECT_EQ(listener.polls, 2);
    EXPECT_THAT(fp.DebugLogs(), testing::HasSubstr("0 Transactions Received, Clearing Clock Transaction Log"));
    // The flag is cleared: the next tick compares nothing.
    fp.Zk().ClearCalls();
    Wait(30s);
    EXPECT_EQ(Count("DisableDevice(1,15)"), 0);
}

// The punch at 20 seconds moves the tick from 30 to 50: none has run at 45, one has at 51.
TEST_F(Kx7ClockEventsTest, AnEventPostponesTheTickByAFullInterval) {
    Wait(20s);
    Punch(7, 0);
    Wait(25s);
    EXPECT_EQ(Count("RegEvent(1,255)"), 0);
    Wait(6s);
    EXPECT_EQ(Count("RegEvent(1,255)"), 1);
}

TEST_F(Kx7ClockEventsTest, AnErrorInATickIsLoggedAndTheChecksGoOn) {
    listener.failPoll = true;
    Punch(7, 0);
    Wait(31s);
    EXPECT_EQ(listener.polls, 1);
    EXPECT_THAT(fp.LogRows(), ElementsAre("Live Punch Check Error | Clock: DOOR, poll handler failed"));
    // The check disables the clock while it works, so it must be enabled again even when the
    // listener throws.
    EXPECT_TRUE(device->enabled);
    Punch(8, 0);
    fp.Zk().ClearCalls();
    Wait(31s);
    EXPECT_EQ(listener.polls, 2);
    EXPECT_EQ(Count("DisableDevice(1,15)"), 1);
}

TEST_F(Kx7ClockEventsTest, AReDownloadShortOfTheClocksCountKeepsTheLog) {
    Punch(7, 0);
    device->AddPunch(test::ZkPunch(9, 0, DateTimeSerial(2024, 3, 15, 8, 0, 5)));
    // The reading ends after one of the two records. Clearing then would lose badge 9, which no
    // event delivered.
    device->readerEndsAfter = 1;
    Wait(31s);
    EXPECT_EQ(Count("ClearGLog(1)"), 0);
    EXPECT_EQ(device->attendance.size(), 2u);
    EXPECT_THAT(fp.LogRows(), testing::Contains("Attendance Log Kept | Clock: DOOR, 2 records expected, 1 read; "
                                                "the log is not cleared."));
    // Read in full at the next tick: the missed punch is delivered, then the log cleared.
    device->readerEndsAfter.reset();
    Wait(30s);
    EXPECT_THAT(listener.badges, ElementsAre(7, 9));
    EXPECT_THAT(device->attendance, IsEmpty());
}

TEST_F(Kx7ClockEventsTest, ADisconnectInsideATickEndsTheChecks) {
    // The listener drops the clock from inside the tick.
    listener.onPoll = [&] {
        clock->Disconnect();
        // Cleared after the disconnect's own calls, so the empty list below proves that the rest
        // of the tick neither enables the clock nor registers events again.
        fp.Zk().ClearCalls();
    };
    Punch(7, 0);
    Wait(31s);
    EXPECT_EQ(listener.polls, 1);
    EXPECT_THAT(fp.Zk().Calls(), IsEmpty());
    // Long enough for two more ticks, at 60 and 90 seconds, had the ticker survived.
    Wait(61s);
    EXPECT_EQ(listener.polls, 1);
    EXPECT_THAT(fp.Zk().Calls(), IsEmpty());
}

TEST_F(Kx7ClockEventsTest, DisconnectStopsTheTicker) {
    clock->Disconnect();
    Wait(61s);
    EXPECT_EQ(Count("RegEvent(1,255)"), 0);
}

}  // namespace
}  // namespace qv
