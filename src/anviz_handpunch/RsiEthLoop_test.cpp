#include "anviz_handpunch/RsiEthLoop.h"

#include <gmock/gmock.h>

#include "anviz_handpunch/HandPunchWindow_test.h"
#include "anviz_handpunch/RsiCommLoop.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "core/FakePollList_test.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "records/HostImport_test.h"

namespace qv {
namespace {

using sdk::SimulatedRsiSdk;
using ::testing::Contains;

// Ends the loop after the rounds wanted.
struct RoundCounter {
    int rounds = 0;
    int stopAfterRounds = 1;
    void operator()() {
        if (++rounds >= stopAfterRounds) SessionState::mStopRequested = true;
    }
};

class RsiEthLoopTest : public test::HostImport<3> {
  protected:
    RsiEthLoopTest() {
        MainWindow::Register(&sdkWindow);
        sdkWindow.grid = &pollRows;
        sdkWindow.onGrid = [this] { counter(); };
        sdk::SetRsiSdk(&rsi);
        Globals::SessionMode = 3;
        RsiDepartments::Instance().LoadLines({"4=3100"});
    }
    ~RsiEthLoopTest() override {
        sdk::SetRsiSdk(nullptr);
        Globals::SessionMode = 0;
        SessionState::mStopRequested = false;
        RsiDepartments::Instance() = RsiDepartments();
    }
    void Run() {
        int16_t all = 0;
        RsiEthLoop::EthLoopRSI(all);
    }
    std::string DayFile() { return FileText(folder().File("Data/1020000A.TCD")); }

    SimulatedRsiSdk rsi;
    test::FakePollList pollRows;
    RoundCounter counter;
    test::HandPunchWindow sdkWindow;
};

TEST_F(RsiEthLoopTest, OneElementPerReaderARoundWithTheDepartmentOfItsOwnReader) {
    // Row 7 reaches a reader whose entries were made at reader 4.
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.7", 3001))[7].log = {
        SimulatedRsiSdk::Punch(4, 12345, 0x11, 0x5), SimulatedRsiSdk::Punch(4, 12346, 0x11, 0x5)};
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.8", 3002))[8].log = {SimulatedRsiSdk::Punch(8, 777, 0x11, 0x5)};
    pollRows.rows = {{"7", "", "10.0.0.7", true},
                     {"8", "", "10.0.0.8:3002", true},
                     {"9", "", "no address", true},
                     {"10", "", "10.0.0.10", true}};
    counter.stopAfterRounds = 1;
    Run();

    EXPECT_EQ(RowCount(), 2);  // one element of each reader in the round
    EXPECT_THAT(DayFile(), ::testing::HasSubstr("\"12345\",\"3100\""));
    EXPECT_THAT(DayFile(), ::testing::HasSubstr("\"777\",\"5\""));
    EXPECT_THAT(rsi.Calls(), Contains("rsiInitWsock 10.0.0.8:3002"));
    EXPECT_THAT(rsi.Calls(), Contains("rsiInitWsock 10.0.0.10:3001"));
    EXPECT_THAT(rsi.Calls(), Contains("rsiSetHandReader 7"));
    for (const auto& [channel, closes] : rsi.Closes()) EXPECT_EQ(closes, 1);
    EXPECT_EQ(rsi.OpenChannels(), 0);
    EXPECT_EQ(rsi.Calls().back(), "rsiCleanupWsock");
    EXPECT_TRUE(HasEvent("Open Socket RSI Ethernet Mode", "Port = 2 End at NONE"));
}

TEST_F(RsiEthLoopTest, AReaderStuckBusyHoldsTheRoundThirtySecondsAtMost) {
    auto& stuck = rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.7", 3001))[7];
    stuck.busyRequests = -1;
    stuck.log = {SimulatedRsiSdk::Punch(7, 1, 0x11, 0x5)};
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.8", 3001))[8].log = {SimulatedRsiSdk::Punch(8, 2, 0x11, 0x5)};
    pollRows.rows = {{"7", "", "10.0.0.7", true}, {"8", "", "10.0.0.8", true}};
    // The second round begins after End: its wait ends at once.
    counter.stopAfterRounds = 2;
    Run();
    EXPECT_GE(SecondsWaited(), 30.0);
    EXPECT_LT(SecondsWaited(), 31.0);
    EXPECT_THAT(rsi.Calls(), Contains("rsiGetDataLogElement -1"));
    EXPECT_EQ(RowCount(), 2);
}

TEST_F(RsiEthLoopTest, ASocketLayerThatWillNotStartEndsAnUnattendedSession) {
    rsi.startupResult = 8;
    Run();
    EXPECT_TRUE(HasEvent("Socket init failed", "Could not initialize socket."));
    EXPECT_EQ(sdkWindow.ends, 1);
    EXPECT_EQ(rsi.Calls().size(), 1u);
}

TEST_F(RsiEthLoopTest, RecordsOfTheCommunicatorTakeTheirReadersDepartment) {
    RsiCommLoop::PacketReceived(4, RsiClocks::RecordToText(SimulatedRsiSdk::Punch(0, 12345, 0x11, 0x5)));
    EXPECT_THAT(DayFile(), ::testing::HasSubstr("\"12345\",\"3100\""));
    EXPECT_EQ(RowCount(), 1);
}

}  // namespace
}  // namespace qv
