// The clock facade through the real serial port on a pseudo-terminal (and a
// Prodigy over TWAA): connect, show the start of the download, read the
// punches to the end of data, ask the model, and write the punches into the
// call's punch file through the transfer.
#include "ats/ATSClockInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ats/AtsBytes_test.h"

#include "ats/AtsLineFixture_test.h"
#include "comm/ProtocolChar.h"
#include "platform/serial/SerialPort.h"
#include "records/TransferPunchCodes.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SimulatedTwaaClock.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using testing::ElementsAre;

using test::RS;
// Badge 1234 in at 08:00 (department 12, job 7) and out at 16:30 on 15 March 2024, clock 1.
const std::string kPunchFile =
    "\"1\",\"0\",\"1234\",\"12\",\"7\",\"\",\"\",\"I\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"\"\r\n"
    "\"1\",\"0\",\"1234\",\"\",\"\",\"\",\"\",\"O\",\"\",\"\",\"2024/3/15\",\"16:30\",\"\",\"\"\r\n";

class ATSClockInfoTest : public test::AtsLineTest {
  protected:
    // The port opens the pseudo-terminal through the resolver, and ptyWindow takes the place of
    // the base fixture's window so that the code under test finds this port.
    ATSClockInfoTest() : port(pty.Resolver()), ptyWindow(port) {
        ptyWindow.endWithoutStep = false;
        MainWindow::Register(&ptyWindow);
        // Small steps: the clock answers in real time while the facade waits in virtual time.
        time.SetYieldStep(std::chrono::microseconds(10));
        // PunchFile() reads from the folder of this name, so the two must agree.
        Globals::ClockName = "FRONT";
    }
    // Runs before the members are destroyed, so the registered window is never one that is already
    // gone.
    ~ATSClockInfoTest() override { MainWindow::Register(&window); }

    // Reads every packet to the end of data into the call's punch file; the packets read.
    std::vector<std::string> Upload(ATSClockInfo& info) {
        ptyWindow.OpenFile();
        std::vector<std::string> packets;
        auto parser = info.GetParser();
        // EOT is the only regular end. Empty text means a failed read and must leave the loop too,
        // or a dead line would be polled forever.
        for (std::string packet = info.ReadPacket(); packet != ProtocolChar::EOT(); packet = info.ReadPacket()) {
            EXPECT_FALSE(packet.empty());
            if (packet.empty()) break;
            packets.push_back(packet);
            // Converted before the answer: once acknowledged, the clock lets go of the packet. One
            // the parser makes nothing of is acknowledged as well.
            if (auto punch = parser->Parse(packet)) Transfer::ConvertTcdPacket(*punch);
            info.Answer(true);
        }
        // Closed here so that PunchFile() finds the whole text on disk.
        classlib::TextFile::Close(Globals::TcdFileNumber);
        return packets;
    }
    std::string PunchFile() const { return Text(install.folder.File("FRONT/03150001.TCD")); }

    // The order of these three is needed: the port is built from pty and the window from the port,
    // and they are destroyed in reverse.
    test::PseudoTerminal pty;
    serial::SerialPort port;
    test::SerialTestWindow ptyWindow;
};

// type is the clock type of the poll list entry, which selects the parser; eSeries sets how the
// simulated clock answers the model query.
struct ModelUpload {
    int type;
    bool eSeries;
    std::vector<std::string> packets;
    std::string model;
};

class ATSClockInfoUploadTest : public ATSClockInfoTest, public testing::WithParamInterface<ModelUpload> {};

TEST_P(ATSClockInfoUploadTest, PunchesReachThePunchFile) {
    const ModelUpload& c = GetParam();
    ASSERT_GE(pty.MasterFd(), 0);
    Use(2, c.type);
    SimulatedAtsClock::Options options;
    options.packets = c.packets;
    options.eSeries = c.eSeries;
    SimulatedAtsClock clock(options);
    clock.Attach(pty);

    ATSClockInfo info;
    info.Init(Entry(1));
    ASSERT_TRUE(info.Connect());
    EXPECT_EQ(port.Settings(), "9600,O,7,2");
    info.DisplayMessage("STARTING DOWNLOAD", classlib::Variant(3));
    EXPECT_EQ(Upload(info).size(), 2u);
    EXPECT_EQ(clock.Acks(), 2);
    // Asked after the upload on purpose: with no packet left to judge by, detection has to send
    // "S00", which is why that command follows the display text below.
    EXPECT_EQ(info.GetClockType(), c.model);
    EXPECT_THAT(clock.Commands(), ElementsAre("D00STARTING DOWNLOAD" + RS + "3" + RS, "S00" + RS));
    info.Disconnect();
    EXPECT_FALSE(port.PortOpen());

    EXPECT_EQ(PunchFile(), kPunchFile);
}

// Both packet layouts must give the same punch file. Code 1 becomes the "I" line and code 5 the
// "O" line. The E-Series out punch carries department 12, yet the expected out line leaves that
// field empty.
INSTANTIATE_TEST_SUITE_P(
    Models, ATSClockInfoUploadTest,
    testing::Values(ModelUpload{2, true,
                                {SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12", "7"),
                                 SimulatedAtsClock::ESeriesPunch(5, "1234", "2403151630", "12")},
                                "ESeries"},
                    ModelUpload{6, false,
                                {SimulatedAtsClock::TaggedPunch(1, "1234", "2403150800", "12", "7"),
                                 SimulatedAtsClock::TaggedPunch(5, "1234", "2403151630")},
                                "CyberSeries"}));

TEST_F(ATSClockInfoTest, ProdigyOverTwaaReachesThePunchFile) {
    // Type 7 on connection 4 meets none of the factory's classic conditions, so this clock gets
    // the TWAA communicator.
    Use(4, 7);
    test::SimulatedTwaaClock::Options options;
    options.punches = {SimulatedAtsClock::TaggedPunch(1, "1234", "2403150800", "12", "7"),
                       SimulatedAtsClock::TaggedPunch(2, "1234", "2403151630")};
    test::SimulatedTwaaClock clock(options);
    ATSClockInfo info;
    // Listen() gives the port number, so the simulated clock has to be listening before the entry
    // is made.
    info.Init(Entry(1, "127.0.0.1:" + std::to_string(clock.Listen())));
    ASSERT_TRUE(info.Connect());
    info.DisplayMessage("STARTING DOWNLOAD", classlib::Variant(3));
    EXPECT_EQ(Upload(info).size(), 2u);
    EXPECT_EQ(info.GetClockType(), "CyberSeries");
    info.Disconnect();
    // Over TWAA the closing RS is gone from the command while the one before the 3 stays, and the
    // model is asked with "WDC" instead of "S00".
    EXPECT_THAT(clock.Commands(), ElementsAre("D00STARTING DOWNLOAD" + RS + "3", "WDC"));
    EXPECT_EQ(PunchFile(), kPunchFile);
}

TEST_F(ATSClockInfoTest, DisplayTextAloneHasOneSeparator) {
    ASSERT_GE(pty.MasterFd(), 0);
    SimulatedAtsClock clock({});
    clock.Attach(pty);
    ATSClockInfo info;
    info.Init(Entry(1));
    ASSERT_TRUE(info.Connect());
    // Without a second value the only RS is the one SendMessage adds.
    info.DisplayMessage("HELLO");
    info.LockClock();
    info.UnlockClock();
    EXPECT_THAT(clock.Commands(), ElementsAre("D00HELLO" + RS, "O00" + RS, "O10" + RS));
    EXPECT_EQ(info.Name(), "FRONT");
    EXPECT_EQ(info.ID(), 1);
}

}  // namespace
}  // namespace qv
