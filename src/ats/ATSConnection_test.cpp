// The classic connections (serial line, modem, TCP) and the choice of
// connection and communicator by transmission method and clock type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "ats/ATSClassicCommunicator.h"
#include "ats/ATSCommunicatorFactory.h"
#include "ats/ATSConnectionStatic.h"
#include "ats/ATSEthernetConnection.h"
#include "ats/ATSFrames.h"
#include "ats/ATSModemConnection.h"
#include "ats/ATSSerialConnection.h"
#include "ats/ATSTWAACommunicator.h"
#include "ats/ATSTWAAConnection.h"
#include "ats/AtsLineFixture_test.h"
#include "comm/IPAddress.h"
#include "comm/IPEndPoint.h"
#include "comm/IPEndPointStatic.h"
#include "platform/events/MessageLoop.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using testing::ElementsAre;

class ATSConnectionTest : public test::AtsLineTest {};

// Connect has to open the port, set it and finish one status poll with a clock other than unit 1,
// so that a fixed unit number would show.
TEST_F(ATSConnectionTest, SerialHandshakeOpensThePortAtTheClocksSettings) {
    SimulatedAtsClock::Options options;
    options.unit = 3;
    SimulatedAtsClock& clock = Clock(options);
    auto connection = NewATSSerialConnection(3, "FRONT", 2);
    ASSERT_TRUE(connection->Connect());
    EXPECT_TRUE(line.PortOpen());
    EXPECT_EQ(line.OpenedPort(), 2);
    EXPECT_EQ(line.Settings(), "9600,O,7,2");
    // The unit travels as the character 32 plus its number: unit 3 is 35, which is 0x23. The 0x53
    // behind it is the "S" of the status poll.
    EXPECT_EQ(clock.Received(), "\x05\x21\x23\x53\x04");
    // The port was emptied after the pause: nothing is left to receive.
    EXPECT_EQ(connection->Receive(), "");
    connection->Disconnect();
    EXPECT_FALSE(line.PortOpen());
    // Disconnect must be harmless on a line that is already closed.
    connection->Disconnect();
}

TEST_F(ATSConnectionTest, SerialSessionPortIsReappliedNotReopened) {
    Clock({});
    line.SetCommPort(2);
    // The port is opened here, outside the connection, so it is not the connection's to close.
    line.SetPortOpen(true);
    // The count is taken before Connect, so a rise proves that the settings were applied again on
    // the open port.
    const int applied = line.SettingsApplied();
    auto connection = NewATSSerialConnection(1, "FRONT", 2);
    ASSERT_TRUE(connection->Connect());
    EXPECT_GT(line.SettingsApplied(), applied);
    EXPECT_EQ(line.LineSettings().parity, 'O');
    // The session's port stays open for its next clock.
    connection->Disconnect();
    EXPECT_TRUE(line.PortOpen());
}

TEST_F(ATSConnectionTest, ReplyToTheSecondPollIsRecognised) {
    SimulatedAtsClock::Options options;
    // The first status poll gets no answer at all, so Connect can succeed only by polling a second
    // time.
    options.notReadyPolls = 1;
    options.silentWhenNotReady = true;
    SimulatedAtsClock& clock = Clock(options);
    EXPECT_TRUE(NewATSSerialConnection(1, "FRONT", 2)->Connect());
    EXPECT_EQ(clock.StatusPolls(), 2);
}

TEST_F(ATSConnectionTest, SilentClockOrMissingPortGivesFalseWithThePortClosed) {
    SimulatedAtsClock& clock = Clock({});
    clock.SetSilent(true);
    EXPECT_FALSE(NewATSSerialConnection(1, "FRONT", 2)->Connect());
    // The unit character of unit 1 is "!", 32 + 1 = 33. Connect sends this poll four times before
    // it gives up, and a change to the number of tries shows here.
    const std::string poll = ATSFrames::Poll('!', 'S');
    EXPECT_EQ(clock.Received(), poll + poll + poll + poll);
    EXPECT_FALSE(line.PortOpen());

    // A port that cannot be opened gives the same false as a silent clock, not an exception.
    line.RefuseOpen(true);
    EXPECT_FALSE(NewATSSerialConnection(1, "FRONT", 2)->Connect());
}

