// The fingerprint clock driver against the simulated control.
#include "fingerprint/Kx7Clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fingerprint/IKx7Listener.h"
#include "fingerprint/Kx7Installation_test.h"
#include "platform/classlib/VbFormat.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using namespace std::chrono_literals;

// "badge at hh:nn:ss" of every punch delivered.
class RecordingListener : public IKx7Listener {
  public:
    // The driver holds just the current punch and the next Read replaces it, so its values are
    // copied into text here, during the call.
    void ReceivedPunch(Kx7Clock& clock) override {
        punches.push_back(std::to_string(clock.BadgeId()) + " at " +
                          classlib::Format(classlib::Variant(clock.Timestamp()), "hh:nn:ss"));
    }
    void AutoPolled(Kx7Clock&) override { ++polls; }
    std::vector<std::string> punches;
    int polls = 0;
};

// The listener is handed to the driver by address. As a member of the fixture it outlives the
// drivers, which are locals of the tests.
class Kx7ClockTest : public ::testing::Test {
  protected:
    Kx7ClockTest() { fp.install.SetDebugLogging(true); }

    // Connects the clock; the calls of the connect are forgotten.
    std::unique_ptr<Kx7Clock> Connected() {
        auto clock = fp.Clock();
        clock->SetListener(&listener);
        EXPECT_TRUE(clock->Connect());
        fp.Zk().ClearCalls();
        return clock;
    }
    // Reads until Read returns false. The punches pile up in the listener, so a second call in the
    // same test returns the earlier ones too. EndRead is left to the test.
    std::vector<std::string> ReadAll(Kx7Clock& clock, bool includeSeconds = true) {
        EXPECT_TRUE(clock.BeginRead());
        while (clock.Read(includeSeconds)) {
        }
        return listener.punches;
    }

    test::Kx7Installation fp;
    RecordingListener listener;
    const classlib::OleDate morning = DateTimeSerial(2024, 3, 15, 8, 15, 42);
};

// The kind of clock and status 22 are asked once, right after the link is made, and kept in the
// driver.
TEST_F(Kx7ClockTest, ConnectReadsTheKindOfClockAndStatus22) {
    fp.Device().Tft()->status22 = 1;
    auto clock = fp.Clock();
    ASSERT_TRUE(clock->Connect());
    EXPECT_TRUE(clock->IsTft());
    EXPECT_TRUE(clock->HasStatus22());
    EXPECT_THAT(fp.Zk().Calls(),
                ElementsAre("ConnectNetwork(10.0.0.5,4370)", "IsTFTMachine(1)", "GetDeviceStatus(1,22)"));
    fp.Zk().Device("10.0.0.5:4370")->refuseConnect = true;
    EXPECT_FALSE(clock->Connect());
    // A refused connect leaves the kind that was read at the last good one.
    EXPECT_TRUE(clock->IsTft());
}

// The link of a slow clock serves the window: a stop that comes meanwhile ends the clock's turn.
TEST_F(Kx7ClockTest, AStopWhileTheLinkIsMadeAsksTheClockNothingMore) {
    fp.Device();
    auto clock = fp.Clock();
    bool stopped = false;
    clock->SetStop([&] { return stopped; });
    // Raises the stop while ConnectNetwork is still under way, the one moment when the driver
    // cannot break off.
    fp.Zk().Device("10.0.0.5:4370")->onBegin = [&](const std::string& member) {
        if (member == "ConnectNetwork") stopped = true;
    };
    // The link itself was made, so the result is true. IsTFTMachine and GetDeviceStatus, which
    // otherwise follow, are left out.
    EXPECT_TRUE(clock->Connect());
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("ConnectNetwork(10.0.0.5,4370)"));
}

