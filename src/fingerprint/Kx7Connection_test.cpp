// The three links of a fingerprint clock, seen from the simulated control
// (and, for the modem, from the fake serial line of the main window).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/DialString.h"
#include "core/SessionState.h"
#include "fingerprint/Kx7EthernetConnection.h"
#include "fingerprint/Kx7Installation_test.h"
#include "fingerprint/Kx7ModemConnection.h"
#include "fingerprint/Kx7SerialConnection.h"
#include "platform/classlib/Exception.h"
#include "platform/events/Timer.h"

namespace qv {
namespace {

using testing::ElementsAre;

class Kx7ConnectionTest : public ::testing::Test {
  protected:
    test::Kx7Installation fp;
};

TEST_F(Kx7ConnectionTest, SerialConnectsOnThePortWithTheDeviceNumberAndDisconnectsOnce) {
    // The simulated control finds a serial clock by "COM", port and device number, so this key
    // must agree with the Init below.
    test::ZkemDeviceBuilder(fp.Zk(), "COM2:7");
    Kx7SerialConnection connection;
    connection.Init(2, 7);
    EXPECT_EQ(connection.DeviceNumber(), 7);
    // Compares addresses: the link works on the control of the form and not on one of its own.
    // That is why fp.Zk() sees its calls.
    EXPECT_EQ(&connection.CZKEM(), &frmCZKEM::CZKEM1());
    ASSERT_TRUE(connection.Connect());
    EXPECT_TRUE(connection.IsConnected());
    connection.Disconnect();
    // The second call must not reach the control, which is why the list below holds a single
    // Disconnect.
    connection.Disconnect();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("ConnectSerial(2,7,9600)", "Disconnect()"));
}

TEST_F(Kx7ConnectionTest, ARefusedLinkIsReportedByConnectAlone) {
    test::ZkemDeviceBuilder(fp.Zk(), "COM2:7")->refuseConnect = true;
    Kx7SerialConnection connection;
    connection.Init(2, 7);
    EXPECT_FALSE(connection.Connect());
    // Nothing was connected, so nothing is sent: only the ConnectSerial appears.
    connection.Disconnect();
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("ConnectSerial(2,7,9600)"));
}

TEST_F(Kx7ConnectionTest, AFailedConnectNamesWhereItTriedAndWhatFailed) {
    test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.5:4371")->refuseConnect = true;
    test::ZkemDeviceBuilder(fp.Zk(), "COM2:7")->failing["ConnectSerial"] = 4;
    // Returns the base type so that the table can hold both kinds of link.
    const auto ethernet = [](const std::string& address) {
        auto link = std::make_shared<Kx7EthernetConnection>();
        link->Init(address);
        return std::shared_ptr<IKx7Connection>(link);
    };
    const auto serial = [](int32_t port, int32_t device) {
        auto link = std::make_shared<Kx7SerialConnection>();
        link->Init(port, device);
        return std::shared_ptr<IKx7Connection>(link);
    };
    const struct {
        std::shared_ptr<IKx7Connection> link;
        const char* failure;
    } cases[] = {
        {ethernet("10.0.0.5:4371"), "10.0.0.5:4371: Connection refused"},
        {ethernet(" 10.0.0.9 "), "10.0.0.9:4370: No answer (time-out)"},
        {serial(3, 1), "COM3 device 1: No answer (time-out)"},
        // Any other error: the control's own text for it.
        {serial(2, 7), "COM2 device 7: Parameter is incorrect"},
    };
    for (const auto& c : cases) {
        Kx7Clock clock;
        // The failure text comes from the link's target and the error, not from the clock name:
        // "DOOR" appears in none of the expected texts.
        clock.Init(c.link, "DOOR", "1_x");
        EXPECT_FALSE(clock.Connect()) << c.failure;
        EXPECT_EQ(clock.ConnectFailure(), c.failure);
    }
}

TEST_F(Kx7ConnectionTest, EthernetAddressGivesHostAndPort) {
    const struct {
        const char* address;
        const char* host;
        double port;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5", 4370},      {" 10.0.0.5 : 5005 ", "10.0.0.5", 5005},
        {"10.0.0.5:4371", "10.0.0.5", 4371}, {"10.0.0.5:", "10.0.0.5", 0},
        {"10.0.0.5:abc", "10.0.0.5", 0},     {"10.0.0.5:80:90", "10.0.0.5", 80},
    };
    for (const auto& c : cases) {
        Kx7EthernetConnection connection;
        connection.Init(c.address);
        EXPECT_EQ(connection.HostAddress(), c.host) << c.address;
        EXPECT_EQ(connection.TcpPort(), c.port) << c.address;
        EXPECT_EQ(connection.DeviceNumber(), 1);
    }
    Kx7EthernetConnection empty;
    // An empty address is refused by Init already, before any attempt to connect.
    EXPECT_THROW(empty.Init(""), classlib::RuntimeError);
}

TEST_F(Kx7ConnectionTest, EthernetConnectsToAddressAndPort) {
    fp.Device();
    Kx7EthernetConnection connection;
    connection.Init("10.0.0.5");
    EXPECT_TRUE(connection.Connect());
    connection.Disconnect();
    connection.Disconnect();
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("ConnectNetwork(10.0.0.5,4370)", "Disconnect()"));
}

