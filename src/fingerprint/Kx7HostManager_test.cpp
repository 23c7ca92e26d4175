// Host mode against simulated clocks: no punch is lost or stored twice when
// a clock is punched as it is enabled again, reads short, or has a punch that
// cannot be written or kept.
#include "fingerprint/Kx7HostManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fingerprint/Kx7HostSession.h"
#include "fingerprint/Kx7Installation_test.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using testing::ElementsAre;
using testing::IsEmpty;
using namespace std::chrono_literals;

class Kx7HostManagerTest : public ::testing::Test {
  protected:
    Kx7HostManagerTest() {
        fp.clock.SetYieldStep(100ms);
        test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", 3}, {"LocationName", "DOOR"}, {"LocationPhone", "10.0.0.5"}});
        door = fp.Device().Device();
        door->options["EnableCommEndBeep"] = "0";
    }
    void Punch(int minute, int32_t workCode = 0) {
        door->AddPunch(test::ZkPunch(1234, 0, DateTimeSerial(2024, 3, 15, 8, minute, 0), workCode));
    }
    static void Wait(std::chrono::milliseconds time) { events::WaitUntil([] { return false; }, time); }
    std::vector<std::string> Lines(const std::string& part) {
        std::vector<std::string> found;
        for (const std::string& line : fp.window.lines)
            if (line.find(part) != std::string::npos) found.push_back(line.substr(line.find(" - ")));
        return found;
    }

    test::Kx7Installation fp;
    std::shared_ptr<sdk::SimulatedZkemDevice> door;
};

TEST_F(Kx7HostManagerTest, APunchMadeAsTheClockIsEnabledAgainWaitsForTheNextVisit) {
    Punch(0);
    door->punchOnEnable.push_back(test::ZkPunch(1234, 0, DateTimeSerial(2024, 3, 15, 8, 30, 0)));
    Kx7HostSession host;
    host.BeginHosting();
    EXPECT_EQ(door->attendance.size(), 1u);  // made at the enable, after the clear
    Wait(31s);
    EXPECT_THAT(fp.StoredPunches(), ElementsAre("1234 I 08:00/", "1234 I 08:30/"));
    EXPECT_THAT(door->attendance, IsEmpty());
}

TEST_F(Kx7HostManagerTest, AShortReadingLeavesTheLogForTheNextVisit) {
    Punch(0);
    Punch(10);
    door->readerEndsAfter = 1;
    Kx7HostSession host;
    host.BeginHosting();
    EXPECT_EQ(door->attendance.size(), 2u);
    EXPECT_THAT(fp.LogRows(), testing::Contains("Attendance Log Kept | Clock: DOOR, 2 records expected; the log is "
                                                "not cleared."));
    door->readerEndsAfter.reset();
    Wait(31s);
    EXPECT_THAT(fp.StoredPunches(), ElementsAre("1234 I 08:00/", "1234 I 08:10/"));
    EXPECT_THAT(door->attendance, IsEmpty());
}

TEST_F(Kx7HostManagerTest, APunchThatCannotBeConvertedIsKeptInTheBadPunchFileAndTheRestIsStored) {
    // Department from the work code: -5 is out of range, so that punch cannot be written.
    fp.install.SetClockAssignments("DOOR=workcode:dept\r\n");
    Punch(0, 7);
    Punch(10, -5);
    Punch(20, 7);
    Kx7HostSession host;
    host.BeginHosting();
    EXPECT_THAT(fp.StoredPunches(), ElementsAre("1234 I 08:00/", "1234 I 08:20/"));
    EXPECT_THAT(door->attendance, IsEmpty());
    const std::string raw = "\"DOOR\",\"1\",\"1234\",\"0\",\"2024/3/15\",\"08:10:00\",\"-5\"";
    EXPECT_EQ(test::Kx7Installation::Read(fp.install.folder.File("BADPUNCH.TXT")), raw + "\r\n");
    EXPECT_THAT(fp.LogRows(), testing::Contains("Punch Not Stored | Kept in BADPUNCH.TXT: " + raw +
                                                "; 5: Department must be between 0 and 999999999."));
    EXPECT_THAT(Lines("Error in ReceivedPunch"), ElementsAre(" - Error in ReceivedPunch - 5: Department must be between "
                                                              "0 and 999999999."));
    EXPECT_THAT(Lines("Disconnecting"), IsEmpty());
}

TEST_F(Kx7HostManagerTest, APunchWhoseRawLineBadPunchHoldsAlreadyIsNeitherKeptAgainNorStored) {
    // Left by a visit whose commit failed and whose line could not be taken back, with no record
    // of the punch taken: the clock still holds it.
    const std::string raw = "\"DOOR\",\"1\",\"1234\",\"0\",\"2024/3/15\",\"08:10:00\",\"\"";
    fp.install.folder.WriteTextFile("BADPUNCH.TXT", raw + "\r\n");
    Punch(0);
    Punch(10);
    door->failing["ClearGLog"] = -2;
    Kx7HostSession host;
    host.BeginHosting();
    EXPECT_THAT(fp.StoredPunches(), ElementsAre("1234 I 08:00/"));
    EXPECT_EQ(test::Kx7Installation::Read(fp.install.folder.File("BADPUNCH.TXT")), raw + "\r\n");
    EXPECT_THAT(fp.LogRows(), testing::Contains("Punch Not Stored | Kept in BADPUNCH.TXT by an earlier visit: " + raw));
    EXPECT_THAT(Lines("already in BADPUNCH.TXT"), testing::SizeIs(1));
    // Read again at the next visit, it is taken already: no second event row either.
    door->failing.clear();
    Wait(31s);
    EXPECT_THAT(fp.StoredPunches(), ElementsAre("1234 I 08:00/"));
    EXPECT_THAT(door->attendance, IsEmpty());
    EXPECT_THAT(Lines("already in BADPUNCH.TXT"), testing::SizeIs(1));
}

