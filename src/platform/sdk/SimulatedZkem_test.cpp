/*
 * Drives the simulated control as a program would: devices come from a clock file or AddDevice, a
 * connect opens one of them, a start call loads a log, and a getter is called until it returns
 * false. The tests check what parsing keeps, how refilled logs go on across calls and runs, how
 * long a connect waits, and that readers work on a snapshot. Tests about time install a virtual
 * clock, so dates are fixed and waits cost no real time.
 */
#include "platform/sdk/SimulatedZkem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"

namespace sdk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// One call: what the clock at the address gives, "<badge> <in/out> <hh:mm:ss>", then its log cleared.
std::vector<std::string> Call(SimulatedZkem& zk, const std::string& address) {
    std::vector<std::string> punches;
    // A one-element answer tells a failed link from an empty log, which gives an empty list.
    if (!zk.ConnectNetwork(address, 4370)) return {"no link"};
    zk.ReadGeneralLogData(1);
    int32_t badge = 0, verify = 0, inOut = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, work = 0, reserved = 0;
    while (zk.GetGeneralExtLogData(1, badge, verify, inOut, y, mo, d, h, mi, s, work, reserved)) {
        char text[48];
        std::snprintf(text, sizeof text, "%d %d %04d-%02d-%02d %02d:%02d:%02d", badge, inOut, y, mo, d, h, mi, s);
        punches.push_back(text);
    }
    // The clear makes a clock with a refill due for new punches at its next connect; one without
    // stays empty.
    zk.ClearGLog(1);
    zk.Disconnect();
    return punches;
}

TEST(SimulatedZkemTest, LoadsTheDevicesOfItsFile) {
    const auto path = std::filesystem::temp_directory_path() / ("zkem-" + std::to_string(getpid()) + ".txt");
    // Two lines are malformed: a punch whose badge is x and a user without a name. Each is dropped
    // while the rest of its section is kept.
    std::ofstream(path) << "; demo\r\n[127.0.0.1:4370]\r\nTFT=1\r\nUser=1001,Ada Baker\r\n"
                           "Punch=1001,0,2024-03-15 08:01:12\r\nPunch=x,0,2024-03-15 08:02:00\r\n"
                           "[COM2:1]\r\nUser=bad\r\n";
    SimulatedZkem zk;
    zk.LoadFile(path.string());
    std::filesystem::remove(path);
    const auto door = zk.Device("127.0.0.1:4370");
    ASSERT_TRUE(door);
    EXPECT_TRUE(door->tft);
    EXPECT_EQ(door->users.at(1001).name, "Ada Baker");
    ASSERT_EQ(door->attendance.size(), 1u);
    EXPECT_EQ(door->attendance[0].minute, 1);
    // A section makes a device even when its only entry is dropped.
    ASSERT_TRUE(zk.Device("COM2:1"));
    EXPECT_TRUE(zk.Device("COM2:1")->users.empty());
}

TEST(SimulatedZkemTest, AClockWithARefillFindsNewPunchesAtEachCallAndNoRunGivesOneTwice) {
    const auto folder = std::filesystem::temp_directory_path() / ("zkem-refill-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "SimulatedZkemClocks.txt";
    classlib::VirtualClock clock;
    // Wall time is on the day of the file's punches and after the latest of them; the last step
    // moves it on a day.
    clock.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
    const classlib::ScopedClock scoped(clock);
    std::ofstream(path) << "[10.0.0.5:4370]\r\nUser=1001,Ada\r\nUser=1002,Ben\r\nPunch=1001,0,2024-03-15 08:01:12\r\n"
                           "Refill=3\r\n[10.0.0.6:4370]\r\nUser=1003,Cleo\r\nPunch=1003,0,2024-03-15 09:00:00\r\n";
    {
        SimulatedZkem zk;
        zk.LoadFile(path.string());
        EXPECT_THAT(Call(zk, "10.0.0.5"), ElementsAre("1001 0 2024-03-15 08:01:12"));
        // This 09:00 punch becomes the latest moment known, so the first clock's refill starts at
        // 09:01 although its own last punch was at 08:01:12.
        EXPECT_THAT(Call(zk, "10.0.0.6"), ElementsAre("1003 0 2024-03-15 09:00:00"));
        // The users in turn, each in the other state, a minute apart after the latest moment known.
        EXPECT_THAT(Call(zk, "10.0.0.5"),
                    ElementsAre("1001 1 2024-03-15 09:01:00", "1002 0 2024-03-15 09:02:00", "1001 0 2024-03-15 09:03:00"));
        EXPECT_THAT(Call(zk, "10.0.0.6"), IsEmpty()) << "no refill asked for";
        // A connect without a clear in between adds nothing.
        ASSERT_TRUE(zk.ConnectNetwork("10.0.0.5", 4370));
        zk.Disconnect();
        // Turn and states go on: the last refill ended with 1001, so 1002 comes next and goes from
        // 0 to 1.
        EXPECT_THAT(Call(zk, "10.0.0.5"),
                    ElementsAre("1002 1 2024-03-15 09:04:00", "1001 1 2024-03-15 09:05:00", "1002 0 2024-03-15 09:06:00"));
    }
    // The next run of the demo: what the refilled clock gave is not given again.
    SimulatedZkem zk;
    zk.LoadFile(path.string());
    // A new object takes the states from the file again: 1001 punched 0 there, so it gets 1, and
    // 1002 has none, so it starts at 0. The times still carry on, from 09:06 to 09:07.
    EXPECT_THAT(Call(zk, "10.0.0.5"),
                ElementsAre("1001 1 2024-03-15 09:07:00", "1002 0 2024-03-15 09:08:00", "1001 0 2024-03-15 09:09:00"));
    EXPECT_THAT(Call(zk, "10.0.0.6"), ElementsAre("1003 0 2024-03-15 09:00:00"));
    // A new day: its refills start in the morning, after none of the day before.
    clock.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 16, 10, 0, 0)));
    EXPECT_THAT(Call(zk, "10.0.0.5"),
                ElementsAre("1002 1 2024-03-16 07:00:00", "1001 1 2024-03-16 07:01:00", "1002 0 2024-03-16 07:02:00"));
    std::filesystem::remove_all(folder);
}

