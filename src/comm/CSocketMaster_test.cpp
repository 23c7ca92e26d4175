/*
 * Runs CSocketMaster objects against each other over loopback and checks their states, events,
 * error numbers and bytes. Most tests follow one path: handlers are hooked up and write into
 * locals of the test, a call such as Connect or SendData starts the work, WaitFor turns the
 * message loop until the handlers have recorded the outcome, and the assertions read the locals.
 * Since network events come only from the loop, a handler may be hooked up after the call that
 * leads to its event, as long as the loop has not run in between. The fixture supplies a listening
 * socket; the timeout test builds its peer from raw sockets and runs on a virtual clock, and the
 * last test checks only the error tables.
 */
#include "comm/CSocketMaster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/modSocketMaster.h"
#include "core/MessageBox.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Real sockets: the waits run on the real clock, with room for a slow machine.
bool WaitFor(const std::function<bool()>& done) {
    // The wait has to turn the message loop, because sockets change state and raise events only
    // there; a plain sleep would see nothing happen. The 20 seconds are a ceiling for a failing
    // test, since the wait ends as soon as the condition holds.
    return events::WaitUntil(done, 20s);
}

// What the last Error event carried. The -1 in stateInHandler is not a SocketState value, so it
// cannot be mistaken for a state read in the handler, and count lets a test tell a second error
// from a first one with the same number.
struct ErrorSeen {
    int16_t number = 0;
    std::string description;
    std::string source;
    int32_t stateInHandler = -1;
    bool cancelDisplay = false;
    int count = 0;
};

// The handler keeps references to both arguments, so they must be alive whenever the event fires.
// It reads State inside the event to show that the socket is already in sckError when the handler
// runs, not only afterwards.
void RecordErrors(CSocketMaster& socket, ErrorSeen& seen) {
    socket.ErrorEvent.Connect([&](int16_t number, std::string& description, int32_t, std::string source,
                                  std::string, int32_t, bool& cancelDisplay) {
        seen.number = number;
        seen.description = description;
        seen.source = source;
        seen.stateInHandler = socket.State();
        seen.cancelDisplay = cancelDisplay;
        ++seen.count;
    });
}

// Collects everything a socket receives, as the ZON session does.
void CollectText(CSocketMaster& socket, std::string& received) {
    // The total in the event is ignored because GetData without a length takes everything
    // received. Appending matters: TCP keeps no message borders, so one send may arrive in several
    // events.
    socket.DataArrivalEvent.Connect([&](int32_t) {
        std::string text;
        socket.GetData(text);
        received += text;
    });
}

