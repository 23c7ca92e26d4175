#include "platform/serial/SerialPort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "platform/classlib/Clock.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "platform/serial/LineRate.h"
#include "tests/support/PseudoTerminal.h"

namespace serial {
namespace {

using namespace std::chrono_literals;

class SerialPortTest : public ::testing::Test {
  protected:
    termios SlaveTermios() {
        termios tio{};
        EXPECT_EQ(tcgetattr(pty_.SlaveFd(), &tio), 0);
        return tio;
    }
    static int ErrorNumber(const std::function<void()>& action, std::string* message = nullptr) {
        try {
            action();
        } catch (const classlib::RuntimeError& e) {
            if (message) *message = e.Message();
            return e.Number();
        }
        return 0;
    }

    qv::test::PseudoTerminal pty_;
    SerialPort port_{pty_.Resolver()};
};

TEST_F(SerialPortTest, AppliesSettingsAtOpenAtOnceWhileOpenAndAgainOnReopen) {
    port_.SetSettings("2400,E,7,2");
    port_.SetPortOpen(true);
    EXPECT_EQ(port_.DevicePath(), pty_.SlavePath());
    termios tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), B2400);
    // A pseudo-terminal keeps 8 data bits without parity whatever is asked;
    // stop bits and rate it keeps.
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(tio.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(tio.c_oflag & OPOST);

    port_.SetSettings("9600,O,8,1");  // as a loop does on CONNECT, the port staying open
    tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);

    // Someone changed the line behind the port's back; opening again restores it.
    cfsetospeed(&tio, B300);
    tio.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(pty_.SlaveFd(), TCSANOW, &tio), 0);
    port_.SetPortOpen(true);
    tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_FALSE(tio.c_lflag & ECHO);
}

// A pseudo-terminal (a device server's virtual port) keeps 8 data bits without
// parity whatever is asked, then refuses the same 7-bit request again: applying
// the settings the line already has, as each connection of a multidrop line
// does, is not a failure. A change is still applied.
TEST_F(SerialPortTest, SettingsTheLineAlreadyHasAreNotAppliedAgain) {
    port_.SetSettings("9600,E,7,1");
    port_.SetPortOpen(true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ErrorNumber([&] { port_.SetSettings("9600,E,7,1"); }), 0) << i;
        EXPECT_EQ(ErrorNumber([&] { port_.SetPortOpen(true); }), 0) << i;
    }
    EXPECT_EQ(ErrorNumber([&] { port_.SetSettings("2400,E,7,1"); }), 0);
    termios tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), B2400);
}

// The next session of the program opens the port again (the next Auto poll,
// the next Call): what the line kept of the same request is still no reason
// to apply it, for any port object on the device. A line changed meanwhile,
// other settings asked, or another device are applied.
TEST_F(SerialPortTest, SettingsTheLineStillHoldsAreNotAppliedAgainAtTheNextOpen) {
    port_.SetSettings("9600,E,7,1");
    port_.SetPortOpen(true);
    port_.SetPortOpen(false);
    std::string message;
    EXPECT_EQ(ErrorNumber([&] { port_.SetPortOpen(true); }, &message), 0) << message;
    port_.SetPortOpen(false);
    SerialPort next(pty_.Resolver());
    next.SetSettings("9600,E,7,1");
    EXPECT_EQ(ErrorNumber([&] { next.SetPortOpen(true); }, &message), 0) << message;
    next.SetPortOpen(false);

    termios tio = SlaveTermios();
    cfsetospeed(&tio, B300);
    tio.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(pty_.SlaveFd(), TCSANOW, &tio), 0);
    EXPECT_EQ(ErrorNumber([&] { port_.SetPortOpen(true); }, &message), 0) << message;
    tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_FALSE(tio.c_lflag & ECHO);
    port_.SetPortOpen(false);

    port_.SetSettings("2400,E,7,1");
    EXPECT_EQ(ErrorNumber([&] { port_.SetPortOpen(true); }, &message), 0) << message;
    tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), B2400);

    qv::test::PseudoTerminal other;
    SerialPort elsewhere(other.Resolver());
    elsewhere.SetSettings("2400,E,7,1");
    EXPECT_EQ(ErrorNumber([&] { elsewhere.SetPortOpen(true); }, &message), 0) << message;
    ASSERT_EQ(tcgetattr(other.SlaveFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B2400);
}

