// The ATS RS-485 host of the assembled program on a real pseudo-terminal (as a
// serial device server's virtual port gives it): four units on the line, each
// with a punch, all stored, and the daily hours update reaching every unit,
// though each unit's connection sets the line's settings again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "platform/dao/Database.h"
#include "platform/events/Timer.h"
#include "session/CommDisplay.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"
#include "tests/support/SimulatedAtsClock.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::SimulatedAtsClock;
using testing::Contains;
using testing::ElementsAre;

const std::string RS = "\x1e";

TEST(AtsRs485LineTest, FourUnitsOnAPseudoTerminalGiveTheirPunchesAndGetTheirHours) {
    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    MessageBoxRecorder boxes;
    // The units answer in real time while the host waits in virtual time.
    zon.clock.SetYieldStep(10us);
    // Host mode on COM2, four terminals (the parameter file's count).
    run.WriteParameterFile(3, 2);
    zon.install.folder.WriteTextFile("ATSFilter.txt", "location=ALL\r\nbadge=ALL\r\n");
    dao::Database::Open(zon.clockDatabase.string())->Execute("UPDATE ParametersT SET StartWeek = 1");
    test::PseudoTerminal pty;
    ASSERT_GE(pty.MasterFd(), 0);
    zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());

    std::vector<std::unique_ptr<SimulatedAtsClock>> units;
    for (int unit = 1; unit <= 4; ++unit) {
        const int32_t badge = 1230 + unit;
        zon.AddEmployee(badge, "Unit " + std::to_string(unit));
        SimulatedAtsClock::Options options;
        options.unit = unit;
        options.packets = {SimulatedAtsClock::ESeriesPunch(1, std::to_string(badge), "240315080" + std::to_string(unit), "12")};
        units.push_back(std::make_unique<SimulatedAtsClock>(options));
    }
    test::PseudoTerminalPeer line(pty, [&](const std::string& bytes) {
        std::string answer;
        for (auto& unit : units) answer += unit->Receive(bytes);
        return answer;
    });
    const auto updated = [](const SimulatedAtsClock& unit) {
        const auto& sent = unit.Commands();
        return std::find(sent.begin(), sent.end(), "O10" + RS) != sent.end();
    };

    test::RunProgram([&](MainForm& form) {
        const auto started = std::chrono::steady_clock::now();
        // Until every unit has its hours and was polled again once empty (its
        // punch is stored before the next poll).
        std::vector<int> pollsWhenEmpty(units.size(), -1);
        bool ended = false;
        events::Timer user(1);
        user.Elapsed.Connect([&] {
            if (ended) return;
            bool done = true;
            for (size_t i = 0; i < units.size(); ++i) {
                SimulatedAtsClock& unit = *units[i];
                if (unit.PacketsLeft() == 0 && pollsWhenEmpty[i] < 0) pollsWhenEmpty[i] = unit.DataPolls();
                done = done && updated(unit) && pollsWhenEmpty[i] >= 0 && unit.DataPolls() > pollsWhenEmpty[i];
            }
            const bool late = std::chrono::steady_clock::now() - started > 60s;
            if (done || late) {
                ended = true;
                form.EndButton_Click();
            }
        });
        user.Start();
        form.HostBeginButton_Click();
        user.Stop();
        EXPECT_FALSE(form.Comm1().PortOpen());
        EXPECT_FALSE(test::Shows(form, "Hours not sent")) << form.Comm1Display->Text();
    });

    for (const auto& unit : units) {
        SCOPED_TRACE(static_cast<int>(&unit - &units.front()) + 1);
        EXPECT_EQ(unit->PacketsLeft(), 0u);
        // The hours of all five employees, inside the lock.
        const auto& sent = unit->Commands();
        EXPECT_THAT(sent, Contains("LEE01" + RS));
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.starts_with("LEC01"); }),
                  5);
        EXPECT_TRUE(updated(*unit));
    }
    std::vector<std::string> stored;
    auto rows = dao::Database::Open(zon.clockDatabase.string())
                    ->OpenRecordset("SELECT [Card ID] FROM [Clock Data Table] ORDER BY [Card ID]",
                                    dao::RecordsetType::Snapshot);
    for (; !rows->Eof(); rows->MoveNext()) stored.push_back(classlib::CStr(rows->Field("Card ID")));
    EXPECT_THAT(stored, ElementsAre("1231", "1232", "1233", "1234"));
    EXPECT_THAT(zon.LogRows(), testing::Not(Contains(testing::HasSubstr("Step Error"))));
}

}  // namespace
}  // namespace qv