// Returns 0 when nothing is raised, which none of the expected error numbers equals. Exceptions of
// other types pass through and fail the test.
int32_t ErrorNumber(const std::function<void()>& call) {
    try {
        call();
    } catch (const classlib::RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

// A listener on a free loopback port.
class SocketTest : public ::testing::Test {
  protected:
    // No local port is set, so it stays 0 and the system picks a free one; LocalPort then reports
    // the bound port. A failed ASSERT here keeps the test body from running without a listener.
    void SetUp() override {
        listener_.Listen();
        ASSERT_EQ(listener_.State(), sckListening);
        port_ = listener_.LocalPort();
        ASSERT_GT(port_, 0);
    }

    // Connects `client` and accepts the request on a new object.
    std::unique_ptr<CSocketMaster> ConnectPair(CSocketMaster& client) {
        // Both ends are awaited because the system can complete the client's handshake before the
        // listener's handler has run, so a connected client does not yet mean that there is a
        // server object. Callers must check the result, which is null after a timeout.
        std::unique_ptr<CSocketMaster> server;
        const auto id = listener_.ConnectionRequestEvent.Connect([&](int32_t requestID) {
            server = std::make_unique<CSocketMaster>();
            server->Accept(requestID);
        });
        client.Connect("127.0.0.1", port_);
        EXPECT_TRUE(WaitFor([&] { return server && client.State() == sckConnected; }));
        // The handler refers to the local variable server, which ends with this call; left
        // connected, it would write to a dead variable at the next request.
        listener_.ConnectionRequestEvent.Disconnect(id);
        return server;
    }

    CSocketMaster listener_;
    int32_t port_ = 0;
};

TEST_F(SocketTest, ConnectAcceptAndTalkBothWays) {
    CSocketMaster client;
    std::vector<int32_t> states;
    int connects = 0;
    client.ConnectEvent.Connect([&] {
        ++connects;
        states.push_back(client.State());
    });
    std::string callerSeen;
    std::unique_ptr<CSocketMaster> server;
    listener_.ConnectionRequestEvent.Connect([&](int32_t requestID) {
        // The caller's address and port show in the listener's own remote fields only while the
        // event runs, so they are copied here; further down the same fields are expected to be
        // empty and 0 again.
        callerSeen = listener_.RemoteHostIP() + ":" + std::to_string(listener_.RemotePort());
        server = std::make_unique<CSocketMaster>();
        server->Accept(requestID);
    });

    client.Connect("127.0.0.1", port_);
    // Put in front of what the handler will record. Connect returns before the event, so this
    // reads sckConnecting; had the event fired inside Connect, the list would start with
    // sckConnected.
    states.insert(states.begin(), client.State());
    ASSERT_TRUE(WaitFor([&] { return server && connects == 1; }));

    EXPECT_EQ(states, (std::vector<int32_t>{sckConnecting, sckConnected}));
    EXPECT_EQ(client.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(client.RemotePort(), port_);
    // The address was passed to Connect as the host, yet RemoteHost is empty once connected; code
    // that needs the peer must read RemoteHostIP.
    EXPECT_EQ(client.RemoteHost(), "");
    EXPECT_EQ(client.LocalIP(), "127.0.0.1");
    EXPECT_EQ(callerSeen, "127.0.0.1:" + std::to_string(client.LocalPort()));
    EXPECT_EQ(server->State(), sckConnected);
    EXPECT_EQ(server->LocalPort(), port_);
    // The listener keeps listening with its own remote fields.
    EXPECT_EQ(listener_.State(), sckListening);
    EXPECT_EQ(listener_.RemoteHostIP(), "");
    EXPECT_EQ(listener_.RemotePort(), 0);

    std::string atServer, atClient;
    CollectText(*server, atServer);
    CollectText(client, atClient);
    client.SendData("hello\r\n");
    ASSERT_TRUE(WaitFor([&] { return atServer == "hello\r\n"; }));
    // The byte 0xff checks that characters above 127 cross as single bytes, unchanged and not
    // turned into a longer encoding.
    server->SendData(std::string("\x06\xff", 2));
    ASSERT_TRUE(WaitFor([&] { return atClient.size() == 2; }));
    EXPECT_EQ(atClient, std::string("\x06\xff", 2));
}

TEST_F(SocketTest, GetDataFormsAndTotals) {
    CSocketMaster client;
    auto server = ConnectPair(client);
    ASSERT_TRUE(server);
    std::vector<int32_t> totals;
    server->DataArrivalEvent.Connect([&](int32_t total) { totals.push_back(total); });

    client.SendData("0123456789");
    // Waiting for the first ten bytes keeps the two sends from arriving as one event. The handler
    // reads nothing, so the second total is 10 + 5 = 15.
    ASSERT_TRUE(WaitFor([&] { return server->BytesReceived() == 10; }));
    client.SendData("ABCDE");
    ASSERT_TRUE(WaitFor([&] { return server->BytesReceived() == 15; }));
    EXPECT_EQ(totals, (std::vector<int32_t>{10, 15})) << "unread bytes count in the next total";

    std::string text;
    server->PeekData(text);
    EXPECT_EQ(text, "0123456789ABCDE");
    server->GetData(text, 4);
    EXPECT_EQ(text, "0123");
    std::vector<uint8_t> bytes;
    server->GetData(bytes, 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'4', '5'}));
    int32_t number = 0;
    // Six bytes are gone by now, four as text and two as bytes, so the next four are '6' to '9',
    // or 0x36 0x37 0x38 0x39. With the lowest byte first they make 0x39383736, and the peek leaves
    // them for the next GetData.
    server->PeekData(number);
    EXPECT_EQ(number, 0x39383736);
    server->GetData(text);
    EXPECT_EQ(text, "6789ABCDE");
    server->GetData(text);
    EXPECT_EQ(text, "") << "nothing left gives an empty text";

    // Numbers go out little-endian by kind and need all their bytes to be read.
    client.SendData(classlib::Variant(int16_t{0x0102}));
    client.SendData(classlib::Variant(true));
    client.SendData(classlib::Variant(int32_t{-2}));
    client.SendData(classlib::Variant(2.5));
    // The four values take 2 + 2 + 4 + 8 = 16 bytes, a Boolean being two bytes wide. The stream
    // carries no type marks, so the reads below must use the same types in the same order.
    ASSERT_TRUE(WaitFor([&] { return server->BytesReceived() == 16; }));
    int16_t shortValue = 0;
    bool flag = false;
    double real = 0;
    server->GetData(shortValue);
    server->GetData(flag);
    server->GetData(number);
    server->GetData(real);
    EXPECT_EQ(shortValue, 0x0102);
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, -2);
    EXPECT_EQ(real, 2.5);

    client.SendData("xyz");
    ASSERT_TRUE(WaitFor([&] { return server->BytesReceived() == 3; }));
    // The 77 is a marker: a read that lacks bytes must leave the variable as it was and also leave
    // the three bytes in the buffer.
    number = 77;
    server->GetData(number);
    EXPECT_EQ(number, 77) << "three bytes do not make a Long";
    EXPECT_EQ(server->BytesReceived(), 3);
}