TEST_F(ATSConnectionTest, ModemDialsAndShakesHands) {
    // Use takes the transmission method first and the clock type second: method 1 is the modem.
    Use(1, 2);
    SimulatedAtsClock& clock = Clock({});
    auto connection = NewATSModemConnection(1, "FRONT", 2, "555-1234");
    ASSERT_TRUE(connection->Connect());
    // The order counts: the modem is reset and set up before it dials. The number goes out as
    // entered, with its dash.
    EXPECT_THAT(modem.CommandTexts(), ElementsAre("ATZ", "ATE1Q0V1X4S0=1", "ATDT555-1234"));
    EXPECT_EQ(clock.StatusPolls(), 1);
    EXPECT_EQ(line.Settings(), "9600,O,7,2");
}

TEST_F(ATSConnectionTest, NoCarrierGivesFalseAfterThirtySecondsWithoutAPoll) {
    Use(1, 2);
    SimulatedAtsClock& clock = Clock({});
    modem.SetDialResult(false);
    // Seconds counts from Restart, so the set-up above it is not part of the measured wait.
    Restart();
    auto connection = NewATSModemConnection(1, "FRONT", 2, "5551234");
    EXPECT_FALSE(connection->Connect());
    // The modem's refusal does not cut the wait short: Connect runs the full 30 seconds, give or
    // take half a second.
    EXPECT_NEAR(Seconds(), 30, 0.5);
    // What the modem answered is part of the failure.
    EXPECT_THAT(connection->Failure(),
                testing::MatchesRegex("COM2.*, number 5551234: no CONNECT within 30 s \\(the modem answered \"NO CARRIER\"\\)"));
    // Without a carrier there is no clock to talk to, so neither a poll nor any other byte may
    // arrive there.
    EXPECT_EQ(clock.StatusPolls(), 0);
    EXPECT_EQ(clock.Received(), "");
}

TEST_F(ATSConnectionTest, NumberWithACommandInItDialsNothing) {
    Use(1, 2);
    Clock({});
    // In a dial command a semicolon returns the modem to command mode, so the text after it would
    // run as a command of its own.
    auto connection = NewATSModemConnection(1, "FRONT", 2, "5551234;ATH");
    // A number that cannot be dialled raises, where a failing line returns false. The check comes
    // before the port is opened, which is why no command is seen and the port is closed.
    EXPECT_THROW(connection->Connect(), classlib::ArgumentException);
    EXPECT_TRUE(modem.Commands().empty());
    EXPECT_FALSE(line.PortOpen());
}

