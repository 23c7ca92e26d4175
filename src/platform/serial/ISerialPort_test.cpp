// What callers rely on, run against both the real port (on a pseudo-terminal)
// and the test double, so that the two stay interchangeable.
#include "platform/serial/ISerialPort.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <memory>

#include "platform/classlib/Clock.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "platform/serial/SerialPort.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/PseudoTerminal.h"

namespace serial {
namespace {

using namespace std::chrono_literals;

// A port and its far end.
class Line {
  public:
    // Virtual because the fixture owns the line through a pointer to this base and deletes it
    // there.
    virtual ~Line() = default;
    virtual ISerialPort& Port() = 0;
    virtual void PeerSends(const std::string& bytes) = 0;
    // `count` tells a real line how many bytes to wait for; a double that holds the written bytes
    // in memory can ignore it.
    virtual std::string PeerReceived(size_t count) = 0;
};

class FakeLine : public Line {
  public:
    ISerialPort& Port() override { return line_; }
    void PeerSends(const std::string& bytes) override { line_.Push(bytes); }
    // Takes whatever the port has written so far, without waiting.
    std::string PeerReceived(size_t) override { return line_.TakeWritten(); }

  private:
    qv::test::FakeSerialLine line_;
};

// The real port on a pseudo-terminal, with the test holding the other end.
class PtyLine : public Line {
  public:
    ISerialPort& Port() override { return port_; }
    void PeerSends(const std::string& bytes) override { pty_.Write(bytes); }
    std::string PeerReceived(size_t count) override { return pty_.Read(count, 5s); }

  private:
    qv::test::PseudoTerminal pty_;
    // Declared after `pty_`, whose resolver gives it the device path; members are destroyed in
    // reverse, so the port closes while the pseudo-terminal still exists.
    SerialPort port_{pty_.Resolver()};
};

struct Kind {
    const char* name;
    // A factory rather than a ready line, so that each test starts with a fresh, closed port.
    std::function<std::unique_ptr<Line>()> make;
};

class SerialPortContractTest : public ::testing::TestWithParam<Kind> {
  protected:
    // Number and settings are given while the port is closed; each test opens it itself, and
    // StateErrors depends on finding it closed.
    void SetUp() override {
        line_ = GetParam().make();
        port().SetCommPort(3);
        port().SetSettings("9600,N,8,1");
    }
    ISerialPort& port() { return line_->Port(); }
    // Bytes sent to a pseudo-terminal arrive a moment later: wait for them
    // (up to 5 s of real time; returns as soon as they are there).
    // Waits for the far end's bytes in real time: a pty delivers them on the
    // kernel's time, whatever clock the test installed.
    void AwaitInput(int count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The port must be open, since counting on a closed one throws. Running out of time is not
        // reported here: the caller's next expectation fails instead.
        while (port().InBufferCount() < count && std::chrono::steady_clock::now() < deadline) {
            // Slices of at most 10 ms, so that the count and the deadline are looked at again even
            // when poll sees nothing.
            pollfd ready{port().Handle(), POLLIN, 0};
            poll(&ready, 1, 10);
        }
    }
    // Gives 0 when the action succeeds; an exception of another type passes through and fails the
    // test.
    static int ErrorNumber(const std::function<void()>& action) {
        try {
            action();
        } catch (const classlib::RuntimeError& e) {
            return e.Number();
        }
        return 0;
    }

    std::unique_ptr<Line> line_;
};

TEST_P(SerialPortContractTest, CarriesEveryByteValueBothWays) {
    std::string all;
    // The counter is an int because a char could never reach 256. The text includes NUL, CR, LF
    // and the flow control characters, which a line not in raw mode would alter or swallow.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);

    port().SetPortOpen(true);
    EXPECT_TRUE(port().PortOpen());
    EXPECT_GE(port().Handle(), 0);

    port().Output(all);
    EXPECT_EQ(line_->PeerReceived(all.size()), all);

    line_->PeerSends(all);
    AwaitInput(256);
    EXPECT_EQ(port().InBufferCount(), 256);
    EXPECT_EQ(port().Input(), all);
    EXPECT_EQ(port().Input(), "") << "input must return only what was not read before";
    EXPECT_EQ(port().OutBufferCount(), 0);
}

TEST_P(SerialPortContractTest, InputLenLimitsAReadAndZeroCountDiscards) {
    port().SetPortOpen(true);
    line_->PeerSends("ABCDE");
    AwaitInput(5);

    // A read takes at most InputLen characters and leaves the rest: "ABCDE" gives "A" at 1, then
    // "BC" at 2, and 0 takes all that remains, "DE".
    port().SetInputLen(1);
    EXPECT_EQ(port().Input(), "A");
    port().SetInputLen(2);
    EXPECT_EQ(port().Input(), "BC");
    port().SetInputLen(0);
    EXPECT_EQ(port().Input(), "DE");

    line_->PeerSends("junk");
    AwaitInput(4);
    port().SetInBufferCount(0);
    EXPECT_EQ(port().InBufferCount(), 0);
    EXPECT_EQ(port().Input(), "");
    port().SetOutBufferCount(0);
    EXPECT_EQ(port().OutBufferCount(), 0);

    // Zero is accepted above as a request to discard; another count is refused.
    EXPECT_EQ(ErrorNumber([&] { port().SetInBufferCount(3); }), ISerialPort::kInvalidPropertyValue);
    EXPECT_EQ(ErrorNumber([&] { port().SetInputLen(-1); }), ISerialPort::kInvalidPropertyValue);
    EXPECT_EQ(ErrorNumber([&] { port().SetTimeout(-1); }), ISerialPort::kInvalidPropertyValue);
}

TEST_P(SerialPortContractTest, ReadTextWaitsOnTheClockServiceUpToTheTimeout) {
    port().SetPortOpen(true);
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);