TEST_F(SocketTest, ListenerClosedInTheHandlerBecomesTheConnectionWithWhatArrivedBefore) {
    CSocketMaster client;
    bool clientDone = false;
    client.ConnectEvent.Connect([&] {
        // Sending and closing at once inside the event lets both the data and the end of the
        // connection reach the other side before anyone has accepted it.
        client.SendData("early");
        client.CloseSck();
        clientDone = true;
    });
    std::vector<std::string> seenInsideAccept;
    std::string received;
    int closes = 0;
    listener_.DataArrivalEvent.Connect([&](int32_t total) {
        std::string text;
        listener_.GetData(text);
        received += text;
        seenInsideAccept.push_back("data " + std::to_string(total));
    });
    listener_.CloseSckEvent.Connect([&] {
        ++closes;
        seenInsideAccept.push_back("close");
    });
    bool accepted = false;
    listener_.ConnectionRequestEvent.Connect([&](int32_t requestID) {
        // Yield until the caller has sent and gone, as a busy window would.
        EXPECT_TRUE(WaitFor([&] {
            // Until Accept, the offered connection belongs to another object, found by its
            // descriptor. Its sckClosing state shows that the peer's close has been handled, and
            // so the data before it too. The waiting loop runs nested inside the listener's own
            // event.
            const auto* offered = modSocketMaster::SocketOwner(requestID);
            return clientDone && offered && offered->State() == sckClosing;
        }));
        // Closing gives up only the listening socket; the offered connection survives and the same
        // object can take it over. Accept then raises the events for what came earlier before it
        // returns, which is why "data 5" and "close" are logged ahead of "accepted".
        listener_.CloseSck();
        listener_.Accept(requestID);
        seenInsideAccept.push_back("accepted");
        accepted = true;
    });

    client.Connect("127.0.0.1", port_);
    ASSERT_TRUE(WaitFor([&] { return accepted && closes == 1; }));
    EXPECT_EQ(received, "early");
    EXPECT_EQ(seenInsideAccept, (std::vector<std::string>{"data 5", "close", "accepted"}));
    EXPECT_EQ(listener_.State(), sckClosing);
    EXPECT_EQ(listener_.RemoteHostIP(), "127.0.0.1");
}