// The line as another run of the program (its own process) left it, then as
// another program changed a flag the port does not set (stty -echoe): the
// same settings open, decided by what the line holds, not by what this
// process applied before. The pseudo-terminal refuses a request whose only
// change is the 7 bits and parity it cannot keep.
TEST_F(SerialPortTest, ALineAnEarlierRunOrAnotherProgramSetUpOpensWithTheSameSettings) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SerialPort first(pty_.Resolver());
        first.SetSettings("9600,O,7,1");
        int status = 0;
        try {
            first.SetPortOpen(true);
            first.SetPortOpen(false);
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::string message;
    port_.SetSettings("9600,O,7,1");
    EXPECT_EQ(ErrorNumber([&] { port_.SetPortOpen(true); }, &message), 0) << message;
    port_.SetPortOpen(false);

    termios tio = SlaveTermios();
    tio.c_lflag ^= ECHOE;
    ASSERT_EQ(tcsetattr(pty_.SlaveFd(), TCSANOW, &tio), 0);
    EXPECT_EQ(ErrorNumber([&] { port_.SetPortOpen(true); }, &message), 0) << message;
    tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_FALSE(tio.c_lflag & (ECHO | ICANON));
}

TEST_F(SerialPortTest, RatesOutsideTheTermiosTableUseTheArbitraryRateCall) {
    for (int rate : {14400, 56000}) {
        port_.SetSettings(std::to_string(rate) + ",N,8,1");
        std::string message;
        const int error = ErrorNumber([&] { port_.SetPortOpen(true); }, &message);
        if (error != 0) {
            // A device may refuse the rate; then the failure must say so.
            EXPECT_EQ(error, ISerialPort::kCannotSetCommState);
            EXPECT_NE(message.find(std::to_string(rate)), std::string::npos) << message;
            continue;
        }
        EXPECT_EQ(LineRate::Get(pty_.SlaveFd()), rate);
        port_.Output("x");
        EXPECT_EQ(pty_.Read(1, 5s), "x");
    }
    // Back to a table rate after an arbitrary one.
    port_.SetSettings("19200,N,8,1");
    port_.SetPortOpen(true);
    EXPECT_EQ(LineRate::Get(pty_.SlaveFd()), 19200);
}

TEST_F(SerialPortTest, PseudoTerminalIsADirectLineWithoutModemSignals) {
    port_.SetPortOpen(true);
    EXPECT_TRUE(port_.CDHolding());
    port_.SetDTREnable(false);
    port_.SetRTSEnable(true);
    port_.SetRTSEnable(false);
    EXPECT_FALSE(port_.DTREnable());
    EXPECT_TRUE(port_.CDHolding());
}

TEST_F(SerialPortTest, OpenFailuresNameTheDevice) {
    std::string message;
    SerialPort missing([](int port) { return "/dev/qv-no-such-port" + std::to_string(port); });
    missing.SetCommPort(7);
    EXPECT_EQ(ErrorNumber([&] { missing.SetPortOpen(true); }, &message), ISerialPort::kInvalidPortNumber);
    EXPECT_NE(message.find("/dev/qv-no-such-port7"), std::string::npos) << message;
    EXPECT_FALSE(missing.PortOpen());

    SerialPort notATerminal([](int) { return "/dev/null"; });
    EXPECT_EQ(ErrorNumber([&] { notATerminal.SetPortOpen(true); }), ISerialPort::kInvalidPortNumber);

    // One user at a time; the port is free again once closed.
    port_.SetPortOpen(true);
    SerialPort second(pty_.Resolver());
    EXPECT_EQ(ErrorNumber([&] { second.SetPortOpen(true); }), ISerialPort::kPortNotAvailable);
    port_.SetPortOpen(false);
    second.SetPortOpen(true);
    EXPECT_TRUE(second.PortOpen());
}

