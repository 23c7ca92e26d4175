/*
 * Runs whole HandPunch sessions against a simulated hand-reader SDK and judges them by the
 * imported rows, the event log and the day file. A test puts its own outbound step into
 * SessionFamilies and starts CommLoopRSI, and the step dials, polls and disconnects through the
 * communicator. CommLoopRSI returns when the session ends, so the step, a record handler or the
 * end time has to end it. Some tests replace the disk sync through PunchSync to see what a poll
 * does while records are not yet on the disk.
 */
#include "anviz_handpunch/RsiCommLoop.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "anviz_handpunch/HandPunchFamily.h"
#include "anviz_handpunch/HandPunchWindow_test.h"
#include "anviz_handpunch/RsiDepartments.h"
#include "anviz_handpunch/RsiPunchFile.h"
#include "platform/classlib/VbDate.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "records/HostImport_test.h"
#include "records/PunchSync.h"
#include "tests/support/FakeSerialLine.h"

namespace qv {
namespace {

using sdk::SimulatedRsiSdk;

// Sets up the state a session reads: main window, SDK, session families, departments and globals.
// These are shared by the whole process, so the destructor puts them back by hand; a setting left
// behind would reach the next test.
class RsiCommLoopTest : public test::HostImport<3> {
  protected:
    RsiCommLoopTest() {
        MainWindow::Register(&portWindow);
        sdk::SetRsiSdk(&rsi);
        // Copied before a test sets OutBound, so that restoring it also drops the test's lambda,
        // whose references to the test's locals are dead by then.
        saved = SessionFamilies::Instance();
        HandPunchFamily::Register();
        // Reader 4 belongs to department 3100. The punches below carry 0x5 instead, so the 3100
        // expected in the day file has to come from this table.
        RsiDepartments::Instance().LoadLines({"4=3100"});
        Globals::SessionMode = 2;
        Globals::ConnectionType = 1;
    }
    ~RsiCommLoopTest() override {
        SessionFamilies::Instance() = saved;
        sdk::SetRsiSdk(nullptr);
        Globals::SessionMode = 0;
        Globals::ConnectionType = 0;
        SessionState::mStopRequested = false;
        RsiDepartments::Instance() = RsiDepartments();
    }