TEST_F(SocketTest, HostModeAcceptsOnANewObjectAndListensAgainOnTheSamePort) {
    std::vector<std::unique_ptr<CSocketMaster>> sessions;
    std::string received;
    listener_.ConnectionRequestEvent.Connect([&](int32_t requestID) {
        auto session = std::make_unique<CSocketMaster>();
        CollectText(*session, received);
        // The order counts. The listener must be in sckClosed before SetLocalPort, which raises
        // 40020 in other states, and the pending request outlives this CloseSck, so the new object
        // can still accept it. Listening again on port_ works although the accepted connection
        // uses the same local port.
        listener_.CloseSck();
        session->Accept(requestID);
        sessions.push_back(std::move(session));
        listener_.SetLocalPort(port_);
        listener_.Listen();
    });

    CSocketMaster first, second;
    first.Connect("127.0.0.1", port_);
    ASSERT_TRUE(WaitFor([&] { return sessions.size() == 1 && first.State() == sckConnected; }));
    EXPECT_EQ(listener_.State(), sckListening);
    second.Connect("127.0.0.1", port_);
    ASSERT_TRUE(WaitFor([&] { return sessions.size() == 2 && second.State() == sckConnected; }));
    first.SendData("one;");
    second.SendData("two;");
    ASSERT_TRUE(WaitFor([&] { return received.size() == 8; }));
    // Each connection keeps its own order, but nothing orders the two against each other, so
    // either sequence is right.
    EXPECT_THAT(received, ::testing::AnyOf("one;two;", "two;one;"));
}

TEST_F(SocketTest, ARequestNobodyAcceptsIsClosedAndTheListenerStaysAsItWas) {
    int requests = 0;
    listener_.ConnectionRequestEvent.Connect([&](int32_t) { ++requests; });
    // RemoteHost can be set on a TCP socket only in sckClosed, so the listener is closed, given a
    // value to keep and opened again on the port the client will use.
    listener_.CloseSck();
    listener_.SetRemoteHost("kept");
    listener_.SetLocalPort(port_);
    listener_.Listen();
    CSocketMaster client;
    int closes = 0;
    client.CloseSckEvent.Connect([&] { ++closes; });
    client.Connect("127.0.0.1", port_);
    // The handler returns without Accept, so the request is closed. The client sees this as a
    // normal close by its peer, not as a refused connection, and stays in sckClosing.
    ASSERT_TRUE(WaitFor([&] { return closes == 1; }));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(client.State(), sckClosing);
    EXPECT_EQ(listener_.State(), sckListening);
    EXPECT_EQ(listener_.RemoteHost(), "kept");
    EXPECT_EQ(listener_.RemoteHostIP(), "");
}

TEST_F(SocketTest, LargeSendGoesInPiecesWithProgressAndOneCompletion) {
    CSocketMaster client;
    auto server = ConnectPair(client);
    ASSERT_TRUE(server);
    std::string received;
    CollectText(*server, received);

    // 16 MiB are meant to exceed what the system's socket buffers take at once, so that part of
    // the data has to wait in the send buffer and go out as the receiver reads.
    std::string data(16 * 1024 * 1024, '\0');
    // The value grows by slightly more than one per byte, 42 at i = 42 but 44 at i = 43, so the
    // pattern does not repeat every 256 bytes but only after 32768. A piece that is lost, doubled
    // or out of place therefore shows up in most cases.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 7);
    std::vector<std::string> log;
    int64_t sentTotal = 0;
    client.SendProgressEvent.Connect([&](int32_t sent, int32_t remaining) {
        sentTotal += sent;
        log.push_back(remaining == 0 ? "progress 0" : "progress");
    });
    client.SendCompleteEvent.Connect([&] { log.push_back("complete"); });

    client.SendData(data);
    ASSERT_TRUE(WaitFor([&] { return received.size() == data.size(); }));
    EXPECT_TRUE(received == data);
    EXPECT_EQ(sentTotal, static_cast<int64_t>(data.size()));
    // The smallest log is one "progress" with bytes left, then "progress 0", then "complete".
    // Completion is reported once for the whole SendData call, not for each piece.
    ASSERT_GE(log.size(), 3u) << "a send this large blocks at least once";
    EXPECT_EQ(log.back(), "complete");
    EXPECT_EQ(log[log.size() - 2], "progress 0");
    EXPECT_EQ(std::count(log.begin(), log.end(), "complete"), 1);
}