TEST_F(SerialPortTest, DefaultDevicePathCountsFromTtyS0) {
    EXPECT_EQ(SerialPort::DefaultDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(SerialPort::DefaultDevicePath(2), "/dev/ttyS1");
}

TEST_F(SerialPortTest, PeerOnItsOwnThreadAnswersAWaitingRead) {
    port_.SetPortOpen(true);
    std::thread peer([&] {
        if (pty_.Read(4, 5s) == "ENQ\r") pty_.Write("ACK\r\n");
    });
    port_.Output("ENQ\r");
    port_.SetTimeout(5000);
    port_.SetInputLen(5);
    const std::string answer = port_.ReadText();
    peer.join();
    EXPECT_EQ(answer, "ACK\r\n");
}

// A peer that does not read fills the line's output queue: a write waits for
// room, yielding to the window, and a stop raised by a handler in that wait
// (End, which may close the port, or the program's) ends it within a turn, as
// a stop. What was queued leaves as it was: the text's first bytes, and
// nothing of a text a handler tried to send meanwhile.
TEST_F(SerialPortTest, AStopEndsAWriteIntoAFullQueueAndLeavesWhatIsQueued) {
    std::string text(1 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    const struct {
        const char* name;
        bool* stop;
        bool closes;
        bool writesToo;
    } cases[] = {
        {"End", &events::Stop::end, false, false},
        {"End closing the port", &events::Stop::end, true, false},
        {"the program's stop, a handler writing too", &events::Stop::program, false, true},
    };
    events::EnsureApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        classlib::VirtualClock clock;
        classlib::ScopedClock scoped(clock);
        port_.SetPortOpen(true);
        std::chrono::steady_clock::time_point stoppedAt{};
        int nested = 0;
        events::Timer::SingleShot(200, [&] {
            if (c.writesToo) nested = ErrorNumber([&] { port_.Output("INTERLEAVED"); });
            stoppedAt = clock.SteadyNow();
            *c.stop = true;
            if (c.closes) port_.SetPortOpen(false);
        });
        std::string message;
        const int error = ErrorNumber([&] { port_.Output(text); }, &message);
        *c.stop = false;
        EXPECT_EQ(error, ISerialPort::kStopped) << message;
        ASSERT_NE(stoppedAt, std::chrono::steady_clock::time_point{}) << "the window did not run in the wait";
        EXPECT_LT(clock.SteadyNow() - stoppedAt, 10ms);
        if (c.writesToo) {
            EXPECT_EQ(nested, ISerialPort::kDeviceIoError);
        }

        std::smatch queued;
        ASSERT_TRUE(std::regex_search(message, queued, std::regex("(\\d+) of (\\d+) bytes queued"))) << message;
        const size_t count = std::stoul(queued[1]);
        EXPECT_GT(count, 0u);
        EXPECT_LT(count, text.size());
        EXPECT_EQ(pty_.Read(count, 5s), text.substr(0, count));
        EXPECT_EQ(pty_.Read(1, 200ms), "") << "nothing follows what was queued";
        port_.SetPortOpen(false);
    }
}

// Without a stop, a write that gets no room gives up after 10 s without
// progress on the clock service, saying how much it queued.
TEST_F(SerialPortTest, AWriteThatGetsNoRoomFailsAfterTenSecondsOnTheClockService) {
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    port_.SetPortOpen(true);
    const auto start = clock.SteadyNow();
    std::string message;
    EXPECT_EQ(ErrorNumber([&] { port_.Output(std::string(1 << 20, 'x')); }, &message),
              ISerialPort::kDeviceIoError);
    EXPECT_NE(message.find("bytes queued, output not draining"), std::string::npos) << message;
    EXPECT_GE(clock.SteadyNow() - start, 10s);
    // The kernel takes in the first bytes at its own pace, which may reset the 10 s a few times.
    EXPECT_LT(clock.SteadyNow() - start, 20s);
}

}  // namespace
}  // namespace serial