    SimulatedRsiSdk rsi;
    test::HandPunchWindow portWindow;
    SessionFamilies saved;
};

// The step runs once a round and End is clicked in the second, so two calls are expected. The
// first empties reader 4; the second finds nothing new, and the row count of 2 shows that no punch
// is imported twice.
TEST_F(RsiCommLoopTest, EachRoundCallsTheOutboundStepWhichPollsThroughTheCommunicator) {
    auto& site = rsi.AddSite(SimulatedRsiSdk::ModemKey(1, "5551234"));
    site[0];  // empty: the readers after it are still collected
    site[4].log = {SimulatedRsiSdk::Punch(4, 12345, 0x11, 0x5), SimulatedRsiSdk::Punch(4, 12346, 0x11, 0x5)};
    int calls = 0;
    SessionFamilies::Instance().OutBound = [&] {
        IRsiCommunicator* rsiClocks = SessionFamilies::Instance().RsiClocks();
        ASSERT_NE(rsiClocks, nullptr);
        if (rsiClocks->Connect(1, "5551234", 2, 9600, 0, 4, "ATZ")) rsiClocks->PollTillEmpty();
        rsiClocks->Disconnect();
        if (++calls == 2) portWindow.EndButton_Click();
    };
    RsiCommLoop::CommLoopRSI();

    EXPECT_EQ(calls, 2);
    EXPECT_EQ(RowCount(), 2);
    EXPECT_THAT(FileText(folder().File("Data/1020000A.TCD")), ::testing::HasSubstr("\"12345\",\"3100\""));
    EXPECT_TRUE(HasEvent("Open Comm RSI modem Mode", "Port = 2 End at NONE"));
    EXPECT_FALSE(portWindow.line.PortOpen());
}

// A reader keeps the record it sent until its next normal request: while the
// syncs of the last records are held, neither reader of the call gets one;
// both gave a record before the call waited (their syncs overlap), and once
// the disk has them the call goes on and empties both.
TEST_F(RsiCommLoopTest, NoReaderIsAskedAnewWhileItsLastPunchIsNotOnTheDisk) {
    auto& site = rsi.AddSite(SimulatedRsiSdk::ModemKey(1, "5551234"));
    site[1].log = {SimulatedRsiSdk::Punch(1, 12345, 0x11, 0x5), SimulatedRsiSdk::Punch(1, 12346, 0x11, 0x5)};
    site[2].log = {SimulatedRsiSdk::Punch(2, 777, 0x11, 0x5), SimulatedRsiSdk::Punch(2, 778, 0x11, 0x5)};
    const auto normalRequests = [&] {
        return std::count(rsi.Calls().begin(), rsi.Calls().end(), "rsiGetDataLogElement 0");
    };
    long normalAtWait = -1;
    int rowsAtWait = -1;
    SessionFamilies::Instance().OutBound = [&] {
        RsiCommunicator* communicator = RsiCommLoop::Communicator();
        // The session's own check is copied before it is replaced, and the wrapper holds that copy
        // by value because this step's locals are gone once it returns.
        const auto inner = communicator->MayAsk;
        communicator->MayAsk = [&, inner](int32_t address, bool wait) {
            // The first waiting call is the moment of interest: the counts are taken before the
            // held syncs are let go, and from then on syncs succeed at once so that the wait
            // inside inner can end.
            if (wait && normalAtWait < 0) {
                normalAtWait = normalRequests();
                rowsAtWait = RowCount();
                PunchSync::SetSyncForTest([](int) { return 0; });
                PunchSync::EndHeldForTest(0);
            }
            const bool ok = inner(address, wait);
            // Past the session's own first sync, the punches' syncs are held.
            if (normalAtWait < 0) PunchSync::SetSyncForTest([](int) { return PunchSync::kHeld; });
            return ok;
        };
        if (communicator->Connect(1, "5551234", 2, 9600, 1, 2, "")) communicator->PollTillEmpty();
        communicator->Disconnect();
        portWindow.EndButton_Click();
    };
    RsiCommLoop::CommLoopRSI();
    PunchSync::SetSyncForTest(nullptr);

    // Two normal requests and two rows at the wait mean one punch from each reader. A third
    // request would have let a reader drop a punch that the disk did not have yet.
    EXPECT_EQ(normalAtWait, 2) << testing::PrintToString(rsi.Calls());
    EXPECT_EQ(rowsAtWait, 2);
    EXPECT_EQ(RowCount(), 4);
    EXPECT_TRUE(site[1].log.empty());
    EXPECT_TRUE(site[2].log.empty());
}

// End is clicked from inside the record handler, so the stop arrives in the middle of a poll with
// 97 punches still to come. The row count of 3 shows that the record being handled is kept and
// that none follows.
TEST_F(RsiCommLoopTest, EndStopsAPollInProgress) {
    rsi.AddSite(SimulatedRsiSdk::ModemKey(1, "5551234"))[1].log.assign(
        100, SimulatedRsiSdk::Punch(1, 12345, 0x11, 0x5));
    SessionFamilies::Instance().OutBound = [&] {
        IRsiCommunicator* rsiClocks = SessionFamilies::Instance().RsiClocks();
        RsiCommLoop::Communicator()->PacketReceived = [&](int32_t address, const std::string& record) {
            RsiCommLoop::PacketReceived(address, record);
            if (RowCount() == 3) portWindow.EndButton_Click();
        };
        if (rsiClocks->Connect(1, "5551234", 2, 9600, 1, 1, "")) rsiClocks->PollTillEmpty();
        rsiClocks->Disconnect();
    };
    RsiCommLoop::CommLoopRSI();
    EXPECT_EQ(RowCount(), 3);
}

TEST_F(RsiCommLoopTest, ADayFileThatCannotBeOpenedEndsTheSession) {
    // A directory in the place of the day file makes opening it fail. The session must then end
    // before its first round, which the zero calls show.
    std::filesystem::create_directories(folder().File("Data/1020000A.TCD"));
    int calls = 0;
    SessionFamilies::Instance().OutBound = [&] { ++calls; };
    RsiCommLoop::CommLoopRSI();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(portWindow.ends, 1);
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(Events().back().first, "Couldn't open daily archive file.");
    EXPECT_THAT(Events().back().second, ::testing::StartsWith("System error "));
}


TEST_F(RsiCommLoopTest, AnAutoStartedSessionEndsAtItsEndTime) {
    SessionState::mAutoStartActive = true;
    Globals::EndTime = classlib::Variant("15:00");
    SessionFamilies::Instance().OutBound = [] {};
    RsiCommLoop::CommLoopRSI();
    EXPECT_TRUE(SessionState::mAutoEnded);
    EXPECT_EQ(portWindow.ends, 1);
    // 14:30 to 15:00, in rounds of a second.
    EXPECT_NEAR(SecondsWaited(), 1800, 2);
    SessionState::mAutoStartActive = false;
    SessionState::mAutoEnded = false;
    Globals::EndTime = classlib::Variant("NONE");
}

// Auto, whose first entry's sync takes too long: that call ends with it, its
// reader keeping what the disk has not taken, and says so; the session goes
// on, and at the next entry's time its call asks for a sync first and, as the
// disk takes it, empties that entry's reader.
TEST_F(RsiCommLoopTest, AutoCallsTheNextEntryAtItsTimeAfterASyncTookTooLong) {
    auto& first = rsi.AddSite(SimulatedRsiSdk::ModemKey(1, "5551234"));
    first[1].log = {SimulatedRsiSdk::Punch(1, 12345, 0x11, 0x5), SimulatedRsiSdk::Punch(1, 12346, 0x11, 0x5)};
    auto& second = rsi.AddSite(SimulatedRsiSdk::ModemKey(1, "5559999"));
    second[1].log = {SimulatedRsiSdk::Punch(1, 777, 0x11, 0x5), SimulatedRsiSdk::Punch(1, 778, 0x11, 0x5)};
    const auto limit = RsiPunchFile::SyncLimit;
    RsiPunchFile::SyncLimit = std::chrono::milliseconds(200);
    bool held = false;
    // While held is set, a sync is reported as still pending; otherwise the real fdatasync runs,
    // and errno is read only after it failed.
    PunchSync::SetSyncForTest([&](int fd) { return held ? PunchSync::kHeld : (::fdatasync(fd) == 0 ? 0 : errno); });
    const classlib::OleDate start = classlib::Now();
    // Dates count in days, so ten minutes are 10 / 1440 of one.
    const classlib::OleDate secondAt(start.value + 10.0 / (24 * 60));
    std::vector<std::string> outcomes;
    classlib::OleDate secondCalled{};
    // The step runs every round and picks its work by state: no outcome yet means the first entry,
    // the time reached means the second, and the rounds between return without adding an outcome.
    SessionFamilies::Instance().OutBound = [&] {
        RsiCommunicator* communicator = RsiCommLoop::Communicator();
        if (outcomes.empty()) {
            // The disk holds the syncs from the first punch's on.
            communicator->PacketReceived = [&](int32_t address, const std::string& record) {
                held = true;
                RsiCommLoop::PacketReceived(address, record);
            };
            if (communicator->Connect(1, "5551234", 2, 9600, 1, 1, "")) communicator->PollTillEmpty();
        } else if (classlib::Now().value >= secondAt.value) {
            // The disk has taken them by then.
            held = false;
            PunchSync::EndHeldForTest(0);
            secondCalled = classlib::Now();
            // The first entry's handler would set held again with the next punch, so the plain
            // import is put back before the second call.
            communicator->PacketReceived = &RsiCommLoop::PacketReceived;
            if (communicator->Connect(1, "5559999", 2, 9600, 1, 1, "")) communicator->PollTillEmpty();
            portWindow.EndButton_Click();
        } else {
            return;
        }
        outcomes.push_back(communicator->Outcome());
        communicator->Disconnect();
    };
    RsiCommLoop::CommLoopRSI();
    PunchSync::SetSyncForTest(nullptr);
    RsiPunchFile::SyncLimit = limit;

    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_THAT(outcomes[0], ::testing::HasSubstr("the last records did not reach the disk and stay on the readers"));
    EXPECT_THAT(outcomes[0], ::testing::Not(::testing::HasSubstr("hold no punches")));
    EXPECT_EQ(outcomes[1], "2 records collected");
    EXPECT_NEAR((secondCalled.value - secondAt.value) * 24 * 3600, 0, 2);
    // One row came from the first reader before its sync stalled, and two from the second.
    EXPECT_EQ(RowCount(), 3);
    // The first entry's reader keeps its second punch, never sent.
    EXPECT_EQ(first[1].log.size(), 2u);
    EXPECT_TRUE(second[1].log.empty());
    const auto events = Events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& row) { return row.first == "System Error"; }), 1);
}

}  // namespace
}  // namespace qv