    // In milliseconds, so the read below must move the virtual clock by at least 10 s.
    port().SetTimeout(10000);
    auto start = clock.SteadyNow();
    EXPECT_EQ(port().ReadText(), "");
    EXPECT_GE(clock.SteadyNow() - start, 10s);

    // Input already waiting: no wait at all.
    line_->PeerSends("OK\r\n");
    AwaitInput(4);
    start = clock.SteadyNow();
    EXPECT_EQ(port().ReadText(), "OK\r\n");
    EXPECT_EQ(clock.SteadyNow(), start);

    // Two characters against a length of 3 keep the read waiting until the time-out.
    port().SetInputLen(3);
    line_->PeerSends("ab");
    AwaitInput(2);
    start = clock.SteadyNow();
    EXPECT_EQ(port().ReadText(), "ab") << "fewer than InputLen characters come after the time-out";
    EXPECT_GE(clock.SteadyNow() - start, 10s);
}

// The read yields to the window while it waits: a stop raised by a handler
// there (End, the program's) ends it at once with what has come, and a port
// that End closed in its handler gives nothing, without an error.
TEST_P(SerialPortContractTest, AStopRaisedInsideReadTextEndsItWithWhatHasCome) {
    port().SetPortOpen(true);
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    events::EnsureApplication();
    port().SetTimeout(10000);
    // Longer than the two bytes sent, so that the read is still waiting when the timer fires.
    port().SetInputLen(5);
    const struct {
        const char* name;
        bool* stop;
        bool closes;
        const char* got;
    } cases[] = {
        {"End", &events::Stop::end, false, "ab"},
        {"the program's stop", &events::Stop::program, false, "ab"},
        {"End closing the port", &events::Stop::end, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an open port, even after one whose handler closed it.
        port().SetPortOpen(true);
        line_->PeerSends("ab");
        AwaitInput(2);
        // The zero time marks a handler that never ran.
        std::chrono::steady_clock::time_point stoppedAt{};
        events::Timer::SingleShot(100, [&] {
            stoppedAt = clock.SteadyNow();
            *c.stop = true;
            if (c.closes) port().SetPortOpen(false);
        });
        // The stop flag is shared by the whole process, so it is cleared right after the read,
        // before an ASSERT can leave the test with it set.
        const std::string got = port().ReadText();
        *c.stop = false;
        EXPECT_EQ(got, c.got);
        ASSERT_NE(stoppedAt, std::chrono::steady_clock::time_point{}) << "the window did not run in the wait";
        // Running on to the time-out would give about 9900 ms here: 10000 less the 100 before the
        // handler.
        EXPECT_LT(clock.SteadyNow() - stoppedAt, 10ms);
    }
}

TEST_P(SerialPortContractTest, StateErrors) {
    EXPECT_EQ(port().Handle(), -1);
    // The arguments would be valid on an open port, so only the closed state can cause the
    // refusal.
    for (auto action : std::vector<std::function<void()>>{
             [&] { port().Output("x"); }, [&] { port().Input(); }, [&] { port().InBufferCount(); },
             [&] { port().SetInBufferCount(0); }, [&] { port().OutBufferCount(); },
             [&] { port().CDHolding(); }, [&] { port().ReadText(); }}) {
        EXPECT_EQ(ErrorNumber(action), ISerialPort::kPortNotOpen);
    }
    EXPECT_EQ(ErrorNumber([&] { port().SetCommPort(0); }), ISerialPort::kInvalidPortNumber);
    EXPECT_EQ(ErrorNumber([&] { port().SetSettings("9600,N,8"); }), ISerialPort::kInvalidPropertyValue);
    EXPECT_EQ(port().Settings(), "9600,N,8,1") << "a refused text must not replace the settings";

    port().SetPortOpen(true);
    // Only a different number is refused while open; naming the current port again passes.
    EXPECT_EQ(ErrorNumber([&] { port().SetCommPort(4); }), ISerialPort::kPortAlreadyOpen);
    port().SetCommPort(3);
    port().SetPortOpen(true);  // open again: settings applied again, still open
    EXPECT_TRUE(port().PortOpen());
    port().SetPortOpen(false);
    EXPECT_FALSE(port().PortOpen());
    EXPECT_EQ(port().Handle(), -1);
    port().SetPortOpen(true);
    EXPECT_TRUE(port().PortOpen()) << "the port opens again after a close";
}

// Runs each test once per kind. The names become part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Ports, SerialPortContractTest,
                         ::testing::Values(Kind{"Fake", [] { return std::make_unique<FakeLine>(); }},
                                           Kind{"Pty", [] { return std::make_unique<PtyLine>(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace serial