// Six records give two punches. Badge 0, the date 1/1/2000 and in/out 7 are skipped. 8:15:42 is
// delivered, 8:15:50 is dropped as its duplicate although in/out changed from 0 to 1, and 17:02:10
// is delivered.
TEST_F(Kx7ClockTest, ReadSkipsBadgeZeroTheEmptyDateInOut7AndDuplicates) {
    fp.Device()
        .Punch(0, 0, morning)
        .Punch(1234, 0, DateTimeSerial(2000, 1, 1, 0, 0, 0))
        .Punch(1234, 7, morning)
        .Punch(1234, 0, morning)
        .Punch(1234, 1, DateTimeSerial(2024, 3, 15, 8, 15, 50))
        .Punch(1234, 1, DateTimeSerial(2024, 3, 15, 17, 2, 10));
    auto clock = Connected();
    EXPECT_THAT(ReadAll(*clock), ElementsAre("1234 at 08:15:42", "1234 at 17:02:10"));
    // The end of the log leaves the last record handled as the current punch.
    EXPECT_EQ(clock->InOut(), 1);
    // Only the duplicate makes a log row; the other three skipped records leave none.
    EXPECT_THAT(fp.LogRows(), ElementsAre("Duplicate Punch | Clock: DOOR, BadgeID: 1234, TimeStamp: 3/15/2024 8:15:50 AM"));
    const std::string debug = fp.DebugLogs();
    // The raw record is written to the debug log before it is judged, so the skipped one with
    // status 7 shows up as well.
    EXPECT_THAT(debug, HasSubstr("Device #1, Clock ID:1234, Mode:1, Status: 7, Year: 2024, Month: 3, Day: 15, "
                                 "Hour: 8, Minute: 15, Second: 42, WorkCode: 0"));
    EXPECT_THAT(debug, HasSubstr("(B&W) Parsed PunchLog - Badge: 1234, TimeStamp: 3/15/2024 8:15:42 AM, Status: 0"));
}

TEST_F(Kx7ClockTest, InOut7IsAPunchOnATftClockAndBadgesComeAsText) {
    fp.Device().Tft().Punch(1234, 7, morning);
    auto clock = Connected();
    EXPECT_THAT(ReadAll(*clock), ElementsAre("1234 at 08:15:42"));
    // Two reads for one punch: the second finds the end of the log.
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("ReadGeneralLogData(1)", "SSR_GetGeneralLogData(1)",
                                             "SSR_GetGeneralLogData(1)"));
}

// Read(false) sets the seconds to zero, 8:15:42 becoming 8:15:00. Work code 12 is given as "12",
// while 0 means none and gives the empty text.
TEST_F(Kx7ClockTest, WithoutSecondsAPunchKeepsItsMinuteAndTheWorkCodeIsText) {
    fp.Device().Punch(1234, 0, morning, 12).Punch(1234, 0, DateTimeSerial(2024, 3, 15, 9, 0, 0), 0);
    auto clock = Connected();
    ASSERT_TRUE(clock->BeginRead());
    ASSERT_TRUE(clock->Read(false));
    EXPECT_EQ(clock->Timestamp(), DateTimeSerial(2024, 3, 15, 8, 15, 0));
    EXPECT_EQ(clock->WorkCode(), "12");
    ASSERT_TRUE(clock->Read(false));
    EXPECT_EQ(clock->WorkCode(), "");
    EXPECT_FALSE(clock->Read(false));
}

// The threshold itself is not slow: EnableDevice is logged above 10 seconds and ReadGeneralLogData
// above 30. The delays pass on the simulated time.
TEST_F(Kx7ClockTest, SlowCallsAreLoggedAboveTheirThreshold) {
    auto device = fp.Device().Device();
    auto clock = Connected();
    const struct {
        const char* member;
        std::chrono::milliseconds delay;
        bool logged;
    } cases[] = {{"EnableDevice", 10s, false},       {"EnableDevice", 11s, true},
                 {"ReadGeneralLogData", 25s, false}, {"ReadGeneralLogData", 30s, false},
                 {"ReadGeneralLogData", 31s, true}};
    for (const auto& c : cases) {
        device->delays = {{c.member, c.delay}};
        // The log keeps growing over the cases, so only the text added by this call is searched.
        const size_t before = fp.DebugLogs().size();
        if (std::string(c.member) == "EnableDevice") {
            clock->EnableDevice();
        } else {
            clock->BeginRead();
        }
        const std::string added = fp.DebugLogs().substr(before);
        EXPECT_EQ(added.find("Slow Response to Function Call.  FunctionName: ") != std::string::npos, c.logged)
            << c.member << " " << c.delay.count();
    }
    // The times depend on the order of the cases: the first takes 10 seconds from 10:45:00, so the
    // second begins at 10:45:10 and ends 11 seconds later. A case put in front of these would
    // shift them.
    EXPECT_THAT(fp.DebugLogs(), HasSubstr("FunctionName: EnableDevice, Begin Time: 10:45:10, Fininsh Time: "
                                          "10:45:21, Elapsed: 11, Clock: DOOR"));
}

