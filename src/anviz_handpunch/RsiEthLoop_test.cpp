#include "anviz_handpunch/RsiEthLoop.h"

#include "records/PunchSync.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "anviz_handpunch/HandPunchWindow_test.h"
#include "anviz_handpunch/RsiCommLoop.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "core/FakePollList_test.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "platform/events/Timer.h"
#include "records/HostImport_test.h"

namespace qv {
namespace {

using sdk::SimulatedRsiSdk;
using ::testing::Contains;

// Ends the loop after the rounds wanted: End comes as the next round begins.
struct RoundCounter {
    int rounds = 0;
    int stopAfterRounds = 1;
    void operator()() {
        if (++rounds > stopAfterRounds) SessionState::mStopRequested = true;
    }
};

// The poll list that counts the rounds (each begins at the first row) and
// that a closing window takes away: any use after that is a fault.
struct RoundPollList : test::FakePollList {
    std::function<void()> onFirst;
    bool closed = false;
    int usesAfterClose = 0;

    void Use() { usesAfterClose += closed; }
    void MoveFirst() override {
        Use();
        if (onFirst) onFirst();
        FakePollList::MoveFirst();
    }
    void MoveNext() override {
        Use();
        FakePollList::MoveNext();
    }
    bool Eof() override {
        Use();
        return FakePollList::Eof();
    }
    std::string CellText(int column) override {
        Use();
        return FakePollList::CellText(column);
    }
    classlib::Variant CellValue(int column) override {
        Use();
        return FakePollList::CellValue(column);
    }
};

class RsiEthLoopTest : public test::HostImport<3> {
  protected:
    RsiEthLoopTest() {
        MainWindow::Register(&sdkWindow);
        sdkWindow.grid = &pollRows;
        pollRows.onFirst = [this] { counter(); };
        sdk::SetRsiSdk(&rsi);
        Globals::SessionMode = 3;
        RsiDepartments::Instance().LoadLines({"4=3100"});
        // A punch's sync ends at the next turn of the loop: the rounds do not depend on the disk's pace.
        PunchSync::SetSyncForTest([](int) { return 0; });
    }
    ~RsiEthLoopTest() override {
        PunchSync::SetSyncForTest(nullptr);
        sdk::SetRsiSdk(nullptr);
        Globals::SessionMode = 0;
        SessionState::mStopRequested = false;
        SessionState::mUnloading = false;
        RsiDepartments::Instance() = RsiDepartments();
    }
    void Run() {
        int16_t all = 0;
        RsiEthLoop::EthLoopRSI(all);
    }
    std::string DayFile() { return FileText(folder().File("Data/1020000A.TCD")); }

    SimulatedRsiSdk rsi;
    RoundPollList pollRows;
    RoundCounter counter;
    test::HandPunchWindow sdkWindow;
};

TEST_F(RsiEthLoopTest, OneElementPerReaderARoundWithTheDepartmentOfItsOwnReader) {
    // Row 7 reaches a reader whose entries were made at reader 4.
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.7", 3001))[7].log = {
        SimulatedRsiSdk::Punch(4, 12345, 0x11, 0x5), SimulatedRsiSdk::Punch(4, 12346, 0x11, 0x5)};
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.8", 3002))[8].log = {SimulatedRsiSdk::Punch(8, 777, 0x11, 0x5)};
    pollRows.rows = {{"7", "", "10.0.0.7", true, "", "F"},
                     {"8", "", "10.0.0.8:3002", true, "", "F"},
                     {"9", "", "no address", true, "", "F"},
                     {"10", "", "10.0.0.10", true, "", "F"}};
    // The first round repeats what each reader may hold from before: nothing here.
    counter.stopAfterRounds = 2;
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

// Each visit says which reader was asked and what it gave; a reader that
// answers as at its last visit is not shown again round after round.
TEST_F(RsiEthLoopTest, EachVisitSaysWhichReaderWasPolledAndWhatItGave) {
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.7", 3001))[7].log = {
        SimulatedRsiSdk::Punch(7, 12345, 0x11, 0x5), SimulatedRsiSdk::Punch(7, 12346, 0x11, 0x5)};
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.8", 3001))[8];
    auto& later = rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.11", 3001))[11];
    later.log = {SimulatedRsiSdk::Punch(11, 4711, 0x11, 0x5)};
    later.elementFailures = 1;
    pollRows.rows = {{"7", "", "10.0.0.7", true, "", "F"},
                     {"9", "", "no address", true, "", "F"},
                     {"10", "", "10.0.0.10", true, "", "F"},
                     {"8", "", "10.0.0.8", true, "", "F"},
                     {"11", "", "10.0.0.11", true, "", "F"}};
    // The first round repeats what each reader may hold from before; reader 11's repeat fails and is repeated.
    counter.stopAfterRounds = 6;
    Run();