TEST_F(ATSConnectionTest, EthernetHandshakeOverLoopback) {
    Use(4, 2);
    SimulatedAtsClock clock({});
    // Listen returns the port in use, and the address is built from it, so the test depends on no
    // fixed port.
    const int32_t port = clock.Listen();
    auto connection = NewATSEthernetConnection(1, "FRONT", "127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(connection->Connect());
    EXPECT_EQ(clock.StatusPolls(), 1);
    // The handshake's reply is gone; later data is returned once.
    EXPECT_EQ(connection->Receive(), "");
    connection->Send(ATSFrames::Poll('!', 'P'));
    // The poll crosses a real socket, so its arrival has to be waited for; checking the count
    // straight after Send would be a race.
    ASSERT_TRUE(events::WaitUntil([&] { return clock.DataPolls() == 1; }, std::chrono::seconds(5)));
    std::string reply;
    // Receive returns an empty string while nothing has come yet, so its results are added up
    // until there is something. The expected reply is one character, so the first piece is also
    // the whole.
    ASSERT_TRUE(events::WaitUntil([&] { return !(reply += connection->Receive()).empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(reply, "\x04");
    EXPECT_EQ(connection->Receive(), "");
    connection->Disconnect();
    connection->Disconnect();
}

TEST_F(ATSConnectionTest, EthernetAddressWithoutAPortIsRefusedAtOnce) {
    Use(4, 2);
    // One case each for a missing port, a text that is no address, and port 0, which counts as no
    // port.
    for (const std::string address : {"192.168.1.20", "not an address", "192.168.1.20:0"}) {
        auto connection = NewATSEthernetConnection(1, "FRONT", address);
        Restart();
        EXPECT_FALSE(connection->Connect());
        // Ten milliseconds leave no room for a connection wait: the text of the address alone must
        // decide.
        EXPECT_LT(Seconds(), 0.01);
        EXPECT_EQ(connection->Failure(),
                  "the address \"" + address + "\" needs an IP address and a port, such as 192.168.1.20:3001");
    }
    // The end point can be read without a call to Connect.
    auto parsed = NewATSEthernetConnection(1, "FRONT", "192.168.1.20:3001");
    EXPECT_EQ(parsed->EndPoint()->Address()->ToString(), "192.168.1.20");
    EXPECT_EQ(parsed->EndPoint()->Port(), 3001);
}

// A loopback port whose listener takes no connection: its queue is full, so
// a further connect waits for ever.
class FullListener {
  public:
    // Fills the listener's queue before any test connects. The order is fixed: the port is known
    // only after bind, and the clients can connect only after listen.
    FullListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 0);
        // The port in the address was left 0, so the system picks a free one at bind; getsockname
        // reads back which, and the clients below connect to that same address.
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Four connects are more than a backlog of 0 holds, and nothing ever accepts them. The
        // sockets are non-blocking, so a connect that finds the queue full returns at once and the
        // constructor cannot hang; its result does not matter.
        for (int i = 0; i < 4; ++i) {
            const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            clients_.push_back(client);
        }
    }
    ~FullListener() {
        for (const int client : clients_) close(client);
        close(listener_);
    }
    int Port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    // Kept open until the destructor, because these clients are what occupies the queue.
    std::vector<int> clients_;
};

// Each way a connection fails is named with the line or address, at once
// where nothing more can come.
TEST_F(ATSConnectionTest, AFailedConnectionSaysWhereAndWhatFailed) {
    const std::string tcp = "127.0.0.1:";
    // Refused: nobody listens on the port.
    Use(4, 2);
    // Port 1 stands for a port without a listener; the system refuses the connect straight away,
    // so the time limit below can be short.
    auto refused = NewATSEthernetConnection(1, "FRONT", tcp + "1");
    Restart();
    EXPECT_FALSE(refused->Connect());
    EXPECT_EQ(refused->Failure(), tcp + "1: Connection refused");
    EXPECT_LT(Seconds(), 0.5);

    // The clock at the address answers as unit 1 only; the entry is unit 2.
    SimulatedAtsClock other({});
    const std::string otherAddress = tcp + std::to_string(other.Listen());
    auto wrongUnit = NewATSEthernetConnection(2, "BACK", otherAddress);
    EXPECT_FALSE(wrongUnit->Connect());
    EXPECT_EQ(wrongUnit->Failure(), otherAddress + ": no answer to the status poll of unit 2");
    // The simulated clock counts only polls for its own unit, so those for unit 2 leave the count
    // at 0.
    EXPECT_EQ(other.StatusPolls(), 0);

    // No connection at all within the wait.
    FullListener full;
    auto timedOut = NewATSEthernetConnection(1, "FRONT", tcp + std::to_string(full.Port()));
    Restart();
    EXPECT_FALSE(timedOut->Connect());
    // Either the connection's own limit of 10 seconds or the system's timeout may report first, so
    // both texts are accepted.
    EXPECT_THAT(timedOut->Failure(), testing::AnyOf(tcp + std::to_string(full.Port()) + ": no connection within 10 s",
                                                    tcp + std::to_string(full.Port()) + ": Connection timed out"));
    EXPECT_LE(Seconds(), 10.5);

    // TWAA: refused, and a peer that never acknowledges the two-way request.
    Use(4, 7);
    auto twaaRefused = NewATSTWAAConnection(IPEndPointStatic::Parse(tcp + "1", 0));
    EXPECT_FALSE(twaaRefused->Connect());
    EXPECT_EQ(twaaRefused->Failure(), tcp + "1: Connection refused");
    // A classic clock accepts the TCP connection but does not answer the two-way request. The
    // failure must therefore name the missing acknowledgement and not the connect.
    SimulatedAtsClock classic({});
    const std::string classicAddress = tcp + std::to_string(classic.Listen());
    auto twaaSilent = NewATSTWAAConnection(IPEndPointStatic::Parse(classicAddress, 0));
    EXPECT_FALSE(twaaSilent->Connect());
    EXPECT_EQ(twaaSilent->Failure(), classicAddress + ": no acknowledgement of the two-way request within 3 s");

    // A serial line: a silent clock, a port that does not open.
    Use(2, 2);
    SimulatedAtsClock& silent = Clock({});
    silent.SetSilent(true);
    auto serial = NewATSSerialConnection(1, "FRONT", 2);
    EXPECT_FALSE(serial->Connect());
    EXPECT_THAT(serial->Failure(), testing::MatchesRegex("COM2.*: no answer to the status poll of unit 1"));
    // The same connection is tried again, so Failure must describe the latest attempt: the text
    // about the status poll has to be gone.
    line.RefuseOpen(true);
    EXPECT_FALSE(serial->Connect());
    EXPECT_THAT(serial->Failure(), testing::StartsWith("COM2"));
    EXPECT_THAT(serial->Failure(), testing::Not(testing::HasSubstr("status poll")));
    line.RefuseOpen(false);
}

// One row of the table: the method and clock type going in, then the expected names as KindOf and
// the test below spell them. The communicator may also read "fails " with an error number.
struct Choice {
    int method;
    int type;
    const char* connection;
    const char* communicator;
};

class ATSChoiceTest : public ATSConnectionTest, public testing::WithParamInterface<Choice> {};

// Names the connection by the first cast that succeeds; null, the answer for an unsupported
// method, becomes "none".
std::string KindOf(const std::shared_ptr<IATSConnection>& c) {
    if (!c) return "none";
    if (std::dynamic_pointer_cast<ATSModemConnection>(c)) return "modem";
    if (std::dynamic_pointer_cast<ATSSerialConnection>(c)) return "serial";
    if (std::dynamic_pointer_cast<ATSEthernetConnection>(c)) return "ethernet";
    if (std::dynamic_pointer_cast<ATSTWAAConnection>(c)) return "twaa";
    return "other";
}

TEST_P(ATSChoiceTest, ConnectionAndCommunicatorByMethodAndType) {
    const Choice& c = GetParam();
    Use(c.method, c.type);
    // One address serves all rows: it parses for both TCP kinds, and the test itself never calls
    // Connect.
    const auto entry = Entry(1, "192.168.1.20:3001");
    EXPECT_EQ(KindOf(ATSConnectionStatic::Create(*entry)), c.connection);
    std::string communicator;
    // An error while the communicator is made is a valid outcome here, so its number is turned
    // into text and compared like a name.
    try {
        auto made = ATSCommunicatorFactory::Create(entry);
        communicator = std::dynamic_pointer_cast<ATSTWAACommunicator>(made) ? "twaa" : "classic";
    } catch (const classlib::RuntimeError& error) {
        communicator = "fails " + std::to_string(error.Number());
    }
    EXPECT_EQ(communicator, c.communicator);
}

// Type 7 shows that method and type decide together: it gets the TWAA pair by method 4, a classic
// communicator by modem, and error 13 by methods 2 and 5. The connection is chosen separately, so
// method 2 still yields a serial one.
INSTANTIATE_TEST_SUITE_P(Table, ATSChoiceTest,
                         testing::Values(Choice{4, 2, "ethernet", "classic"}, Choice{4, 6, "ethernet", "classic"},
                                         Choice{4, 7, "twaa", "twaa"}, Choice{1, 7, "modem", "classic"},
                                         Choice{2, 7, "serial", "fails 13"}, Choice{3, 2, "serial", "classic"},
                                         Choice{5, 2, "none", "classic"}, Choice{5, 7, "none", "fails 13"}));

TEST_F(ATSConnectionTest, BadTwaaAddressOrLocationIsRefused) {
    Use(4, 7);
    try {
        // The address is parsed while the connection is made, so the error comes from Create and
        // not from a later Connect.
        ATSConnectionStatic::Create(*Entry(1, "front-door"));
        FAIL() << "no error";
    } catch (const classlib::FormatException& error) {
        EXPECT_STREQ(error.what(), "Invalid Uri format <front-door>.");
    }
    Use(2, 2);
    // The first id out of range: with 32 added, 223 gives 255, the last value that fits the single
    // unit character, and 224 gives 256.
    EXPECT_THROW(ATSCommunicatorFactory::Create(Entry(224)), classlib::ArgumentOutOfRangeException);
}

}  // namespace
}  // namespace qv