// The order differs by width. For 5 the width is set first, and the extended format is switched
// off only after the clock has been queried; for 9 the format is switched on before the width is
// set.
TEST_F(Kx7ClockTest, UseLongIdSetsTheWidthAndTheExtendedFormat) {
    auto device = fp.Device().Device();
    auto clock = Connected();
    clock->UseLongID(5);
    EXPECT_THAT(fp.Zk().Calls(),
                ElementsAre("SetSysOption(1,~PIN2Width,5)", "GetSysOption(1,~WCFO)", "GetSysOption(1,~PIN2Width)",
                            "GetDeviceStatus(1,6)", "SetSysOption(1,~ExtendFmt,0)"));
    fp.Zk().ClearCalls();
    clock->UseLongID(9);
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("SetSysOption(1,~ExtendFmt,1)", "SetSysOption(1,~PIN2Width,9)"));
    // A clock with punches keeps its extended format.
    device->AddPunch(test::ZkPunch(1234, 0, morning));
    fp.Zk().ClearCalls();
    clock->UseLongID(5);
    EXPECT_THAT(fp.Zk().Calls(), Not(testing::Contains("SetSysOption(1,~ExtendFmt,0)")));
    // Still "1" from the call with 9: the punch added above keeps the call with 5 from resetting
    // it.
    EXPECT_EQ(device->options["~ExtendFmt"], "1");
}

TEST_F(Kx7ClockTest, QueriesGiveTheirDefaultsOnFailure) {
    auto device = fp.Device().Device();
    auto clock = Connected();
    // Each named call now fails with the given code. The queries do not pass the failure on; they
    // return 0, -1 or the empty text, and the reason is left to GetLastError.
    device->failing = {{"GetDeviceStatus", -100}, {"QueryState", -100}, {"ReadTimeZone", -100}};
    EXPECT_EQ(clock->GetDeviceStatus(6), 0);
    EXPECT_EQ(clock->QueryState(), -1);
    EXPECT_EQ(clock->ReadTimeZone(1), "");
    EXPECT_EQ(clock->GetLastError(), "Operation failed or data not exist");
}

// The two answers are judged differently. A first answer of 0 is enough, and 2 counts only as the
// second one: 1 then 2 is idle, but 2 then 0 is not.
TEST_F(Kx7ClockTest, IsIdleAsksTwice) {
    auto device = fp.Device().Device();
    auto clock = Connected();
    const struct {
        int32_t first, second;
        bool idle;
    } cases[] = {{0, 1, true}, {1, 2, true}, {1, 1, false}, {2, 0, false}};
    for (const auto& c : cases) {
        device->states[0] = c.first;
        device->states[1] = c.second;
        EXPECT_EQ(clock->IsIdle(), c.idle) << c.first << "," << c.second;
    }
}

// A failing call comes first in each round because the text describes the latest failure. A code
// without a text of its own, here 2, is quoted in the message.
TEST_F(Kx7ClockTest, GetLastErrorNamesTheCode) {
    auto device = fp.Device().Device();
    auto clock = Connected();
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {{-10, "Transmitted data length is incorrect"},
                 {-1, "SDK is not initialized and needs to be reconnected"},
                 {0, "Data not found or data repeated"},
                 {4, "Parameter is incorrect"},
                 {101, "Error in allocating buffer"},
                 {2, "Unexpected Error Code '2'"}};
    for (const auto& c : cases) {
        device->failing = {{"EnableDevice", c.code}};
        clock->EnableDevice();
        EXPECT_EQ(clock->GetLastError(), c.text);
    }
}

