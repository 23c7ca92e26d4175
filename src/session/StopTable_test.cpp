// The stop table: each family's session, started automatically by the real
// program on a temporary installation, is stopped by SIGTERM at several
// points. Each stop must end the process within 5 s with exit code 0, leave
// "Stop signal" and "Close" rows in the event log with nothing after "Close",
// and never crash. The program runs as a child process in real time; the
// clocks are the SDK simulators of the working folder, or a pseudo-terminal
// on COM2 that takes what the program sends and answers nothing, so the
// program stands waiting on its peer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MyStatic.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "session/MainForm.h"
#include "session/modStartup.h"
#include "session/ProgramChild_test.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SimulatedZonTerminal.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStopLimit = 5s;
// How long a run may take to reach its stop point: generous, since a loaded
// machine (the whole test run in parallel) slows the start, not the stop.
constexpr auto kReachLimit = 60s;

using test::HasRowStarting;
using test::Installation;
using test::Joined;
using test::kEthernet;
using test::kHost;
using test::kLan;
using test::kPoll;
using test::kSerial;
using test::LogRows;
using test::Outcome;
using test::ReadFile;

// Where the stop comes.
enum class Point {
    // As soon as the window is up and the automatic start has begun (the "Open:" row).
    Start,
    // Once the session is at its clock: the row of the family's session has
    // been written, the program has sent its first bytes on the line, or the
    // calling terminal's first punch was taken (mid-transfer).
    Session,
    // 1.5 s further on: a loop that turns once a second is between two turns.
    Later,
};

const char* Name(Point point) {
    switch (point) {
        case Point::Start:
            return "start";
        case Point::Session:
            return "session";
        case Point::Later:
            return "later";
    }
    return "?";
}

struct StopRow {
    const char* family;
    int terminalType;
    int method;
    int autoStart;
    // The event-log row (its type's start) that says the session is at its clock;
    // empty: the first bytes on the serial line say it, or, where no line is
    // used and the session writes no row, a second after the start.
    std::string sessionRow;
    // Poll-list entries are due now (the fingerprint Auto session waits for
    // their connect time otherwise).
    bool dueNow = false;
    // A ZON terminal calls in on the line and sends its punches.
    bool zonCallsIn = false;
};

void PrintTo(const StopRow& row, std::ostream* out) {
    *out << row.family;
}

void PrintTo(Point point, std::ostream* out) {
    *out << Name(point);
}

struct RunResult {
    bool reached = false;
    bool ended = false;
    int status = 0;
    std::chrono::milliseconds stopTook{0};
};

// The far end of the serial line. Silent, it takes what the program sends so
// the line never fills; a ZON terminal calls in once the program has opened
// the line and sends its punches, served by timers of this thread.
class LinePeer {
  public:
    LinePeer(test::PseudoTerminal& line, bool zonTerminal) : line_(line) {
        if (!zonTerminal) return;
        test::SimulatedZonTerminal::Options options;
        options.clockName = "DEMO";
        for (int i = 0; i < kPunches; ++i)
            options.punches.push_back("1,1001,,,,," + std::string(i % 2 ? "O" : "I") + ",240315,0800,,,,1");
        terminal_ = std::make_unique<test::SimulatedZonTerminal>(options);
    }
    // Once the program has the line open.
    void LineOpened() {
        if (!terminal_) return;
        if (!attached_) {
            attached_ = true;
            terminal_->Attach(line_);
        }
        // The program empties its input once the line is set up: a call that
        // came before is not heard, so the terminal calls again until answered.
        if (terminal_->Sent().empty() && Clock::now() - calledAt_ > 1s) {
            calledAt_ = Clock::now();
            terminal_->CallIn();
        }
    }
    // The program has talked to its clock: sent bytes, or taken a punch.
    bool Spoken() {
        if (terminal_) return terminal_->PunchesAcknowledged() > 0;
        Drain();
        return spoken_;
    }
    // Takes what the program sent, when nobody else does.
    void Drain() {
        if (!terminal_ && !line_.ReadAvailable().empty()) spoken_ = true;
    }
    // Serves the peer for a while instead of sleeping.
    void Serve(std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        do {
            if (terminal_) {
                events::DoEvents();
            } else {
                line_.ReadAvailable();
            }
            std::this_thread::sleep_for(1ms);
        } while (Clock::now() < until);
    }

  private:
    static constexpr int kPunches = 400;
    test::PseudoTerminal& line_;
    std::unique_ptr<test::SimulatedZonTerminal> terminal_;
    bool attached_ = false;
    Clock::time_point calledAt_{};
    bool spoken_ = false;
};