// A clock that answers nothing holds the connect for the control's time-out and fails it
// unanswered; one that answers late holds it for its delay and links. Each wait serves the
// window, so a stop ends it, and the attempt reaches the clock's hook either way.
TEST(SimulatedZkemTest, ASilentClockFailsItsLinkAfterTheTimeOutAndASlowOneLinksLate) {
    using namespace std::chrono_literals;
    const auto path = std::filesystem::temp_directory_path() / ("zkem-peers-" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << "[10.0.0.5:4370]\r\nSilent=1\r\n[10.0.0.6:4370]\r\nDelay=300\r\n";
    SimulatedZkem zk;
    zk.LoadFile(path.string());
    std::filesystem::remove(path);
    classlib::VirtualClock clock;
    const classlib::ScopedClock scoped(clock);
    std::vector<std::string> attempts;
    // The address is captured by value because the loop variable is gone when the hook runs.
    for (const char* address : {"10.0.0.5:4370", "10.0.0.6:4370"})
        zk.Device(address)->onBegin = [&, address](const std::string& member) { attempts.push_back(member + " " + address); };
    struct Case {
        const char* address;
        bool stopped;
        bool links;
        std::chrono::milliseconds takes;
    };
    // The same two clocks run with and without a stop: a stop cuts the wait to nothing but does
    // not change the outcome, so the silent clock still fails and the slow one still links.
    const Case cases[] = {{"10.0.0.5", false, false, SimulatedZkem::kNoAnswerWait},
                          {"10.0.0.6", false, true, 300ms},
                          {"10.0.0.5", true, false, 0ms},
                          {"10.0.0.6", true, true, 0ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.stopped ? ", stopped" : ""));
        events::Stop::end = c.stopped;
        const auto start = clock.SteadyNow();
        EXPECT_EQ(zk.ConnectNetwork(c.address, 4370), c.links);
        const auto took = clock.SteadyNow() - start;
        // Reset at once, since the flag is shared and would end the waits of later cases and
        // tests.
        events::Stop::end = false;
        EXPECT_GE(took, c.takes);
        EXPECT_LT(took, c.takes + 50ms);
        int32_t code = 0;
        zk.ReadLastError(code);
        if (!c.links) {
            EXPECT_EQ(code, IZkemSdk::kNoAnswer);
        }
        zk.Disconnect();
    }
    EXPECT_THAT(attempts, ElementsAre("ConnectNetwork 10.0.0.5:4370", "ConnectNetwork 10.0.0.6:4370",
                                      "ConnectNetwork 10.0.0.5:4370", "ConnectNetwork 10.0.0.6:4370"));
}

TEST(SimulatedZkemTest, ReadersWalkTheSnapshotOfTheirStartCall) {
    SimulatedZkem zk;
    auto device = zk.AddDevice(SimulatedZkem::SerialKey(2, 7));
    device->AddPunch({"5", 0, 0, 1, 2024, 3, 15, 8, 0, 0, 0});
    ASSERT_TRUE(zk.ConnectSerial(2, 7, 9600));
    ASSERT_TRUE(zk.ReadGeneralLogData(7));
    // Added after the start call, so this punch must stay out of the walk below.
    device->AddPunch({"6", 0, 0, 1, 2024, 3, 15, 8, 1, 0, 0});
    int32_t badge = 0, verify = 0, inOut = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, work = 0, reserved = 0;
    EXPECT_TRUE(zk.GetGeneralExtLogData(7, badge, verify, inOut, y, mo, d, h, mi, s, work, reserved));
    EXPECT_EQ(badge, 5);
    EXPECT_FALSE(zk.GetGeneralExtLogData(7, badge, verify, inOut, y, mo, d, h, mi, s, work, reserved));
    int32_t code = 0;
    zk.ReadLastError(code);
    // Code 0 tells the end of the data from a failed call.
    EXPECT_EQ(code, 0);
}

TEST(SimulatedZkemTest, EnrollmentsAndCardsGoToTheSupervisorLog) {
    SimulatedZkem zk;
    auto device = zk.AddDevice("10.0.0.5:4370");
    device->Enroll(25, 3, "T3");
    device->ChangeCard(25, 777);
    ASSERT_TRUE(zk.ConnectNetwork("10.0.0.5", 4370));
    ASSERT_TRUE(zk.ReadAllSLogData(1));
    std::vector<int32_t> eventIds;
    // The getter hands back its parameters out of order: p4 comes before p1, p3 after the event,
    // and seconds before minutes and hours.
    int32_t number, sup, p1, p2, p3, p4, event, y, mo, d, s, mi, h;
    while (zk.GetSuperLogData2(1, number, sup, p4, p1, p2, event, p3, y, mo, d, s, mi, h)) eventIds.push_back(event);
    EXPECT_THAT(eventIds, ElementsAre(6, 7));
    std::string name, password;
    int32_t privilege = 0;
    bool enabled = false;
    ASSERT_TRUE(zk.GetUserInfo(1, 25, name, password, privilege, enabled));
    // The card is not among GetUserInfo's results; CardNumber gives that of the user just fetched.
    EXPECT_EQ(zk.CardNumber(0), 777);
}

}  // namespace
}  // namespace sdk