// The option is read first, and only a value other than "0" leads to the write, the restart and
// the full connect with its two questions. Just one ConnectNetwork follows and it succeeds, so the
// restart is waited out rather than tried against repeatedly.
TEST_F(Kx7ClockTest, DisableEndCommBeepRestartsTheClockAndConnectsAgain) {
    auto device = fp.Device().Tft().Device();
    auto clock = Connected();
    clock->DisableEndCommBeep();
    EXPECT_THAT(fp.Zk().Calls(),
                ElementsAre("GetSysOption(1,EnableCommEndBeep)", "SetSysOption(1,EnableCommEndBeep,0)",
                            "RestartDevice(1)", "ConnectNetwork(10.0.0.5,4370)", "IsTFTMachine(1)",
                            "GetDeviceStatus(1,22)"));
    EXPECT_EQ(fp.Zk().ConnectedKey(), "10.0.0.5:4370");
    EXPECT_TRUE(clock->IsTft());
    // Now "0": nothing is sent, the link stays.
    fp.Zk().ClearCalls();
    clock->DisableEndCommBeep();
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("GetSysOption(1,EnableCommEndBeep)"));
    // An option that cannot be read must not cause a restart either, so the link stays up.
    device->failing = {{"GetSysOption", -100}};
    clock->DisableEndCommBeep();
    EXPECT_EQ(fp.Zk().ConnectedKey(), "10.0.0.5:4370");
}

// The restart goes straight to the control, past the driver. At 14 seconds the clock refuses, and
// at 14 + 1 = 15 it answers.
TEST_F(Kx7ClockTest, AClockThatRestartsIsOffTheLineForFifteenSeconds) {
    auto device = fp.Device().Device();
    auto clock = Connected();
    fp.Zk().RestartDevice(1);
    fp.clock.Advance(14s);
    EXPECT_FALSE(clock->Connect());
    fp.clock.Advance(1s);
    EXPECT_TRUE(clock->Connect());
}

TEST_F(Kx7ClockTest, AnEndlessReaderStopsAtTheCapAndTheLogIsKept) {
    // With debug logging on, every record read would write its lines, here a million times.
    fp.install.SetDebugLogging(false);
    auto device = fp.Device().Punch(1234, 0, morning).Device();
    // Badge 0 for ever: every record is skipped inside one Read.
    device->endlessRecord = test::ZkPunch(0, 0, morning);
    auto clock = Connected();
    EXPECT_THAT(ReadAll(*clock), ElementsAre("1234 at 08:15:42"));
    EXPECT_FALSE(clock->ReadComplete());
    // Skipped records count towards the cap too: just one punch was delivered. Without that, a run
    // of skipped records would keep a single Read going for ever.
    EXPECT_EQ(clock->RecordsRead(), Kx7Clock::kMaxLogRecords);
    clock->EndRead();
    clock->ClearGLog();
    // Neither EndRead nor the direct ClearGLog empties the log after an incomplete reading, since
    // punches not yet read would be lost with it.
    EXPECT_EQ(device->attendance.size(), 1u);
    EXPECT_THAT(fp.LogRows(), ElementsAre("Attendance Log Incomplete | Clock: DOOR, reading stopped after 1000000 "
                                          "records; the log is not cleared."));
    // A complete reading clears it again.
    device->endlessRecord.reset();
    ReadAll(*clock);
    EXPECT_TRUE(clock->ReadComplete());
    // After a complete reading EndRead clears the log by itself; no ClearGLog is needed.
    clock->EndRead();
    EXPECT_THAT(device->attendance, IsEmpty());
}

// At the cap the users read so far are returned, not an empty list. The next reading starts afresh
// and gives just badge 5.
TEST_F(Kx7ClockTest, AnEndlessUserListStopsAtTheCap) {
    auto device = fp.Device().User(5, "Five").Device();
    device->endlessUser = 6;
    auto clock = Connected();
    EXPECT_EQ(clock->ReadUserList().size(), static_cast<size_t>(Kx7Clock::kMaxUsers));
    device->endlessUser.reset();
    EXPECT_THAT(clock->ReadUserList(), ElementsAre(5));
}

}  // namespace
}  // namespace qv