// Starts the program on the installation, waits for the point, sends SIGTERM
// and waits for the end; a program that does not end is killed.
RunResult RunAndStop(const Installation& install, const StopRow& row, Point point, LinePeer* peer) {
    RunResult result;
    const pid_t child = install.Start();
    std::optional<Clock::time_point> opened;
    auto exited = [&] {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) != child) return false;
        result.ended = true;
        result.status = status;
        return true;
    };
    auto pause = [&](std::chrono::milliseconds span) {
        if (peer) {
            peer->Serve(span);
        } else {
            std::this_thread::sleep_for(span);
        }
    };
    auto atPoint = [&] {
        const auto rows = LogRows(install.Log());
        if (!HasRowStarting(rows, "Open: ")) return false;
        if (!opened) opened = Clock::now();
        if (peer && HasRowStarting(rows, "Open Comm")) peer->LineOpened();
        if (point == Point::Start) return true;
        const bool spoken = peer && peer->Spoken();
        if (!row.sessionRow.empty()) return HasRowStarting(rows, row.sessionRow);
        return peer ? spoken : Clock::now() - *opened >= 1s;
    };
    const auto started = Clock::now();
    while (!exited() && Clock::now() - started < kReachLimit) {
        if (atPoint()) {
            result.reached = true;
            break;
        }
        pause(20ms);
    }
    if (result.reached && point == Point::Later) {
        const auto later = Clock::now() + 1500ms;
        while (!exited() && Clock::now() < later) pause(20ms);
    }
    if (!result.ended) {
        const auto stopped = Clock::now();
        ::kill(child, SIGTERM);
        while (!exited() && Clock::now() - stopped < kStopLimit + 2s) pause(5ms);
        result.stopTook = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped);
        if (!result.ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &result.status, 0);
        }
    }
    return result;
}

// The row's settings written into the installation, and the serial line with
// its peer where the row's transmission method uses one.
struct RowLine {
    RowLine(const Installation& install, const StopRow& row) {
        install.WriteParameterFile(row.terminalType, row.method, row.autoStart);
        if (row.dueNow) install.EntriesDueNow();
        if (row.method == kEthernet) return;
        line = std::make_unique<test::PseudoTerminal>();
        if (line->MasterFd() < 0) return;
        install.MapPort(line->SlavePath());
        peer = std::make_unique<LinePeer>(*line, row.zonCallsIn);
    }
    bool Usable() const { return !line || line->MasterFd() >= 0; }

    std::unique_ptr<test::PseudoTerminal> line;
    std::unique_ptr<LinePeer> peer;
};

class StopTableTest : public ::testing::TestWithParam<std::tuple<StopRow, Point>> {};

TEST_P(StopTableTest, SigtermEndsTheProgramWithinFiveSecondsAndLogsTheStop) {
    const auto& [row, point] = GetParam();
    Installation install(std::string(row.family) + "-" + Name(point), true);
    ASSERT_TRUE(install.Made());
    RowLine rowLine(install, row);
    ASSERT_TRUE(rowLine.Usable());
    LinePeer* peer = rowLine.peer.get();

    const RunResult run = RunAndStop(install, row, point, peer);
    const auto rows = LogRows(install.Log());
    const std::string context = "event log:\n" + Joined(rows) + "standard error:\n" + ReadFile(install.Errors());
    ASSERT_TRUE(run.reached) << "the stop point was not reached; " << Outcome(run.status) << "\n" << context;
    std::cout << "[ stop     ] " << row.family << " at " << Name(point) << ": " << run.stopTook.count() << " ms, "
              << Outcome(run.status) << std::endl;
    EXPECT_TRUE(run.ended && run.stopTook <= kStopLimit)
        << "still running " << run.stopTook.count() << " ms after SIGTERM\n"
        << context;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << Outcome(run.status) << "\n" << context;
    EXPECT_TRUE(HasRowStarting(rows, "Stop signal / SIGTERM")) << context;
    ASSERT_FALSE(rows.empty()) << context;
    EXPECT_EQ(rows.back(), "Close / tclog.mdb") << "nothing may follow Close\n" << context;
}

const StopRow kRows[] = {
    {"ZonEthernetAuto", 1, kEthernet, kPoll, "Ethernet Timed Polling Mode", true},
    {"ZonSerialHost", 1, kSerial, kHost, "Open Comm"},
    {"ZonSerialHostTransfer", 1, kSerial, kHost, "", false, true},
    {"AtsSerialAuto", 2, kSerial, kPoll, "Open Comm", true},
    {"AtsRs485Host", 2, kLan, kHost, ""},
    {"FingerprintAutoWaiting", 5, kEthernet, kPoll, "Start CommLoop"},
    {"FingerprintAutoDue", 5, kEthernet, kPoll, "Polling ", true},
    {"FingerprintHost", 5, kEthernet, kHost, ""},
    {"TcSerialAuto", 10, kSerial, kPoll, "Start Call", true},
    {"DSeriesAuto", 11, kSerial, kPoll, "Not Available"},
    {"HandPunchRs485Host", 3, kLan, kHost, ""},
    {"HandPunchEthernetHost", 3, kEthernet, kHost, "Open Socket RSI"},
    {"WandSerialAuto", 4, kSerial, kPoll, "Open Comm", true},
};