    EXPECT_EQ(sdkWindow.Shown("Reader 7 at 10.0.0.7:3001: a punch of badge 12345"), 1)
        << testing::PrintToString(sdkWindow.logs);
    EXPECT_EQ(sdkWindow.Shown("Reader 7 at 10.0.0.7:3001: a punch of badge 12346"), 1);
    EXPECT_EQ(sdkWindow.Shown("Reader 7 at 10.0.0.7:3001: holds no punches; asked again each round"), 1);
    EXPECT_EQ(sdkWindow.Shown("Reader 9 at \"no address\": no network address; the entry is passed over"), 1);
    EXPECT_EQ(sdkWindow.Shown("Reader 10 at 10.0.0.10:3001: no connection; tried again each round"), 1);
    EXPECT_EQ(sdkWindow.Shown("Reader 8 at 10.0.0.8:3001: holds no punches; asked again each round"), 1);
    // The last reader fails once, then gives its punch, then is empty.
    EXPECT_EQ(sdkWindow.Shown("Reader 11 at 10.0.0.11:3001: no element (error 2); asked again each round"),
              1);
    EXPECT_EQ(sdkWindow.Shown("Reader 11 at 10.0.0.11:3001: a punch of badge 4711"), 1);
    EXPECT_EQ(sdkWindow.Shown("Reader 11 at 10.0.0.11:3001: holds no punches"), 1);
    EXPECT_EQ(RowCount(), 3);
}

TEST_F(RsiEthLoopTest, AReaderStuckBusyHoldsTheRoundThirtySecondsAtMost) {
    auto& stuck = rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.7", 3001))[7];
    stuck.busyRequests = -1;
    stuck.log = {SimulatedRsiSdk::Punch(7, 1, 0x11, 0x5)};
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.8", 3001))[8].log = {SimulatedRsiSdk::Punch(8, 2, 0x11, 0x5)};
    pollRows.rows = {{"7", "", "10.0.0.7", true, "", "F"}, {"8", "", "10.0.0.8", true, "", "F"}};
    // End comes as the third round begins: the first repeats, which a busy reader answers at once.
    counter.stopAfterRounds = 2;
    Run();
    EXPECT_GE(SecondsWaited(), 30.0);
    EXPECT_LT(SecondsWaited(), 31.0);
    EXPECT_THAT(rsi.Calls(), Contains("rsiGetDataLogElement -1"));
    EXPECT_EQ(RowCount(), 2);
}

// A reader alone keeps the record it sent until its next normal request:
// while the sync of its last punch is held it gets none, the round waits for
// it, and once the disk has the punch the reader is asked anew.
TEST_F(RsiEthLoopTest, NoReaderIsAskedAnewWhileItsLastPunchIsNotOnTheDisk) {
    auto& reader = rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.7", 3001))[7];
    reader.log = {SimulatedRsiSdk::Punch(7, 12345, 0x11, 0x5), SimulatedRsiSdk::Punch(7, 12346, 0x11, 0x5)};
    pollRows.rows = {{"7", "", "10.0.0.7", true, "", "F"}};
    const auto normalRequests = [&] {
        return std::count(rsi.Calls().begin(), rsi.Calls().end(), "rsiGetDataLogElement 0");
    };
    long normalWhileHeld = -1;
    events::Timer release(5);
    release.SetAutoReset(false);
    release.Elapsed.Connect([&] {
        normalWhileHeld = normalRequests();
        PunchSync::SetSyncForTest([](int) { return 0; });
        PunchSync::EndHeldForTest(0);
    });
    pollRows.onFirst = [&] {
        counter();
        // Round 1 repeats (nothing held); round 2 brings the first punch, whose sync is held.
        if (counter.rounds == 2) PunchSync::SetSyncForTest([](int) { return PunchSync::kHeld; });
        if (counter.rounds == 3) release.Start();
    };
    counter.stopAfterRounds = 6;
    Run();

    EXPECT_EQ(normalWhileHeld, 1) << testing::PrintToString(rsi.Calls());
    EXPECT_EQ(RowCount(), 2);
    EXPECT_TRUE(reader.log.empty());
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

TEST_F(RsiEthLoopTest, ClosingTheWindowMidRoundEndsItWithoutTouchingThePollListAgain) {
    // Reader 7 is busy until the repeated request; the window closes during that wait.
    auto& busy = rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.7", 3001))[7];
    busy.busyRequests = -1;
    busy.log = {SimulatedRsiSdk::Punch(7, 1, 0x11, 0x5)};
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.8", 3001))[8].log = {SimulatedRsiSdk::Punch(8, 2, 0x11, 0x5)};
    pollRows.rows = {{"7", "", "10.0.0.7", true, "", "F"}, {"8", "", "10.0.0.8", true, "", "F"}};
    counter.stopAfterRounds = 5;
    events::Timer::SingleShot(2000, [this] {
        // As the close path does: the session is told to stop and the poll list goes.
        SessionState::mUnloading = true;
        SessionState::mStopRequested = true;
        pollRows.closed = true;
        sdkWindow.grid = nullptr;
    });
    Run();

    EXPECT_EQ(pollRows.usesAfterClose, 0);
    EXPECT_LT(SecondsWaited(), 5.0);
    // The element reader 7 handed over on the repeated request is stored; reader 8 keeps its punch.
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(rsi.FindSite(SimulatedRsiSdk::SocketKey("10.0.0.8", 3001))->at(8).log.size(), 1u);
    EXPECT_EQ(rsi.OpenChannels(), 0);
}

TEST_F(RsiEthLoopTest, RoundsThatBringNothingRestAndEndReturnsAtOnce) {
    // No address, no socket, an empty reader: nothing to serve, round after round.
    rsi.AddSite(SimulatedRsiSdk::SocketKey("10.0.0.7", 3001))[7];
    pollRows.rows = {{"1", "", "", true, "", "F"}, {"2", "", "10.0.0.99", true, "", "F"}, {"7", "", "10.0.0.7", true, "", "F"}};
    counter.stopAfterRounds = 1000000;
    events::Timer::SingleShot(10000, [] { SessionState::mStopRequested = true; });
    Run();

    // One round a second at most (the pause), and End ends the pause at once.
    EXPECT_LE(counter.rounds, 11);
    EXPECT_GE(counter.rounds, 5);
    EXPECT_LT(SecondsWaited(), 10.1);
}

TEST_F(RsiEthLoopTest, ACallOverEthernetNeedsNoSerialPortAndItsPauseEndsAtEnd) {
    sdkWindow.line.RefuseOpen(true);  // a PC without that COM port
    Globals::ConnectionType = 4;
    Globals::SessionMode = 4;
    int calls = 0;
    double endedAt = 0;
    auto& families = SessionFamilies::Instance();
    const auto outBound = families.OutBound;
    families.OutBound = [&] {
        ++calls;
        // End comes 100 ms into the pause after the call.
        events::Timer::SingleShot(100, [&] {
            endedAt = SecondsWaited();
            sdkWindow.EndButton_Click();
        });
    };
    RsiCommLoop::CommLoopRSI();
    families.OutBound = outBound;
    Globals::ConnectionType = 0;

    EXPECT_EQ(calls, 1);
    for (const auto& [event, text] : Events()) EXPECT_NE(event, "Invalid Com Port") << text;
    // The session says it reaches the readers over the network, as the Host loop does.
    EXPECT_TRUE(HasEvent("Open Socket RSI Ethernet Mode", "Port = 2 End at NONE"));
    EXPECT_FALSE(HasEvent("Open Comm RSI modem Mode", "Port = 2 End at NONE"));
    EXPECT_THAT(sdkWindow.statuses, Contains("Polling Ethernet Terminals"));
    EXPECT_THAT(sdkWindow.statuses, ::testing::Not(Contains("Polling LAN Terminals")));
    EXPECT_EQ(sdkWindow.ends, 1);
    EXPECT_GT(endedAt, 0);
    EXPECT_LT(SecondsWaited() - endedAt, 0.05);
}

}  // namespace
}  // namespace qv
