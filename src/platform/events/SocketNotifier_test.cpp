/*
 * Checks SocketNotifier against a real connected socket pair: a test writes to one end, watches
 * the other, and turns the loop with DoEvents. Handlers run only inside those DoEvents calls, so
 * the asserts between them see settled results. The cases cover reading, a handler that throws and
 * one that destroys its notifier.
 */
#include "platform/events/SocketNotifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/events/MessageLoop.h"

namespace events {
namespace {

using Kind = SocketNotifier::Kind;

class SocketNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0); }
    // Each notifier is local to its test body, so it is gone before the descriptors it watches are
    // closed here.
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    int fds_[2] = {-1, -1};
};

TEST_F(SocketNotifierTest, ReadReadinessArrivesInsideDoEventsUntilTheDataIsRead) {
    SocketNotifier notifier(fds_[0]);
    std::vector<Kind> seen;
    std::string received;
    notifier.Activated.Connect([&](Kind kind) {
        seen.push_back(kind);
        char buffer[16];
        ssize_t n = read(fds_[0], buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<size_t>(n));
    });
    notifier.SetEnabled(Kind::Read, true);

    // Enabling alone must raise nothing while no data waits.
    DoEvents();
    EXPECT_TRUE(seen.empty());

    ASSERT_EQ(write(fds_[1], "abc", 3), 3);
    DoEvents();
    EXPECT_EQ(seen, std::vector<Kind>{Kind::Read});
    EXPECT_EQ(received, "abc");

    DoEvents();
    EXPECT_EQ(seen.size(), 1u) << "reported again after the data was read";

    notifier.SetEnabled(Kind::Read, false);
    // Nobody reads this byte, so the descriptor stays ready and only the disabled kind keeps the
    // handler quiet.
    ASSERT_EQ(write(fds_[1], "d", 1), 1);
    DoEvents();
    EXPECT_EQ(seen.size(), 1u) << "a disabled kind reported";
}

TEST_F(SocketNotifierTest, AFailingHandlerGoesToTheSinkAndTheNextEventStillComes) {
    std::vector<std::string> failures;
    SetFailureSink([&](const std::exception& e) { failures.push_back(e.what()); });
    SocketNotifier notifier(fds_[0]);
    int calls = 0;
    notifier.Activated.Connect([&](Kind) {
        char buffer[16];
        (void)!read(fds_[0], buffer, sizeof buffer);
        // Throws after the read, so "a" is already consumed and the second call can only come from
        // "b".
        if (++calls == 1) throw std::runtime_error("bad packet");
    });
    notifier.SetEnabled(Kind::Read, true);
    ASSERT_EQ(write(fds_[1], "a", 1), 1);
    DoEvents();  // the failure does not reach this caller
    ASSERT_EQ(write(fds_[1], "b", 1), 1);
    DoEvents();
    // The sink refers to the local failures, so it is removed before that vector goes away.
    SetFailureSink(nullptr);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(failures, std::vector<std::string>{"bad packet"});
}

TEST_F(SocketNotifierTest, WriteReadinessIsReportedAndAHandlerMayDestroyTheNotifier) {
    auto notifier = std::make_unique<SocketNotifier>(fds_[0]);
    int writable = 0;
    notifier->Activated.Connect([&](Kind kind) {
        EXPECT_EQ(kind, Kind::Write);
        ++writable;
        notifier.reset();
    });
    // A fresh stream socket has room to send, so it is ready without any traffic.
    notifier->SetEnabled(Kind::Write, true);
    EXPECT_TRUE(notifier->IsEnabled(Kind::Write));
    EXPECT_FALSE(notifier->IsEnabled(Kind::Read));

    DoEvents();
    // The socket is still writable here; a count of 1 shows that the destroyed notifier reports no
    // more.
    DoEvents();
    EXPECT_EQ(writable, 1);
    EXPECT_EQ(notifier, nullptr);
}

}  // namespace
}  // namespace events