TEST_F(SocketTest, PeerCloseThenCloseSck) {
    CSocketMaster client;
    auto server = ConnectPair(client);
    ASSERT_TRUE(server);
    int closes = 0;
    client.CloseSckEvent.Connect([&] { ++closes; });
    client.SetTag("clock 1");

    server->CloseSck();
    EXPECT_EQ(server->State(), sckClosed);
    EXPECT_EQ(server->SocketHandle(), -1);
    ASSERT_TRUE(WaitFor([&] { return closes == 1; }));
    EXPECT_EQ(client.State(), sckClosing);
    // The end of a connection keeps a descriptor readable, so a socket that went on watching for
    // reads would report the close again in these turns of the loop.
    for (int i = 0; i < 5; ++i) events::DoEvents();
    EXPECT_EQ(closes, 1) << "a second close notification";
    EXPECT_EQ(ErrorNumber([&] { client.SendData("x"); }), 40006);

    client.CloseSck();
    EXPECT_EQ(client.State(), sckClosed);
    // CloseSck forgets the peer's address but keeps RemotePort and Tag, so the object can be used
    // again with its settings.
    EXPECT_EQ(client.RemoteHostIP(), "");
    EXPECT_EQ(client.RemotePort(), port_);
    EXPECT_EQ(client.Tag(), "clock 1");
}

TEST_F(SocketTest, DataThenCloseArriveInOrderAndAHandlerMayDropTheObject) {
    CSocketMaster client;
    auto server = ConnectPair(client);
    ASSERT_TRUE(server);
    std::string received;
    bool dropped = false;
    server->DataArrivalEvent.Connect([&](int32_t) {
        server->GetData(received);
        // The object is destroyed while its own code is still running the event, so the data must
        // be read first, and nothing may touch server afterwards.
        server.reset();  // the session ends inside the event, as ZON sessions do
        dropped = true;
    });
    client.SendData("bye");
    ASSERT_TRUE(WaitFor([&] { return dropped; }));
    EXPECT_EQ(received, "bye");
    int closes = 0;
    client.CloseSckEvent.Connect([&] { ++closes; });
    ASSERT_TRUE(WaitFor([&] { return closes == 1; })) << "dropping the object closes its connection";
}

TEST_F(SocketTest, RefusedPortGivesTheErrorEvent) {
    listener_.CloseSck();  // nothing listens on port_ now
    auto client = std::make_unique<CSocketMaster>();
    ErrorSeen seen;
    RecordErrors(*client, seen);
    client->Connect("127.0.0.1", port_);
    ASSERT_TRUE(WaitFor([&] { return seen.count == 1; }));
    EXPECT_EQ(seen.number, 10061);
    EXPECT_EQ(seen.description, "Connection refused.");
    EXPECT_EQ(seen.source, "CSocketMaster.PostSocket");
    EXPECT_EQ(seen.stateInHandler, sckError);
    EXPECT_TRUE(seen.cancelDisplay);
    // In sckError the object still counts as in use, so Connect raises 40020 until CloseSck brings
    // it back to sckClosed.
    EXPECT_EQ(ErrorNumber([&] { client->Connect(); }), 40020) << "only CloseSck leaves sckError";
    client->CloseSck();
    EXPECT_EQ(client->State(), sckClosed);

    // A handler that clears cancel display gets the box.
    MessageBoxRecorder boxes;
    // This handler joins the one from RecordErrors, so seen.count goes on to 2. The recorder was
    // created after the first error, and the single box it holds comes from this one.
    client->ErrorEvent.Connect([&](int16_t, std::string&, int32_t, std::string, std::string, int32_t,
                                   bool& cancelDisplay) { cancelDisplay = false; });
    client->Connect("127.0.0.1", port_);
    ASSERT_TRUE(WaitFor([&] { return seen.count == 2; }));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt, "Connection refused.");
    EXPECT_EQ(boxes.Shown()[0].title, "CSocketMaster.PostSocket");
    client->CloseSck();

    // The poll manager drops its connection inside the Error event.
    bool dropped = false;
    client->ErrorEvent.DisconnectAll();
    client->ErrorEvent.Connect([&](int16_t, std::string&, int32_t, std::string, std::string, int32_t, bool&) {
        client.reset();
        dropped = true;
    });
    client->Connect("127.0.0.1", port_);
    ASSERT_TRUE(WaitFor([&] { return dropped; }));
    // Further turns of the loop bring up work that might still be queued for the destroyed object,
    // such as a notification or the connect timer.
    for (int i = 0; i < 3; ++i) events::DoEvents();
}

