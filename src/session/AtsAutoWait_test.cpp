// An ATS Auto session in the assembled program, between its polls: the
// status line and the communications window say which entry is polled next
// and when, and after a poll what it gave, while End is the way out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <termios.h>

#include <QPushButton>
#include <chrono>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/Timer.h"
#include "session/CommDisplay.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "session/TermPoll.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"
#include "tests/support/SimulatedAtsClock.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::SimulatedAtsClock;
using testing::Contains;

class AtsAutoWaitTest : public ::testing::Test {
  protected:
    AtsAutoWaitTest() {
        zon.clock.SetYieldStep(10us);
        zon.AddEmployee(1234, "Lee Park");
        zon.install.folder.WriteTextFile("SettingsOverride.txt", "atsupdate=false\r\n");
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& list) { list.BeginButton->click(); });
    }
    ~AtsAutoWaitTest() override { TermPoll::SetModalHandler(previousHandler_); }

    void Entry(int32_t unit, const std::string& name, int32_t port, int hour, int minute) {
        test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", unit},
                                     {"LocationName", name},
                                     {"LocationPhone", "127.0.0.1:" + std::to_string(port)},
                                     {"SelectToDial", -1},
                                     {"DialTime", classlib::TimeSerial(hour, minute, 0)}});
    }

    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    MessageBoxRecorder boxes;
    TermPoll::ModalHandler previousHandler_;
};

TEST_F(AtsAutoWaitTest, TheStatusSaysWhichEntryIsNextAndWhatTheLastPollGave) {
    run.WriteParameterFile(4, 2);
    SimulatedAtsClock::Options options;
    options.packets = {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12"),
                       SimulatedAtsClock::ESeriesPunch(5, "1234", "2403151000", "12")};
    SimulatedAtsClock front(options);
    // BACK's address is FRONT's too, but BACK is unit 2: it gets no answer.
    const int32_t port = front.Listen();
    Entry(1, "FRONT", port, 11, 0);
    Entry(2, "BACK", port, 11, 30);

    std::vector<std::string> statuses;
    bool endEnabledWhileWaiting = false;
    bool ended = false;
    test::RunProgram([&](MainForm& form) {
        events::Timer user(1000);
        user.Elapsed.Connect([&] {
            if (ended) return;
            const std::string status = form.StatusCaption();
            if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
            if (status.starts_with("Next poll: FRONT")) endEnabledWhileWaiting = form.EndButton->isEnabled();
            // Past BACK's time: both were polled.
            if (classlib::Now() > classlib::DateTimeSerial(2024, 3, 15, 11, 40, 0)) {
                ended = true;
                form.EndButton_Click();
            }
        });
        user.Start();
        form.AutoDialButton_Click();
        user.Stop();
        for (const std::string line : {"Next poll: FRONT at 3/15/2024 11:00:00 AM",
                                       "Next poll: BACK at 3/15/2024 11:30:00 AM",
                                       "Next poll: FRONT at 3/16/2024 11:00:00 AM"})
            EXPECT_EQ(form.Comm1Display->Text().find(line), form.Comm1Display->Text().rfind(line)) << line;
        EXPECT_TRUE(test::Shows(form, " Next poll: FRONT at 3/16/2024 11:00:00 AM"));
    });

    EXPECT_EQ(front.PacketsLeft(), 0u);
    EXPECT_TRUE(endEnabledWhileWaiting);
    EXPECT_THAT(statuses, Contains("Next poll: FRONT at 3/15/2024 11:00:00 AM, press End to Quit."));
    EXPECT_THAT(statuses, Contains("FRONT polled: 2 record(s) taken. Next poll: BACK at 3/15/2024 11:30:00 AM, "
                                   "press End to Quit."));
    // Not left on what the import said.
    EXPECT_EQ(statuses.back(), "BACK polled: no connection. Next poll: FRONT at 3/16/2024 11:00:00 AM, "
                               "press End to Quit.");
}