// End pressed in the running program (in this process) at the same points:
// the session must return to the window's message loop within 5 s, and the
// program then ends with 0 and "Close" as the last row.
class EndTableTest : public ::testing::TestWithParam<std::tuple<StopRow, Point>> {
  protected:
    ~EndTableTest() override {
        if (oldRegistry_) {
            ::setenv("QVCOMM_REGISTRY", oldRegistry_->c_str(), 1);
        } else {
            ::unsetenv("QVCOMM_REGISTRY");
        }
        MainForm::Instance().ParameterFilePath = oldParameterFile_;
        SessionFamilies::Instance() = SessionFamilies();
        Globals::ClocksToPoll.reset();
        Globals::TcdWriter.reset();
        Globals::FileOpened = false;
        Globals::SessionMode = 0;
        Globals::ClockName.clear();
        SessionState::Reset();
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    }

    std::optional<std::string> oldRegistry_ =
        ::getenv("QVCOMM_REGISTRY") ? std::optional<std::string>(::getenv("QVCOMM_REGISTRY")) : std::nullopt;
    fs::path oldParameterFile_ = MainForm::Instance().ParameterFilePath;
};

TEST_P(EndTableTest, EndReturnsTheSessionToTheWindowWithinFiveSeconds) {
    const auto& [row, point] = GetParam();
    Installation install("end-" + std::string(row.family) + "-" + Name(point), false);
    ASSERT_TRUE(install.Made());
    RowLine rowLine(install, row);
    ASSERT_TRUE(rowLine.Usable());
    LinePeer* peer = rowLine.peer.get();
    ::setenv("QVCOMM_REGISTRY", (install.Work() / "registry.ini").c_str(), 1);
    MyStatic::InstallInformation().Load(install.Program().string(), install.Work().string());
    InstallInformation::SetCommandLine(install.Work().string());
    MainForm& form = MainForm::Instance();
    form.ParameterFilePath = install.Program() / "qvcomm.dta";
    SessionState::Reset();

    enum class Step { Waiting, Later, Ended, Returned, GaveUp } step = Step::Waiting;
    const auto started = Clock::now();
    Clock::time_point reachedAt{}, endedAt{}, returnedAt{};
    std::optional<Clock::time_point> opened;
    // Looks on every turn of the loop the session serves, as a user's click would come.
    events::Timer user(5);
    user.Elapsed.Connect([&] {
        if (peer) peer->Drain();
        if (step == Step::Waiting) {
            EventLog::Flush();
            const auto rows = LogRows(install.Log());
            if (!HasRowStarting(rows, "Open: ")) return;
            if (!opened) opened = Clock::now();
            if (peer && HasRowStarting(rows, "Open Comm")) peer->LineOpened();
            bool at = point == Point::Start;
            if (!at && !row.sessionRow.empty()) at = HasRowStarting(rows, row.sessionRow);
            if (!at && row.sessionRow.empty()) at = peer ? peer->Spoken() : Clock::now() - *opened >= 1s;
            if (at) {
                reachedAt = Clock::now();
                step = point == Point::Later ? Step::Later : Step::Ended;
                if (step == Step::Ended) {
                    endedAt = Clock::now();
                    form.EndButton_Click();
                }
            } else if (Clock::now() - started > kReachLimit) {
                step = Step::GaveUp;
                form.ExitButton_Click();
            }
        } else if (step == Step::Later && Clock::now() - reachedAt >= 1500ms) {
            step = Step::Ended;
            endedAt = Clock::now();
            form.EndButton_Click();
        } else if (step == Step::Ended) {
            // Back in the window's own loop: nothing of the session runs any more.
            if (QThread::currentThread()->loopLevel() >= 1 || !form.IsLoaded()) {
                step = Step::Returned;
                returnedAt = Clock::now();
                QTimer::singleShot(0, &form, [&form] { form.ExitButton_Click(); });
            } else if (Clock::now() - endedAt > kStopLimit + 2s) {
                step = Step::GaveUp;
                form.ExitButton_Click();
            }
        }
    });
    user.Start();

    const int code = modStartup::Main();
    user.Stop();
    if (step == Step::Ended && !form.IsLoaded()) returnedAt = Clock::now();

    const auto rows = LogRows(install.Log());
    const std::string context = "event log:\n" + Joined(rows);
    ASSERT_NE(step, Step::Waiting) << context;
    ASSERT_NE(step, Step::Later) << context;
    ASSERT_NE(step, Step::GaveUp) << "the stop point was not reached or End did not end the session\n" << context;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - endedAt);
    std::cout << "[ end      ] " << row.family << " at " << Name(point) << ": " << took.count() << " ms, exit "
              << code << std::endl;
    EXPECT_LE(took, kStopLimit) << context;
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "Close / tclog.mdb") << context;
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<StopRow, Point>>& info) {
    return std::string(std::get<0>(info.param).family) + "_" + Name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Families, StopTableTest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Point::Start, Point::Session, Point::Later)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Families, EndTableTest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Point::Start, Point::Session, Point::Later)),
                         RowName);

}  // namespace
}  // namespace qv