// A peer that never completes the handshake: a listener whose one-place
// queue is already taken drops every further SYN.
TEST(SocketConnectTimeoutTest, AnUnansweredConnectFailsAsTimedOutAfterTheSetting) {
    const int full = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(full, 0), 0);
    // The bind used port 0, so the port the system chose has to be read back; it is in network
    // byte order, hence the ntohs at each Connect.
    ASSERT_EQ(getsockname(full, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The filler's connect does not block, so the poll waits until its handshake is done and the
    // place in the queue is really taken. Otherwise the client could get that place and connect.
    pollfd ready{filler, POLLOUT, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);

    // The virtual clock must be in force before the client starts its timer; the limits below are
    // measured on it, not in real time.
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    CSocketMaster client;
    ErrorSeen seen;
    RecordErrors(client, seen);
    const auto start = clock.SteadyNow();
    client.Connect("127.0.0.1", ntohs(address.sin_port));
    ASSERT_TRUE(events::WaitUntil([&] { return seen.count > 0; }, 60s));
    const auto waited = clock.SteadyNow() - start;
    // With no limit of its own the client takes the ConnectTimeout setting, which the bounds show
    // to be 10 seconds here.
    EXPECT_GE(waited, 10s);
    EXPECT_LT(waited, 11s);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.number, 10060);
    EXPECT_EQ(seen.description, "Connection timed out.");
    EXPECT_EQ(seen.source, "CSocketMaster.PostSocket");
    client.CloseSck();

    // The owner's own limit.
    client.SetConnectTimeoutMs(2000);
    const auto again = clock.SteadyNow();
    client.Connect("127.0.0.1", ntohs(address.sin_port));
    ASSERT_TRUE(events::WaitUntil([&] { return seen.count > 1; }, 60s));
    EXPECT_LT(clock.SteadyNow() - again, 3s);
    EXPECT_EQ(seen.number, 10060);
    client.CloseSck();
    // The filler must stay open up to here, as it holds the queue's only place during both
    // attempts.
    close(filler);
    close(full);
}

TEST_F(SocketTest, HostNamesAreLookedUpBeforeConnecting) {
    CSocketMaster byName;
    int connects = 0;
    byName.ConnectEvent.Connect([&] { ++connects; });
    byName.Connect("localhost", port_);
    EXPECT_EQ(byName.State(), sckResolvingHost) << "the outcome comes from the message loop";
    std::unique_ptr<CSocketMaster> server;
    listener_.ConnectionRequestEvent.Connect([&](int32_t id) {
        server = std::make_unique<CSocketMaster>();
        server->Accept(id);
    });
    ASSERT_TRUE(WaitFor([&] { return connects == 1; }));
    EXPECT_EQ(byName.State(), sckConnected);

    CSocketMaster unknown;
    ErrorSeen seen;
    RecordErrors(unknown, seen);
    // The top-level name "invalid" is reserved and never resolves. The failure comes as an event
    // even so: right after the call the state is sckResolvingHost and no error has been counted.
    unknown.Connect("no-such-host.invalid", 80);
    EXPECT_EQ(unknown.State(), sckResolvingHost);
    EXPECT_EQ(seen.count, 0);
    ASSERT_TRUE(WaitFor([&] { return seen.count == 1; }));
    // Without a name service (a sandbox, a network namespace) the look-up cannot be
    // answered at all, which is the "try again" error, not "not found".
    EXPECT_TRUE(seen.number == 11001 || seen.number == 11002) << seen.number;
    EXPECT_EQ(seen.description, modSocketMaster::GetErrorDescription(seen.number));
    EXPECT_EQ(seen.source, "CSocketMaster.ConnectToIP");
    EXPECT_EQ(unknown.State(), sckError);
    EXPECT_EQ(unknown.RemoteHost(), "no-such-host.invalid") << "the poll manager reports it";

    // A look-up still queued when its object goes away reaches nobody.
    auto gone = std::make_unique<CSocketMaster>();
    gone->Connect("localhost", port_);
    // Two ways to abandon a look-up: destroying the object and closing it. For the first there is
    // nothing left to assert, so the test is that the turns below run without a crash; for the
    // second the state must stay sckClosed.
    gone.reset();
    CSocketMaster closed;
    closed.Connect("localhost", port_);
    closed.CloseSck();
    for (int i = 0; i < 20; ++i) events::DoEvents();
    EXPECT_EQ(closed.State(), sckClosed);
}