// The text is put in upper case, and AT is added only where it is missing: " z" becomes "AT Z",
// while " at&f" keeps its leading space and gets no second AT. Empty text gives "ATZ".
TEST_F(Kx7ConnectionTest, InitStringIsNormalised) {
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {{"", "ATZ"},
                 {"e1q0v1x4s0=1", "ATE1Q0V1X4S0=1"},
                 {"atz", "ATZ"},
                 {" at&f", " AT&F"},
                 {" z", "AT Z"},
                 {"ATE1Q0V1X4S0=1", "ATE1Q0V1X4S0=1"}};
    for (const auto& c : cases) EXPECT_EQ(Kx7ModemConnection::SetInitString(c.given), c.stored) << c.given;
}

// The phone number is given with spaces around it and the init string in lower case without AT.
// The clock answers only under the trimmed number.
class Kx7ModemConnectionTest : public Kx7ConnectionTest {
  protected:
    Kx7ModemConnectionTest() {
        test::ZkemDeviceBuilder(fp.Zk(), "COM2:7:5551234");
        connection.Init(2, 7, " 5551234 ", "e1q0v1x4s0=1");
    }
    Kx7ModemConnection connection;
};

TEST_F(Kx7ModemConnectionTest, InitialisesTheModemShowsItsReplyClosesThePortThenDials) {
    test::FakeSerialLine& line = fp.window.line;
    // Plays the modem: whatever is written, this reply comes back.
    line.OnWrite([&](const std::string&) { line.Push("ATZ\r\r\nOK\r\n"); });
    ASSERT_TRUE(connection.Connect());
    EXPECT_EQ(line.Written(), "ATE1Q0V1X4S0=1\r");
    EXPECT_EQ(line.OpenedPort(), 2);
    EXPECT_EQ(line.LineSettings(), serial::SerialSettings::Parse("9600,N,8,1"));
    // The port has to be closed before the control dials, because the control opens the same COM2
    // itself.
    EXPECT_FALSE(line.PortOpen());
    // Each line end is shown as one CR LF: the lone CR after the echoed "ATZ" gains an LF, and the
    // pairs after it stay as they are.
    EXPECT_EQ(fp.window.display, "3/15/2024 10:45:00 AM Initialize Modem\r\nATZ\r\n\r\nOK\r\n");
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("ConnectModem(2,7,9600,5551234)"));
    EXPECT_EQ(connection.Target(), "COM2 device 7 by phone 5551234");
}

// A reply without a carriage return is not shown, and the display keeps its first line only. The
// modem's answer does not decide whether the number is dialled.
TEST_F(Kx7ModemConnectionTest, ASilentModemOrAReplyWithoutCarriageReturnStillDials) {
    test::FakeSerialLine& line = fp.window.line;
    line.OnWrite([&](const std::string&) { line.Push("NO ANSWER"); });
    EXPECT_TRUE(connection.Connect());
    EXPECT_EQ(fp.window.display, "3/15/2024 10:45:00 AM Initialize Modem\r\n");
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("ConnectModem(2,7,9600,5551234)"));
}

TEST_F(Kx7ModemConnectionTest, AModemThatKeepsTalkingIsReadForTenRoundsOnly) {
    test::FakeSerialLine& line = fp.window.line;
    line.OnWrite([&](const std::string&) { line.Push("x"); });
    // Sends another character every 100 ms, so a wait for silence would never end. The timer can
    // only fire because Connect lets events run while it reads.
    events::Timer chatter(100);
    chatter.Elapsed.Connect([&] { line.Push("x"); });
    chatter.Start();
    EXPECT_TRUE(connection.Connect());
    EXPECT_FALSE(line.PortOpen());
    EXPECT_THAT(fp.Zk().Calls(), ElementsAre("ConnectModem(2,7,9600,5551234)"));
}

TEST_F(Kx7ModemConnectionTest, AStopInTheTurnAfterTheFirstLineSendsTheModemNothing) {
    test::FakeSerialLine& line = fp.window.line;
    line.OnWrite([&](const std::string&) { line.Push("OK\r\n"); });
    // End pressed while the window shows "Initialize Modem".
    events::Timer end(1);
    end.Elapsed.Connect([&] {
        end.Stop();
        SessionState::mStopSession = true;
    });
    end.Start();
    const bool connected = connection.Connect();
    // The stop flag is static and would carry over into later tests, so it is cleared before the
    // results are checked.
    SessionState::Reset();
    EXPECT_FALSE(connected);
    EXPECT_EQ(line.Written(), "");
    EXPECT_FALSE(line.PortOpen());
    EXPECT_TRUE(fp.Zk().Calls().empty());
}

TEST_F(Kx7ModemConnectionTest, APhoneNumberWithCommandsIsRefusedBeforeAnythingIsSent) {
    Kx7ModemConnection bad;
    // Init takes the number as it is; the check is made in Connect. It comes before the port is
    // used, so not even the init string is sent.
    bad.Init(2, 7, "555;ATH", "");
    EXPECT_THROW(bad.Connect(), classlib::ArgumentException);
    EXPECT_EQ(fp.window.line.Written(), "");
    EXPECT_TRUE(fp.Zk().Calls().empty());
}

}  // namespace
}  // namespace qv
