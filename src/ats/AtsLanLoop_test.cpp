// Host mode on an RS-485 line of simulated E-Series units: punches stored at
// once, the reply rules, the daily hours update, and units that misbehave.
#include "ats/AtsLanLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ats/AtsBytes_test.h"

#include "ats/AtsHoursFixture_test.h"
#include "platform/events/Timer.h"
#include "records/TransferDatabase.h"
#include "tests/support/SimulatedAtsLine.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

using test::RS;

class AtsLanLoopTest : public test::AtsHoursTest {
  protected:
    AtsLanLoopTest() : units(line) {
        Use(3, 2);
        Globals::TerminalCount = 3;
        Globals::SessionMode = 3;
    }
    ~AtsLanLoopTest() override {
        Transfer::CloseClockData();
        Globals::SessionMode = 0;
        Globals::TerminalCount = 4;
    }

    // Runs the loop; End is pressed once `done` holds (checked every 100 ms).
    void Run(const std::function<bool()>& done) {
        events::Timer user(100);
        user.Elapsed.Connect([&] {
            if (done() || Seconds() > 600) window.EndButton_Click();
        });
        user.Start();
        AtsLanLoop::LANLoopATS();
    }
    static int Count(const std::vector<std::string>& commands, const std::string& command) {
        return static_cast<int>(std::count(commands.begin(), commands.end(), command));
    }

    test::SimulatedAtsLine units;
};

TEST_F(AtsLanLoopTest, PunchesLandAtOnceAndHoursGoOutEachDay) {
    AddEmployee(1234);
    SetStartWeek(1);
    SetFilter("location = all\r\nbadge = all\r\n");
    // Three minutes before midnight.
    time.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 23, 57, 0)));
    SimulatedAtsClock::Options first;
    first.packets = {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12", "7")};
    units.Add(1, first);
    units.Add(2);
    SimulatedAtsClock::Options third;
    third.packets = {SimulatedAtsClock::ESeriesPunch(5, "1234", "2403151630", "12")};
    units.Add(3, third);

    Run([&] { return Count(units.Unit(3).Commands(), "O10" + RS) == 2; });

    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 O"));
    const std::string daily = Text(install.folder.File("FRONT/0315000A.TCD"));
    EXPECT_THAT(daily, HasSubstr("\"1234\",\"12\",\"7\""));
    EXPECT_THAT(daily, HasSubstr("16:30"));
    EXPECT_TRUE(std::filesystem::exists(install.folder.File("FRONT/0316000A.TCD")));
    EXPECT_EQ(Text(install.folder.File("Data/FRONT.arc")), daily);
    // Each unit got its hours at the first pass and again after midnight.
    for (int unit : {1, 2, 3}) EXPECT_EQ(Count(units.Unit(unit).Commands(), "O00" + RS), 2) << unit;
    EXPECT_EQ(units.Unit(1).Acks(), 1);
    EXPECT_EQ(units.Unit(3).Acks(), 1);
    EXPECT_EQ(window.CountLines(" Packet Received..."), 2);
    EXPECT_THAT(LogRows(), Contains("Open Comm ATS LAN Mode | Port =2 End at NONE"));
    EXPECT_TRUE(window.HasLine(" Closing Port"));
    EXPECT_FALSE(line.PortOpen());
}