TEST_F(SocketTest, CallsInTheWrongStateOrWithBadArgumentsAreRefused) {
    CSocketMaster client;
    auto server = ConnectPair(client);
    ASSERT_TRUE(server);
    CSocketMaster fresh;
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t number;
    };
    // The cases run in order on the same objects, so each refused call must leave its socket as it
    // was; the checks after the loop confirm this. The last one offers fresh a descriptor that
    // server already owns, which is not a request waiting for a taker, hence 40006.
    const std::vector<Case> cases = {
        {"Connect while connected", [&] { client.Connect(); }, 40020},
        {"Listen while connected", [&] { client.Listen(); }, 40020},
        {"Bind while listening", [&] { listener_.Bind(); }, 40020},
        {"LocalPort while connected", [&] { client.SetLocalPort(5000); }, 40020},
        {"Protocol while connected", [&] { client.SetProtocol(sckUDPProtocol); }, 40020},
        {"RemoteHost while connected", [&] { client.SetRemoteHost("x"); }, 40020},
        {"RemotePort while connected", [&] { client.SetRemotePort(1); }, 40020},
        {"Accept while connected", [&] { client.Accept(server->SocketHandle()); }, 40020},
        {"Connect to port 0", [&] { fresh.Connect("127.0.0.1", 0); }, 40014},
        {"Connect to port abc", [&] { fresh.Connect("127.0.0.1", classlib::Variant("abc")); }, 40018},
        {"RemotePort 65536", [&] { fresh.SetRemotePort(65536); }, 40014},
        {"LocalPort -1", [&] { fresh.SetLocalPort(-1); }, 40014},
        {"Protocol 2", [&] { fresh.SetProtocol(2); }, 40014},
        {"SendData unconnected", [&] { fresh.SendData("x"); }, 40006},
        {"GetData unconnected",
         [&] {
             std::string s;
             fresh.GetData(s);
         },
         40006},
        {"PeekData unconnected",
         [&] {
             std::string s;
             fresh.PeekData(s);
         },
         40006},
        {"GetData negative length",
         [&] {
             std::string s;
             client.GetData(s, -1);
         },
         40014},
        {"SendData Empty", [&] { client.SendData(classlib::Variant()); }, 40018},
        {"Accept another's socket", [&] { fresh.Accept(server->SocketHandle()); }, 40006},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // This records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (const classlib::RuntimeError& e) {
            EXPECT_EQ(e.Number(), c.number) << c.what;
            EXPECT_THAT(e.Source(), ::testing::StartsWith("CSocketMaster.")) << c.what;
        }
    }
    EXPECT_EQ(fresh.State(), sckClosed);
    EXPECT_EQ(fresh.SocketHandle(), -1) << "a refused Accept keeps no handle";
    EXPECT_EQ(server->State(), sckConnected);

    client.SendData("");  // nothing to send is no error
    try {
        client.Connect();
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Message(), "Invalid operation at current state");
        EXPECT_EQ(e.Source(), "CSocketMaster.Connect");
    }
    CSocketMaster busy;
    // Setting the port succeeds because the number is only stored; the conflict with listener_
    // comes out when the socket is bound inside Listen.
    busy.SetLocalPort(port_);
    try {
        busy.Listen();
        ADD_FAILURE() << "a second listener on the port";
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 10048);
        EXPECT_EQ(e.Message(), "Address already in use.");
    }
}

