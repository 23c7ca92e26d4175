// A wand call on a modem: the outbound step's dial on the window's line with
// a scripted modem answering CONNECT 9600, then the real engine on COM2 (a
// pseudo-terminal with a simulated wand), the punch file, the ZON end of the
// call with its batch import, and the data file kept as DOWNLOAD.BAK.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/events/Timer.h"
#include "session/ModemPort.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PumpedClock.h"
#include "tests/support/ScriptedModem.h"
#include "tests/support/SimulatedWand.h"
#include "wand/WandDownload.h"
#include "wand/WandFixture_test.h"
#include "zon/ZonEndCall.h"

namespace qv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class WandModemCallTest : public WandEngineCallTest {
  protected:
    WandModemCallTest() : modem(line) {
        install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        Globals::ConnectionType = 1;
        Globals::TerminalType = 4;
        Globals::CommPort = 2;
        line.SetSettings("2400,N,8,1");
        modem.SetDialResult(true, 9600);
        window.endCallAction = [] { ZonEndCall::EndCall(); };
        // The engine's waits serve the wand, in virtual time on the installation's day.
        pumped.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0)));
        pumped.AddPump(pty.MasterFd(), [this] { return wand && wand->Serve(); });
    }
    ~WandModemCallTest() override { Globals::TerminalType = 5; }

    ScriptedModem modem;
    PseudoTerminal pty;
    std::unique_ptr<SimulatedWand> wand;
    PumpedClock pumped;
    classlib::ScopedClock scopedPumped{pumped};
};

TEST_F(WandModemCallTest, DialledWandIsFetchedClearedAndImported) {
    SimulatedWand::Options options;
    options.data = kRecord + "\r\n";
    wand = std::make_unique<SimulatedWand>(pty, options);

    // The outbound step has dialled.
    window.CommPut("ATDT5551234\r");
    WandDownload::WandModemSession();

    EXPECT_THAT(modem.CommandTexts(), Contains("ATDT5551234"));
    EXPECT_EQ(line.Settings(), "9600,N,8,1");
    EXPECT_THAT(window.lines, Contains(HasSubstr(" CONNECT 9600")));
    EXPECT_TRUE(wand->Cleared());
    EXPECT_EQ(FileText("ACME/03150001.TCD"),
              "\"101\",\"1\",\"1234\",\"5\",\"77\",\"\",\"\",\"O\",\"\",\"\",\"06/15/2013\",\"08:30\",\"\",\"2\"\r\n"
              "\"101\",\"2\",\"1234\",\"5\",\"77\",\"\",\"\",\"I\",\"06/15/2013\",\"08:30\",\"\",\"\",\"\",\"2\"\r\n");
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 O", "1234 I"));
    // The batch counts what the punch file took: the two halves of the one record.
    EXPECT_THAT(LogRows(), Contains("2 record(s) in batch. | "));
    EXPECT_EQ(FileText("DOWNLOAD.BAK"), kRecord + "\r\n");
    EXPECT_EQ(FileText("DOWNLOAD.TXT"), "<missing>");
    EXPECT_THAT(boxes.Shown(), ::testing::IsEmpty());
}

TEST_F(WandModemCallTest, WandWithoutDataGetsItsTimeWithoutAPunchFile) {
    wand = std::make_unique<SimulatedWand>(pty, SimulatedWand::Options{});
    window.updateClock = true;
    window.CommPut("ATDT5551234\r");
    WandDownload::WandModemSession();
    EXPECT_THAT(window.lines, Contains(" Time Set Ok"));
    EXPECT_THAT(window.lines, Contains(HasSubstr(" No wands were found with data")));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "ACME"));
}

// The modem answers nothing in a long first pause, read through the window's
// port as the program reads it; End comes one second in and ends the pause.
TEST_F(WandModemCallTest, EndInTheFirstPauseEndsTheDialWait) {
    using namespace std::chrono_literals;
    ModemPort port(line);
    window.commGetText = [&port](int waitMs, int timeoutMs) { return port.CommGetText(waitMs, timeoutMs); };
    Globals::PauseSec = {30, 1};
    events::Timer end(1000);
    end.SetAutoReset(false);
    end.Elapsed.Connect([] { SessionState::mStopSession = SessionState::mAbortCall = true; });
    end.Start();
    const auto start = pumped.SteadyNow();
    EXPECT_FALSE(WandDownload::DialWandModem());
    EXPECT_LT(pumped.SteadyNow() - start, 2s);
    EXPECT_THAT(LogRows(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qv::test