TEST_F(AtsLanLoopTest, RepliesFollowTheRules) {
    // Unit 1 sends a bad check first, then a frame without RS; unit 2 a short reply; unit 3 babbles.
    SimulatedAtsClock::Options first;
    first.packets = {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12"), "BA00", "BT00" + RS};
    first.badCheck = {0};
    units.Add(1, first);
    units.Add(2);
    units.ShortReply(2);
    units.Add(3);
    units.Babble(3);
    install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");

    // End comes while the fourth poll of unit 1 is read.
    Run([&] { return units.DataPolls(1) >= 4; });

    EXPECT_EQ(window.CountLines(" CRC Failure: "), units.DataPolls(3) + 1);
    EXPECT_EQ(units.Unit(1).Naks(), 1);
    // The punch came again with a good check; the frame without RS got no reply and stays.
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I"));
    EXPECT_EQ(window.CountLines(" Invalid packet: BA00"), 1);
    EXPECT_EQ(units.Unit(1).PacketsLeft(), 2u);
    EXPECT_THAT(LogRows(), Contains(HasSubstr("Packet too short | ")));
    // A unit that never pauses is read for 40 steps, refused, and the others go on.
    EXPECT_EQ(units.Unit(3).Naks(), units.DataPolls(3));
    EXPECT_GE(units.DataPolls(3), 1);
}

// A unit that answers it has nothing more took every acknowledgement: the
// same packet after that is a new punch, stored again, not a resend.
TEST_F(AtsLanLoopTest, APacketLikeTheLastIsANewPunchOnceTheUnitHadNothingMore) {
    install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
    const std::string punch = SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12");
    SimulatedAtsClock::Options first;
    first.packets = {punch};
    units.Add(1, first);
    int queuedAt = 0;
    Run([&] {
        if (queuedAt == 0 && units.Unit(1).PacketsLeft() == 0 && units.DataPolls(1) >= 3) {
            units.Unit(1).Queue(punch);
            queuedAt = units.DataPolls(1);
        }
        return queuedAt != 0 && units.Unit(1).PacketsLeft() == 0 && units.DataPolls(1) > queuedAt + 1;
    });

    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I", "1234 I"));
    EXPECT_EQ(units.Unit(1).Acks(), 2);
}

TEST_F(AtsLanLoopTest, ClockNameThatIsNoPlainFolderNameStartsNothing) {
    Globals::CompanyClockName = "../FRONT";
    AtsLanLoop::LANLoopATS();
    EXPECT_TRUE(window.HasLine("Host mode cannot start: the clock name \"../FRONT\" is not a plain folder name."));
    EXPECT_EQ(line.Written(), "");
    EXPECT_EQ(window.endActions, 1);
}

TEST_F(AtsLanLoopTest, PortThatClosesUnderTheLoopIsOpenedAgainOrTheSessionEnds) {
    AddEmployee(1234);
    SetStartWeek(1);
    SetFilter("location = 1\r\nbadge = all\r\n");
    Globals::TerminalCount = 2;
    SimulatedAtsClock::Options second;
    second.packets = {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12")};
    units.Add(1);
    units.Add(2, second);
    for (const bool reopens : {false, true}) {
        SCOPED_TRACE(reopens);
        // The port goes away after the hours update (a USB adapter pulled out), and
        // may not come back.
        bool closed = false;
        line.RefuseOpen(false);
        events::Timer unplug(1);
        unplug.Elapsed.Connect([&] {
            if (closed || Count(units.Unit(1).Commands(), "O10" + RS) == 0) return;
            closed = true;
            line.SetPortOpen(false);
            if (!reopens) line.RefuseOpen(true);
        });
        unplug.Start();
        window.lines.clear();
        Restart();

        Run([&] { return units.Unit(2).PacketsLeft() == 0; });

        EXPECT_TRUE(closed);
        if (reopens) {
            EXPECT_THAT(StoredPunches(), ElementsAre("1234 I"));
            EXPECT_FALSE(window.HasLine("could not be opened again"));
        } else {
            EXPECT_EQ(window.CountLines("could not be opened again"), AtsLanLoop::kReopenTries);
            EXPECT_TRUE(window.HasLine("Polling stopped: COM2 ("));
            EXPECT_THAT(LogRows(), Contains(HasSubstr("Host mode ended | COM2 (")));
            // Ended by itself after the tries, not by the test's End at 600 s.
            EXPECT_LT(Seconds(), 60);
        }
    }
}

TEST_F(AtsLanLoopTest, NoTerminalToPollStillHearsEnd) {
    Globals::TerminalCount = 0;
    install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
    double pressedAt = 0;
    Run([&] {
        if (Seconds() < 2) return false;
        if (pressedAt == 0) pressedAt = Seconds();
        return true;
    });
    EXPECT_GT(pressedAt, 0);
    EXPECT_LT(Seconds() - pressedAt, 0.3);
    EXPECT_TRUE(window.HasLine("No terminal to poll: the terminal count is 0."));
    EXPECT_THAT(LogRows(), Contains(HasSubstr("Host mode idle | ")));
}

TEST_F(AtsLanLoopTest, EndWhileAUnitIsReadEndsTheLoopAtOnce) {
    units.Add(1);
    units.Babble(1);
    units.Add(2);
    install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
    double pressedAt = 0;
    events::Timer user(3000);
    user.Elapsed.Connect([&] {
        user.Stop();
        pressedAt = Seconds();
        window.EndButton_Click();
    });
    user.Start();
    AtsLanLoop::LANLoopATS();
    ASSERT_GT(pressedAt, 0);
    EXPECT_LT(Seconds() - pressedAt, 0.05);
}

}  // namespace
}  // namespace qv