TEST(SocketUdpTest, DatagramsBothWays) {
    CSocketMaster receiver;
    receiver.SetProtocol(sckUDPProtocol);
    receiver.Bind(0, "127.0.0.1");
    ASSERT_EQ(receiver.State(), sckOpen);
    std::vector<std::string> received;
    std::vector<int32_t> sizes;
    receiver.DataArrivalEvent.Connect([&](int32_t size) {
        sizes.push_back(size);
        std::string text;
        receiver.GetData(text);
        received.push_back(text);
    });

    CSocketMaster sender;
    sender.SetProtocol(sckUDPProtocol);
    sender.SetRemoteHost("127.0.0.1");
    sender.SetRemotePort(receiver.LocalPort());
    // The sender was never bound: the first SendData makes its socket and moves it to sckOpen, and
    // from then on LocalPort gives the port that replies must go to.
    sender.SendData("ping");
    EXPECT_EQ(sender.State(), sckOpen);
    sender.SendData("second");
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; })) << "a handler that reads loses nothing";
    EXPECT_EQ(received, (std::vector<std::string>{"ping", "second"}));
    // For UDP each event gives the size of one datagram, 4 and then 6, and not a running total as
    // for TCP.
    EXPECT_EQ(sizes, (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(receiver.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(receiver.RemotePort(), sender.LocalPort());
    EXPECT_EQ(receiver.RemoteHost(), "");

    // The reply goes to the sender's port, read back from the datagram.
    std::string reply;
    sender.DataArrivalEvent.Connect([&](int32_t) { sender.GetData(reply); });
    // Reading a datagram stores the sender's address and port in RemoteHostIP and RemotePort, but
    // sends go to RemoteHost. Only the host has to be copied, which UDP allows while the socket is
    // open.
    receiver.SetRemoteHost(receiver.RemoteHostIP());
    receiver.SendData("pong");
    ASSERT_TRUE(WaitFor([&] { return reply == "pong"; }));
}

TEST(SocketUdpTest, ShortReadsAndUnreadDatagrams) {
    CSocketMaster receiver;
    receiver.SetProtocol(sckUDPProtocol);
    receiver.Bind(0);
    std::vector<std::string> log;
    bool readNext = false;
    receiver.DataArrivalEvent.Connect([&](int32_t size) {
        if (!readNext) {
            log.push_back("ignored " + std::to_string(size));
            // Returning without a read drops the datagram, so the next event reports the next
            // datagram and not these seven bytes again.
            readNext = true;
            return;
        }
        std::string text;
        try {
            // Two bytes of a 13-byte datagram are asked for. GetData stores "lo" before it raises
            // 10040, and text is declared outside the try so that the handler can log it.
            receiver.GetData(text, 2);
        } catch (const classlib::RuntimeError& e) {
            log.push_back(text + " " + std::to_string(e.Number()) + " " + e.Message());
        }
    });
    CSocketMaster sender;
    sender.SetProtocol(sckUDPProtocol);
    sender.SetRemoteHost("127.0.0.1");
    sender.SetRemotePort(receiver.LocalPort());
    sender.SendData("dropped");
    ASSERT_TRUE(WaitFor([&] { return log.size() == 1; }));
    sender.SendData("long datagram");
    ASSERT_TRUE(WaitFor([&] { return log.size() == 2; }));
    // These turns would raise another event if the other 11 bytes were still waiting; the log
    // stays at two entries because the rest of the datagram is gone.
    for (int i = 0; i < 5; ++i) events::DoEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"ignored 7", "lo 10040 Message too long."}));
    EXPECT_EQ(receiver.BytesReceived(), 0);

    CSocketMaster udp;
    udp.SetProtocol(sckUDPProtocol);
    EXPECT_EQ(ErrorNumber([&] { udp.Listen(); }), 10045) << "a datagram socket cannot listen";
}

TEST(SocketErrorTextTest, TableAndUnknownCodes) {
    EXPECT_EQ(modSocketMaster::GetErrorDescription(10061), "Connection refused.");
    EXPECT_EQ(modSocketMaster::GetErrorDescription(11001), "Host not found.");
    EXPECT_EQ(modSocketMaster::GetErrorDescription(10040), "Message too long.");
    // The codes cover 0, a gap just below the known 10060, and a number above the table, so a
    // look-up that took the nearest entry would fail.
    for (int32_t code : {0, 10059, 12000})
        EXPECT_EQ(modSocketMaster::GetErrorDescription(code), "Unknown error.");
    // System errors are first turned into the 10000-based numbers that callers see, and the text
    // is looked up by that number: ECONNREFUSED becomes 10061, whose text is "Connection refused."
    EXPECT_EQ(modSocketMaster::ErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(modSocketMaster::ErrorFromErrno(EADDRINUSE), 10048);
    EXPECT_EQ(modSocketMaster::ErrorFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(modSocketMaster::ErrorFromErrno(ECONNRESET), 10054);
}

}  // namespace
}  // namespace qv