// Each entry is polled once a day at or after its dial time. Started at 10:45,
// between the dial times: the entry of 8:00 is next due tomorrow and is not
// waited for; the one set just ahead (10:47) and the later one (11:30) are
// polled at their times today.
TEST_F(AtsAutoWaitTest, AutoStartedBetweenDialTimesPollsTheLaterEntriesToday) {
    run.WriteParameterFile(4, 2);
    SimulatedAtsClock::Options options;
    options.packets = {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12")};
    SimulatedAtsClock early(options);
    options.unit = 2;
    options.packets = {SimulatedAtsClock::ESeriesPunch(5, "1234", "2403151000", "12")};
    SimulatedAtsClock soon(options);
    options.unit = 3;
    options.packets = {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403151100", "12")};
    SimulatedAtsClock late(options);
    Entry(1, "EARLY", early.Listen(), 8, 0);
    Entry(2, "SOON", soon.Listen(), 10, 47);
    Entry(3, "LATE", late.Listen(), 11, 30);

    // Each status line once, with the time it was first seen.
    std::vector<std::pair<std::string, classlib::OleDate>> statuses;
    bool ended = false;
    test::RunProgram([&](MainForm& form) {
        events::Timer user(1000);
        user.Elapsed.Connect([&] {
            if (ended) return;
            const std::string status = form.StatusCaption();
            if (statuses.empty() || statuses.back().first != status) statuses.emplace_back(status, classlib::Now());
            if (classlib::Now() > classlib::DateTimeSerial(2024, 3, 15, 11, 40, 0)) {
                ended = true;
                form.EndButton_Click();
            }
        });
        user.Start();
        form.AutoDialButton_Click();
        user.Stop();
    });

    EXPECT_EQ(early.PacketsLeft(), 1u);
    EXPECT_EQ(soon.PacketsLeft(), 0u);
    EXPECT_EQ(late.PacketsLeft(), 0u);
    const auto seenAt = [&](const std::string& prefix) {
        for (const auto& [status, at] : statuses)
            if (status.starts_with(prefix)) return at;
        ADD_FAILURE() << "no status " << prefix;
        return classlib::OleDate();
    };
    EXPECT_EQ(statuses.front().first, "Next poll: SOON at 3/15/2024 10:47:00 AM, press End to Quit.");
    const classlib::OleDate soonPolled = seenAt("SOON polled: 1 record(s) taken. Next poll: LATE at 3/15/2024 11:30:00 AM");
    const classlib::OleDate latePolled = seenAt("LATE polled: 1 record(s) taken. Next poll: EARLY at 3/16/2024 8:00:00 AM");
    EXPECT_FALSE(soonPolled < classlib::DateTimeSerial(2024, 3, 15, 10, 47, 0));
    EXPECT_LT(soonPolled, classlib::DateTimeSerial(2024, 3, 15, 10, 50, 0));
    EXPECT_FALSE(latePolled < classlib::DateTimeSerial(2024, 3, 15, 11, 30, 0));
    EXPECT_EQ(zon.company.StoredPunches(false).size(), 2u);
}

// Each session opens the port anew. On a pseudo-terminal (a device server's
// virtual port, socat) the line keeps 8 bits without parity of what the
// E-Series asks and refuses a request whose only change is those: the second
// session of the program must open the port as the first did, whatever
// changed on the line meanwhile. Two clocks share the line, units 1 and 2.
TEST_F(AtsAutoWaitTest, AutoOnAPseudoTerminalPollsAtBothDialTimesAndStoresBoth) {
    test::PseudoTerminal pty;
    ASSERT_GE(pty.MasterFd(), 0);
    zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
    run.WriteParameterFile(2, 2);
    SimulatedAtsClock::Options options;
    options.packets = {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12")};
    SimulatedAtsClock front(options);
    options.unit = 2;
    options.packets = {SimulatedAtsClock::ESeriesPunch(5, "1234", "2403151000", "12")};
    SimulatedAtsClock back(options);
    test::PseudoTerminalPeer line(pty, [&](const std::string& bytes) { return front.Receive(bytes) + back.Receive(bytes); });
    for (const auto& [unit, name, minute] : {std::tuple{1, "FRONT", 0}, std::tuple{2, "BACK", 30}}) {
        test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", unit},
                                     {"LocationName", name},
                                     {"LocationPhone", "direct"},
                                     {"SelectToDial", -1},
                                     {"DialTime", classlib::TimeSerial(11, minute, 0)}});
    }

    // A first run of the program, its session ended before the first dial
    // time; then another program changes a line flag the port does not set
    // (stty -echoe); then a second run, which polls.
    for (const auto& [hour, minute] : {std::pair{10, 50}, std::pair{11, 40}}) {
        if (hour == 11) {
            termios flags{};
            ASSERT_EQ(tcgetattr(pty.SlaveFd(), &flags), 0);
            flags.c_lflag ^= ECHOE;
            ASSERT_EQ(tcsetattr(pty.SlaveFd(), TCSANOW, &flags), 0);
        }
        test::RunProgram([&](MainForm& form) {
            events::Timer user(1000);
            bool ended = false;
            user.Elapsed.Connect([&] {
                if (ended || classlib::Now() < classlib::DateTimeSerial(2024, 3, 15, hour, minute, 0)) return;
                ended = true;
                form.EndButton_Click();
            });
            user.Start();
            form.AutoDialButton_Click();
            user.Stop();
        });
    }

    EXPECT_EQ(front.PacketsLeft(), 0u);
    EXPECT_EQ(back.PacketsLeft(), 0u);
    EXPECT_THAT(zon.company.StoredPunches(false), testing::ElementsAre("1234 I", "1234 O"));
    for (const std::string& row : zon.log.Rows()) EXPECT_EQ(row.find("Invalid argument"), std::string::npos) << row;
}

}  // namespace
}  // namespace qv
