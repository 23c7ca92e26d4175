// The simulated peers' looks at their sockets: the stop checks date each
// byte a peer got by the last look before it that found nothing, so a look
// may find nothing only when nothing written before it is on its way.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/ArrivalLog.h"
#include "tests/support/TcpInFlight.h"

namespace qv::test {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback connection within this process: the program's end writes, the peer's reads.
struct Connection {
    int writer = -1;
    int reader = -1;
    Connection() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        writer = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        reader = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~Connection() {
        ::close(writer);
        ::close(reader);
    }
};

std::string ReadAll(int fd) {
    char bytes[64];
    const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    return got > 0 ? std::string(bytes, static_cast<size_t>(got)) : std::string();
}

// A corked write stays in the writer's socket, as a loaded kernel's
// delivery keeps it there for a while: the look then is no empty look, and
// the byte, once read, counts as written after the look before the write.
TEST(PeerLooks, ALookWhileTheWritersBytesAreOnTheWayFindsNothingEmpty) {
    Connection connection;
    ASSERT_GE(connection.reader, 0);
    EXPECT_EQ(CounterpartOf(connection.reader), connection.writer);
    ArrivalLog log;
    log.Look(connection.reader);
    const Clock::time_point beforeTheWrite = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

    const int on = 1;
    ::setsockopt(connection.writer, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    ASSERT_EQ(::send(connection.writer, "\x06", 1, 0), 1);
    EXPECT_TRUE(BytesOnTheWay(connection.writer));
    EXPECT_TRUE(AnyTcpBytesOnTheWay());
    log.Look(connection.reader);

    const int off = 0;
    ::setsockopt(connection.writer, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    std::string got;
    for (int i = 0; i < 1000 && got.empty(); ++i) {
        got = ReadAll(connection.reader);
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(got, "\x06");
    EXPECT_LT(log.Note(Clock::now(), got), beforeTheWrite);
    // Read and acknowledged: the next look finds nothing on its way.
    for (int i = 0; i < 1000 && BytesOnTheWay(connection.writer); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(BytesOnTheWay(connection.writer));
}

}  // namespace
}  // namespace qv::test