TEST_F(Kx7HostManagerTest, AVisitWithAPunchKeptNowhereStoresNothingAndIsTakenAgainOnTheClocksReturn) {
    fp.install.SetClockAssignments("DOOR=workcode:dept\r\n");
    // Where BADPUNCH.TXT belongs stands a folder.
    std::filesystem::create_directory(fp.install.folder.File("BADPUNCH.TXT"));
    Punch(0, 7);
    Punch(10, -5);
    Punch(20, 7);
    Kx7HostSession host;
    host.BeginHosting();
    EXPECT_THAT(fp.StoredPunches(), IsEmpty());
    EXPECT_EQ(door->attendance.size(), 3u);
    EXPECT_THAT(fp.LogRows(), testing::Contains(testing::StartsWith("Punches Not Stored | ")));
    EXPECT_THAT(Lines("Disconnecting"), ElementsAre(" - Disconnecting DOOR"));
    Wait(2s);
    EXPECT_THAT(Lines("No Clocks to Host"), testing::SizeIs(1));
    // The assignment mended; back with the reload of the clock list, ten minutes on.
    std::filesystem::remove(fp.install.folder.File("BADPUNCH.TXT"));
    fp.install.SetClockAssignments("");
    Wait(11min);
    EXPECT_THAT(Lines("Connecting to"), ElementsAre(" - Connecting to DOOR", " - Connecting to DOOR"));
    EXPECT_THAT(fp.StoredPunches(), ElementsAre("1234 I 08:00/", "1234 I 08:10/", "1234 I 08:20/"));
    EXPECT_THAT(door->attendance, IsEmpty());
}

TEST_F(Kx7HostManagerTest, AnErrorInAVisitDropsThatClockAndTheCycleGoesOn) {
    test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                {{"LocationID", 4}, {"LocationName", "GATE"}, {"LocationPhone", "10.0.0.6"}});
    auto gate = test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.6:4370").Tft().Device();
    gate->options["EnableCommEndBeep"] = "0";
    gate->AddPunch(test::ZkPunch(1234, 0, DateTimeSerial(2024, 3, 15, 7, 0, 0)));
    gate->attendance[0].badge = "not a number";
    Punch(0);
    Kx7HostSession host;
    host.BeginHosting();
    EXPECT_THAT(fp.StoredPunches(), ElementsAre("1234 I 08:00/"));
    EXPECT_THAT(Lines("Disconnecting"), ElementsAre(" - Disconnecting GATE"));
    EXPECT_TRUE(gate->enabled);
    EXPECT_EQ(gate->attendance.size(), 1u);
    Wait(2s);
    EXPECT_THAT(host.Manager().HostedIds(), ElementsAre("3_10.0.0.5"));
}

TEST_F(Kx7HostManagerTest, EndDuringTheRestartOfAClockEndsTheVisitAtOnce) {
    // The first visit turns the beep off: the clock restarts and the visit waits for it.
    door->options["EnableCommEndBeep"] = "1";
    Punch(0);
    auto host = std::make_unique<Kx7HostSession>();
    std::chrono::steady_clock::time_point ended{};
    size_t callsAtEnd = 0;
    events::Timer user(2000);
    user.Elapsed.Connect([&] {
        user.Stop();
        ended = classlib::TheClock().SteadyNow();
        // As End does: the session goes while its visit is under way.
        host->Dispose();
        host.reset();
        callsAtEnd = fp.Zk().Calls().size();
    });
    user.Start();
    Kx7HostSession* session = host.get();
    session->BeginHosting();
    ASSERT_NE(ended, std::chrono::steady_clock::time_point{});
    EXPECT_LE(classlib::TheClock().SteadyNow() - ended, 5s);
    EXPECT_EQ(fp.Zk().Calls().size(), callsAtEnd);
    EXPECT_THAT(fp.StoredPunches(), IsEmpty());
    EXPECT_EQ(door->attendance.size(), 1u);
    Wait(65s);
    EXPECT_EQ(fp.Zk().Calls().size(), callsAtEnd);
}

TEST_F(Kx7HostManagerTest, EndingAfterTheControlIsReleasedNeitherYieldsNorReachesIt) {
    Kx7HostSession host;
    host.BeginHosting();
    // The window unloaded first: its control is gone, the message loop may be too.
    frmCZKEM::Unload();
    int fired = 0;
    events::Timer due(1);
    due.Elapsed.Connect([&] { ++fired; });
    due.Start();
    classlib::TheClock().Sleep(10ms);
    host.Dispose();
    EXPECT_EQ(fired, 0);
    EXPECT_THAT(Lines("Disconnecting"), ElementsAre(" - Disconnecting DOOR"));
}

TEST_F(Kx7HostManagerTest, EmptyPollTableGivesEmptyCycles) {
    dao::Database::Open(fp.install.folder.File("company3.mdb").string())->Execute("DELETE FROM PollT");
    Kx7HostSession host;
    host.BeginHosting();
    Wait(65s);
    EXPECT_THAT(fp.window.lines, IsEmpty());
    EXPECT_THAT(fp.Zk().Calls(), IsEmpty());
}

}  // namespace
}  // namespace qv
