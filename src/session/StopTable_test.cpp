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
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/MessageBox.h"
#include "core/InstallInformation.h"
#include "core/MessageBox.h"
#include "core/MyStatic.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "records/TransferCallGroup.h"
#include "session/MainForm.h"
#include "session/ModemSetup.h"
#include "session/TermPoll.h"
#include "session/modStartup.h"
#include "ats/ATSConfiguration.h"
#include "core/IPollList.h"
#include "fingerprint/ZKConfiguration.h"
#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "platform/sdk/SimulatedZkem.h"
#include "platform/sdk/SimulatedZkemDevice.h"
#include "platform/dao/Database.h"
#include "zon/ZonEthManager.h"
#include "session/ProgramChild_test.h"
#include "session/StopTransfers_test.h"
#include "tests/support/LateAnswers.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PseudoTerminalPeer.h"
#include "tests/support/PunchLedger.h"
#include "tests/support/SimulatedAtsClock.h"
#include "tests/support/SimulatedHandReader.h"
#include "tests/support/SimulatedRs485Terminal.h"
#include "tests/support/SimulatedTcClock.h"
#include "tests/support/SimulatedTcpZonTerminal.h"
#include "tests/support/SimulatedTwaaClock.h"
#include "tests/support/SimulatedUsbDownloader.h"
#include "tests/support/SimulatedWand.h"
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

using test::CallDueLater;
using test::HasRowStarting;
using test::Installation;
using test::Joined;
using test::kEthernet;
using test::kHost;
using test::kLan;
using test::kModem;
using test::kPoll;
using test::kSerial;
using test::LogRows;
using test::Outcome;
using test::ReadFile;
using test::StoredRows;
using test::Conserved;
using test::InProcessRun;
using test::kNoAutoStart;
using test::ServeFor;
using test::Transfer;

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
    // The first modem pause, in seconds.
    int modemPause = 1;
    // Poll-list entries are due this many seconds after the start (an entry
    // whose time of day has passed waits for the next day).
    int dueInSeconds = 0;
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
        install.WriteParameterFile(row.terminalType, row.method, row.autoStart, row.modemPause);
        if (row.dueNow) Transfer::DueThisMinute(install);
        if (row.dueInSeconds > 0) Transfer::DueSoon(install, row.dueInSeconds);
        if (row.method == kEthernet) {
            // A ZON session on the network listens for calls even while it polls.
            if (row.terminalType == 1)
                install.SetRegistryValue(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue,
                                         test::OwnLoopback(83));
            return;
        }
        line = std::make_unique<test::PseudoTerminal>();
        if (line->MasterFd() < 0) return;
        install.MapPort(line->SlavePath());
        peer = std::make_unique<LinePeer>(*line, row.zonCallsIn);
    }
    bool Usable() const { return !line || line->MasterFd() >= 0; }

    std::unique_ptr<test::PseudoTerminal> line;
    std::unique_ptr<LinePeer> peer;
};

// A session that goes on working on the port its stop closed reports a false error.
bool WorkedOnTheClosedPort(const std::vector<std::string>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.find("Operation valid only when the port is open") != std::string::npos;
    });
}

// A ZON poll that a stop ended did not fail: no row after the stop may say so.
bool PollFailedAfter(const std::vector<std::string>& rows, size_t from) {
    return std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(std::min(from, rows.size())), rows.end(),
                       [](const std::string& row) { return row.starts_with("Poll Failed, No Response"); });
}

// The event log and standard error of a run.
std::string RunContext(const Installation& install) {
    return "event log:\n" + Joined(LogRows(install.Log())) + "standard error:\n" + ReadFile(install.Errors());
}

// One run of a row on an installation of its own, and how it ended.
struct RowRun {
    RowRun(const std::string& tag, bool again) : later(again), install(tag + (again ? "-again" : ""), true) {}
    // Ended with 0 within 5 s of the stop (or before it).
    bool EndedCleanly() const { return made && ended && stopTook <= kStopLimit && exitedWithZero; }
    std::string Told() const { return outcome + "\n" + RunContext(install); }

    const CallDueLater later;
    const Installation install;
    // The installation and the row's line or clocks are there.
    bool made = false;
    bool reached = false;
    bool ended = false;
    bool exitedWithZero = false;
    std::string outcome;
    std::chrono::milliseconds stopTook{0};
};

// A run whose stop point never came is run once more, on a fresh
// installation and with its call due later: a loaded machine may start the
// program past the call's due time, which puts the call on the next day. A
// run that did not end cleanly is not tried again: that fails it already.
// `start(again)` makes one run; `first` gets how the first ended when there
// were two.
template <class Start>
auto ReachedOrAgain(const Start& start, const std::string& name, std::string& first) {
    auto run = start(false);
    if (run->reached || !run->EndedCleanly()) return run;
    first = run->Told();
    std::cout << "[ again    ] " << name << ": the stop point was not reached (" << run->outcome
              << "), once more with its call due " << CallDueLater::kSeconds << " s later" << std::endl;
    // The first run's installation, line and clocks go before the second's come.
    run.reset();
    return start(true);
}

// Why the stop point of a run (and of the first, when it was tried again) was not reached.
std::string NotReached(const std::string& first, const RowRun& run) {
    if (first.empty()) return "the stop point was not reached; " + run.Told();
    return "the stop point was not reached in two runs; the first: " + first + "the second, its call due " +
           std::to_string(CallDueLater::kSeconds) + " s later: " + run.Told();
}

// A run of a table row: the program a child, stopped by SIGTERM.
struct TableRun : RowRun {
    TableRun(const StopRow& row, Point point, const std::string& tag, bool again) : RowRun(tag, again) {
        if (!install.Made()) return;
        rowLine.emplace(install, row);
        if (!(made = rowLine->Usable())) return;
        const RunResult result = RunAndStop(install, row, point, rowLine->peer.get());
        reached = result.reached;
        ended = result.ended;
        exitedWithZero = WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0;
        outcome = Outcome(result.status);
        stopTook = result.stopTook;
    }
    std::optional<RowLine> rowLine;
};

class StopTableTest : public ::testing::TestWithParam<std::tuple<StopRow, Point>> {};

TEST_P(StopTableTest, SigtermEndsTheProgramWithinFiveSecondsAndLogsTheStop) {
    const auto& [row, point] = GetParam();
    const std::string tag = std::string(row.family) + "-" + Name(point);
    std::string first;
    const auto run = ReachedOrAgain(
        [&](bool again) { return std::make_unique<TableRun>(row, point, tag, again); }, tag, first);
    ASSERT_TRUE(run->made);
    ASSERT_TRUE(run->reached) << NotReached(first, *run);
    const auto rows = LogRows(run->install.Log());
    const std::string context = RunContext(run->install);
    std::cout << "[ stop     ] " << row.family << " at " << Name(point) << ": " << run->stopTook.count()
              << " ms, " << run->outcome << std::endl;
    EXPECT_TRUE(run->ended && run->stopTook <= kStopLimit)
        << "still running " << run->stopTook.count() << " ms after SIGTERM\n"
        << context;
    EXPECT_TRUE(run->exitedWithZero) << run->outcome << "\n" << context;
    EXPECT_TRUE(HasRowStarting(rows, "Stop signal / SIGTERM")) << context;
    ASSERT_FALSE(rows.empty()) << context;
    EXPECT_EQ(rows.back(), "Close / tclog.mdb") << "nothing may follow Close\n" << context;
    EXPECT_FALSE(WorkedOnTheClosedPort(rows)) << context;
    const auto stop = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row.starts_with("Stop signal / SIGTERM");
    });
    EXPECT_FALSE(PollFailedAfter(rows, static_cast<size_t>(stop - rows.begin()))) << context;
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
    // A ZON terminal that never answers its poll, the first pause 2 s: the
    // stop comes in the pause before the first ENQ and between the ENQs.
    {"ZonSerialAutoSilent", 1, kSerial, kPoll, "Polling ", false, false, 2, 3},
    // The pseudo-terminal shows a carrier: the modem is hung up first, with
    // guard times of the pause, and End hangs it up again.
    {"ZonModemHostHangUp", 1, test::kModem, kHost, "Open Comm", false, false, 3},
    {"AtsModemAutoHangUp", 2, test::kModem, kPoll, "Open Comm", true, false, 3},
};

// End pressed in the running program (in this process) at the same points:
// the session must return to the window's message loop within 5 s, and the
// program then ends with 0 and "Close" as the last row.
class EndTableTest : public InProcessRun, public ::testing::TestWithParam<std::tuple<StopRow, Point>> {};

TEST_P(EndTableTest, EndReturnsTheSessionToTheWindowWithinFiveSeconds) {
    const auto& [row, point] = GetParam();
    Installation install("end-" + std::string(row.family) + "-" + Name(point), false);
    ASSERT_TRUE(install.Made());
    RowLine rowLine(install, row);
    ASSERT_TRUE(rowLine.Usable());
    LinePeer* peer = rowLine.peer.get();
    RunOn(install);
    MainForm& form = MainForm::Instance();

    enum class Step { Waiting, Later, Ended, Returned, GaveUp } step = Step::Waiting;
    const auto started = Clock::now();
    Clock::time_point reachedAt{}, endedAt{}, returnedAt{};
    std::optional<Clock::time_point> opened;
    size_t rowsAtEnd = 0;
    const auto clickEnd = [&] {
        endedAt = Clock::now();
        EventLog::Flush();
        rowsAtEnd = LogRows(install.Log()).size();
        form.EndButton_Click();
    };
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
                if (step == Step::Ended) clickEnd();
            } else if (Clock::now() - started > kReachLimit) {
                step = Step::GaveUp;
                form.ExitButton_Click();
            }
        } else if (step == Step::Later && Clock::now() - reachedAt >= 1500ms) {
            step = Step::Ended;
            clickEnd();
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
    EXPECT_FALSE(WorkedOnTheClosedPort(rows)) << context;
    EXPECT_FALSE(PollFailedAfter(rows, rowsAtEnd)) << context;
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

// --- Stops in the middle of the transfer ---
//
// Each family's clocks hold punches and hand them over while the real program
// collects them; the program is stopped once the clock has let go of its first
// batch, packet or punch (the next one on the wire, the clocks still answering),
// or once the import of what came has begun: by SIGTERM (the program a child
// process) or by the window's close (the program in this process, its close()
// called from a timer inside the session's wait, as a click on the window's
// close box comes; the test machines have no display to send a real one).
// Where the clocks live inside the program (the fingerprint SDK simulator),
// SIGTERM too is raised in this process, so their state can be read after.
// Each stop must end the program within 5 s with 0, "Close" the last row. The
// program is then started once more without a session, so its start-up
// recovery imports what the stop left in punch files, and the punch ledger
// checks every punch a clock handed over.

enum class Midway { FirstBatch, Import };
enum class Trigger { Sigterm, Close };
// How long the restart may take to start and import what the stop left.
constexpr auto kRecoveryLimit = 20s;

// TC100/TC200, automatic polling on the serial line: batches of the clock's
// new punches, each reply a little late (or later still) so that a batch is on
// the wire when the stop comes.
class TcTransfer : public Transfer {
  public:
    explicit TcTransfer(std::chrono::milliseconds replyDelay = 150ms) : replyDelay_(replyDelay) {}
    void Arrange(const Installation& install) override {
        Settings(install, 10, kSerial, kPoll);
        OneEntry(install);
        // The clock's address on the line.
        dao::Database::Open((install.Work() / "company3.mdb").string())->Execute("UPDATE PollT SET LocationPhone = '1'");
        DueSoon(install);
    }
    void Begin(const Installation&, test::PseudoTerminal* line) override {
        clock_.replyDelay = replyDelay_;
        for (int i = 0; i < 35; ++i) {
            const auto when = classlib::DateTimeSerial(2024, 3, 15, 6, i, 0);
            const size_t before = clock_.Held().size();
            clock_.AddPunch(1001 + i % 2, when, 1);
            punches_.push_back({1001 + i % 2, when, clock_.Held()[before]});
        }
        // A slow clock: each reply a little late and trickling, so a batch is on the wire when the stop comes.
        clock_.chunkSize = 48;
        clock_.ServeOnTimer(*line);
    }
    bool PastFirst() const override { return clock_.Batches() >= 2; }
    void Account(test::PunchLedger& ledger) const override {
        for (const Punch& punch : punches_)
            Mark(ledger, punch, std::find(clock_.Sent().begin(), clock_.Sent().end(), punch.raw) != clock_.Sent().end());
    }

  private:
    std::chrono::milliseconds replyDelay_;
    test::SimulatedTcClock clock_;
    std::vector<Punch> punches_;
};

// An ATS clock, unit 1, polled on the serial line with the classic protocol:
// it lets go of a packet at its acknowledgement. E-Series, or CyberSeries (6).
// On another line the program has no ATS connection for (USB), or of a type
// whose communicator refuses the serial line (7 to 9), it is never asked and
// keeps its punches. A slow or silent clock (test::PeerKind) as well; a slow
// one holds three punches: each packet takes the program some 3.4 s to read,
// and the traced run is cut at half a minute.
class AtsClassicTransfer : public Transfer {
  public:
    explicit AtsClassicTransfer(int type = 2, int method = kSerial, test::PeerKind peer = test::PeerKind::Answers)
        : type_(type), method_(method), peer_(peer) {}
    void Arrange(const Installation& install) override {
        Settings(install, type_, method_, kPoll);
        test::WriteFile(install.Work() / "SettingsOverride.txt", "atsupdate=false\r\n", true);
        OneEntry(install);
        DueSoon(install);
    }
    void Begin(const Installation&, test::PseudoTerminal* line) override {
        test::SimulatedAtsClock::Options options;
        options.unit = 1;
        options.eSeries = type_ == 2;
        punches_ = AtsPunches(peer_ == test::PeerKind::Slow ? 3 : 6, 9, type_ != 2);
        for (const Punch& punch : punches_) options.packets.push_back(punch.raw);
        clock_ = std::make_unique<test::SimulatedAtsClock>(options);
        if (peer_ == test::PeerKind::Slow) clock_->SetAnswerDelay(test::kAtsSlowAnswer);
        clock_->SetSilent(peer_ == test::PeerKind::Silent);
        if (line) clock_->Attach(*line);
    }
    bool UsesLine() const override { return method_ == kSerial; }
    bool PastFirst() const override { return Taken() >= 1; }
    void Account(test::PunchLedger& ledger) const override {
        for (size_t i = 0; i < punches_.size(); ++i) Mark(ledger, punches_[i], i < Taken());
    }

  private:
    size_t Taken() const { return punches_.size() - clock_->PacketsLeft(); }
    int type_;
    int method_;
    test::PeerKind peer_;
    std::unique_ptr<test::SimulatedAtsClock> clock_;
    std::vector<Punch> punches_;
};

// An ATS clock polled over TWAA (Ethernet) on a loopback port: it pushes a
// punch on each acknowledgement of the program. A Prodigy (7); or a Maximus
// (8) or an Optimus (9), whose punches the program has no parser for: it
// reads none and they stay on the clock. A slow or silent clock as well.
class TwaaTransfer : public Transfer {
  public:
    explicit TwaaTransfer(int type = 7, test::PeerKind peer = test::PeerKind::Answers) : type_(type), peer_(peer) {}
    void Arrange(const Installation& install) override {
        Settings(install, type_, kEthernet, kPoll);
        test::WriteFile(install.Work() / "SettingsOverride.txt", "atsupdate=false\r\n", true);
        test::SimulatedTwaaClock::Options options;
        punches_ = AtsPunches(6, 10, true);
        for (const Punch& punch : punches_) options.punches.push_back(punch.raw);
        clock_ = std::make_unique<test::SimulatedTwaaClock>(options);
        if (peer_ == test::PeerKind::Slow) clock_->SetAnswerDelay(test::kAtsSlowAnswer);
        clock_->SetSilent(peer_ == test::PeerKind::Silent);
        OneEntry(install);
        dao::Database::Open((install.Work() / "company3.mdb").string())
            ->Execute("UPDATE PollT SET LocationPhone = '127.0.0.1:" + std::to_string(clock_->Listen()) + "'");
        DueSoon(install);
    }
    void Begin(const Installation&, test::PseudoTerminal*) override {}
    bool UsesLine() const override { return false; }
    bool PastFirst() const override { return clock_->HostAcks() >= 1; }
    void Account(test::PunchLedger& ledger) const override {
        for (size_t i = 0; i < punches_.size(); ++i)
            Mark(ledger, punches_[i], i < static_cast<size_t>(clock_->HostAcks()));
    }
    test::PeerLog Received() const override { return clock_->ReceivedLog(); }
    std::vector<Connect> Connects() const override { return Named("the TWAA clock", clock_->Connects()); }
    // The connection's sign-off.
    std::vector<std::string> MayFollowStop() const override { return {test::SimulatedTwaaClock::Frame("WDC")}; }

  private:
    int type_;
    test::PeerKind peer_;
    std::unique_ptr<test::SimulatedTwaaClock> clock_;
    std::vector<Punch> punches_;
};

// A ZON terminal that calls in on the serial line, host mode: it lets go of
// its punches at the final EOT. Or on another direct line (USB) of an
// automatic poll, calling in `delay` after the row `callsAfter` is written
// (the poll announced: it waits for a modem's line there, which the call ends).
// A slow terminal answers late; a silent one never calls and answers nothing.
class ZonSerialTransfer : public Transfer {
  public:
    explicit ZonSerialTransfer(int method = kSerial, int autoStart = kHost, std::string callsAfter = "Open Comm",
                               std::chrono::milliseconds delay = {},
                               test::PeerKind peer = test::PeerKind::Answers)
        : method_(method),
          autoStart_(autoStart),
          callsAfter_(std::move(callsAfter)),
          delay_(delay),
          peer_(peer) {}
    void Arrange(const Installation& install) override {
        Settings(install, 1, method_, autoStart_);
        if (autoStart_ != kPoll) return;
        OneEntry(install);
        DueSoon(install, 3);
    }
    void Begin(const Installation& install, test::PseudoTerminal* line) override {
        line_ = line;
        // A slow terminal's upload of 200 would outlast a traced run.
        punches_ = ZonPunches(peer_ == test::PeerKind::Slow ? 30 : 200, false);
        test::SimulatedZonTerminal::Options options;
        options.clockName = Installation::kClock;
        for (const Punch& punch : punches_) options.punches.push_back(punch.raw);
        if (peer_ == test::PeerKind::Slow) options.answerDelay = test::kZonSlowAnswer;
        terminal_ = std::make_unique<test::SimulatedZonTerminal>(options);
        opened_ = RowsStarting(install, callsAfter_);
    }
    void Serve(const Installation& install) override {
        if (peer_ == test::PeerKind::Silent) {
            line_->ReadAvailable();
            return;
        }
        if (!attached_ && RowsStarting(install, callsAfter_) > opened_) {
            // What the program sent while setting the line up is not for the terminal.
            line_->ReadAvailable();
            terminal_->Attach(*line_);
            attached_ = true;
            if (delay_.count() > 0) calledAt_ = Clock::now() + delay_ - 300ms;
        }
        // A call that came before the program emptied its input is not heard: call again.
        if (attached_ && terminal_->Sent().empty() && Clock::now() - calledAt_ > 300ms) {
            calledAt_ = Clock::now();
            terminal_->CallIn();
        }
    }
    bool PastFirst() const override { return terminal_->PunchesAcknowledged() >= 1; }
    void Account(test::PunchLedger& ledger) const override {
        for (const Punch& punch : punches_) Mark(ledger, punch, terminal_->Done());
    }

  private:
    static int RowsStarting(const Installation& install, const std::string& prefix) {
        int count = 0;
        for (const auto& row : LogRows(install.Log())) count += row.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    int method_;
    int autoStart_;
    std::string callsAfter_;
    std::chrono::milliseconds delay_;
    test::PeerKind peer_;
    test::PseudoTerminal* line_ = nullptr;
    std::unique_ptr<test::SimulatedZonTerminal> terminal_;
    std::vector<Punch> punches_;
    int opened_ = 0;
    bool attached_ = false;
    Clock::time_point calledAt_{};
};

// ZON terminals 1 and 2 on an RS-485 line, host mode: each lets go of a punch at its ACK.
// Silent terminals answer nothing. The program listens 45 ms after its frame
// (45 ms more while nothing has come): a slow terminal answers 20 ms late, and
// drops an answer not yet out once the host speaks again, as a terminal on a
// half-duplex line never talks over the host.
class ZonRs485Transfer : public Transfer {
  public:
    explicit ZonRs485Transfer(test::PeerKind answers = test::PeerKind::Answers) : answers_(answers) {}
    void Arrange(const Installation& install) override { Settings(install, 1, kLan, kHost); }
    void Begin(const Installation&, test::PseudoTerminal* line) override {
        punches_ = ZonPunches(16, true);
        for (const Punch& punch : punches_) {
            const int id = punch.badge == 1001 ? 1 : 2;
            auto& station = terminals_.Stations().contains(id) ? terminals_.At(id) : terminals_.AddStation(id);
            station.QueuePunch(punch.raw);
            station.SetSilent(answers_ == test::PeerKind::Silent);
        }
        if (answers_ != test::PeerKind::Slow) {
            peer_ = std::make_unique<test::PseudoTerminalPeer>(
                *line, [this](const std::string& bytes) { return terminals_.Receive(bytes); });
            return;
        }
        late_.SetDelay(20ms);
        slowPeer_.Elapsed.Connect([this, line] {
            if (const std::string bytes = line->ReadAvailable(); !bytes.empty()) {
                late_.Drop();
                const std::string answer = terminals_.Receive(bytes);
                if (!answer.empty()) late_.Give([line, answer] { line->Write(answer); });
            }
            late_.SendDue();
        });
        slowPeer_.Start();
    }
    bool PastFirst() const override { return !Delivered().empty(); }
    void Account(test::PunchLedger& ledger) const override {
        const auto delivered = Delivered();
        for (const Punch& punch : punches_)
            Mark(ledger, punch, std::find(delivered.begin(), delivered.end(), punch.raw) != delivered.end());
    }

  private:
    std::vector<std::string> Delivered() const {
        std::vector<std::string> delivered;
        for (const auto& [id, station] : terminals_.Stations())
            delivered.insert(delivered.end(), station->Delivered().begin(), station->Delivered().end());
        return delivered;
    }
    test::PeerKind answers_;
    test::SimulatedRs485Terminal terminals_;
    test::LateAnswers late_;
    events::Timer slowPeer_{1};
    std::unique_ptr<test::PseudoTerminalPeer> peer_;
    std::vector<Punch> punches_;
};

// ATS units 1 and 2 on an RS-485 line, host mode: a unit lets go of a punch
// at its acknowledgement. Slow units answer 200 ms late: the program reads
// a unit's answer 250 ms after its poll.
class AtsRs485Transfer : public Transfer {
  public:
    explicit AtsRs485Transfer(test::PeerKind answers = test::PeerKind::Answers) : answers_(answers) {}
    void Arrange(const Installation& install) override {
        Settings(install, 2, kLan, kHost);
        test::WriteFile(install.Work() / "SettingsOverride.txt", "atsupdate=false\r\n", true);
        Entries(install, {"direct", "direct"});
    }
    void Begin(const Installation&, test::PseudoTerminal* line) override {
        for (int unit = 1; unit <= 2; ++unit) {
            test::SimulatedAtsClock::Options options;
            options.unit = unit;
            std::vector<Punch> punches;
            for (int i = 0; i < 4; ++i) {
                const int minute = unit * 10 + i;
                const int64_t badge = 1000 + unit;
                punches.push_back({badge, classlib::DateTimeSerial(2024, 3, 15, 9, minute, 0),
                                   test::SimulatedAtsClock::ESeriesPunch(i % 2 ? 5 : 1, std::to_string(badge),
                                                                         "24031509" + std::to_string(minute), "10")});
                options.packets.push_back(punches.back().raw);
            }
            units_.push_back({std::make_unique<test::SimulatedAtsClock>(options), punches});
            test::SimulatedAtsClock& clock = *units_.back().clock;
            if (answers_ == test::PeerKind::Slow) clock.SetAnswerDelay(std::chrono::milliseconds(200));
            clock.SetSilent(answers_ == test::PeerKind::Silent);
        }
        const auto write = [line](const std::string& answer) { line->Write(answer); };
        peer_ = std::make_unique<test::PseudoTerminalPeer>(*line, [this, write](const std::string& bytes) {
            for (auto& unit : units_) unit.clock->Take(bytes, write);
            return std::string();
        });
    }
    bool PastFirst() const override {
        for (const auto& unit : units_)
            if (unit.clock->PacketsLeft() < unit.punches.size()) return true;
        return false;
    }
    void Account(test::PunchLedger& ledger) const override {
        for (const auto& unit : units_) {
            const size_t taken = unit.punches.size() - unit.clock->PacketsLeft();
            for (size_t i = 0; i < unit.punches.size(); ++i) Mark(ledger, unit.punches[i], i < taken);
        }
    }

  private:
    struct Unit {
        std::unique_ptr<test::SimulatedAtsClock> clock;
        std::vector<Punch> punches;
    };
    test::PeerKind answers_;
    std::vector<Unit> units_;
    std::unique_ptr<test::PseudoTerminalPeer> peer_;
};

// A ZON terminal that calls the program's host port over TCP: it lets go of a
// punch at its acknowledgement.
// A slow terminal sends each line late; a silent one greets and says nothing more.
class ZonTcpTransfer : public Transfer {
  public:
    explicit ZonTcpTransfer(test::PeerKind peer = test::PeerKind::Answers) : peer_(peer) {}
    void Arrange(const Installation& install) override {
        Settings(install, 1, kEthernet, kHost);
        // A loopback address of this process's own, so parallel runs do not meet.
        address_ = test::OwnLoopback(81);
        install.SetRegistryValue(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue, address_);
    }
    void Begin(const Installation&, test::PseudoTerminal*) override {
        // A slow terminal's sixty would take most of a traced run.
        punches_ = ZonPunches(peer_ == test::PeerKind::Slow ? 12 : 60, true);
        test::SimulatedTcpZonTerminal::Options options;
        options.clockName = Installation::kClock;
        for (const Punch& punch : punches_) options.punches.push_back(punch.raw);
        options.redialPauseMs = 20;
        options.silent = peer_ == test::PeerKind::Silent;
        if (peer_ == test::PeerKind::Slow) options.answerDelay = test::kZonSlowAnswer;
        terminal_ = std::make_unique<test::SimulatedTcpZonTerminal>(options);
        terminal_->CallIn(address_, ZonEthManager::kHostPort);
    }
    bool UsesLine() const override { return false; }
    bool PastFirst() const override { return terminal_->AcknowledgedPunches() >= 1; }
    void Account(test::PunchLedger& ledger) const override {
        const size_t acknowledged = static_cast<size_t>(terminal_->AcknowledgedPunches());
        for (size_t i = 0; i < punches_.size(); ++i) Mark(ledger, punches_[i], i < acknowledged);
    }
    // The ACK of a punch taken before the stop is on its way; nothing else may follow.
    test::PeerLog ReceivedBeyondDue(std::chrono::steady_clock::time_point stoppedAt) const override {
        return test::WithoutDue(terminal_->ReceivedLog(), stoppedAt, std::string("\x06"),
                                terminal_->AcksDueAt(stoppedAt));
    }

  private:
    test::PeerKind peer_;
    std::string address_;
    std::unique_ptr<test::SimulatedTcpZonTerminal> terminal_;
    std::vector<Punch> punches_;
};

// HandPunch readers 1 and 2 on an RS-485 line (or a direct serial line, one
// byte after each checksum), host mode: a reader keeps the record it sent
// until its next "M". Slow readers answer late; silent ones not at all.
class HandPunchRs485Transfer : public Transfer {
  public:
    explicit HandPunchRs485Transfer(int method = kLan, test::PeerKind peer = test::PeerKind::Answers)
        : method_(method), readers_({1, 2}, method == kSerial) {
        if (peer == test::PeerKind::Slow) readers_.SetAnswerDelay(test::kHandPunchTcSlowAnswer);
        for (auto& [address, reader] : readers_.readers) reader.silent = peer == test::PeerKind::Silent;
    }
    void Arrange(const Installation& install) override { Settings(install, 3, method_, kHost); }
    void Begin(const Installation& install, test::PseudoTerminal* line) override {
        install_ = &install;
        // Every record the readers make is of 20 October 2009, 12:24: the badges tell them apart.
        const auto moment = classlib::DateTimeSerial(2009, 10, 20, 12, 24, 0);
        for (int reader = 1; reader <= 2; ++reader) {
            for (int i = 0; i < 4; ++i) {
                const uint32_t badge = 3000 + reader * 10 + i;
                readers_.readers[reader].records.push_back(test::SimulatedHandReader::PunchData(
                    static_cast<uint8_t>(reader), badge, 0x11, std::string("\x00\x00\x00\x05", 4)));
                given_[reader].push_back({badge, moment, ""});
            }
        }
        readers_.Attach(*line);
    }
    bool PastFirst() const override {
        for (const auto& [reader, punches] : given_)
            if (readers_.readers.at(reader).records.size() < punches.size()) return true;
        return false;
    }
    void Account(test::PunchLedger& ledger) const override {
        for (const auto& [reader, punches] : given_) {
            const auto& held = readers_.readers.at(reader);
            const size_t taken = punches.size() - held.records.size();
            for (size_t i = 0; i < punches.size(); ++i)
                Mark(ledger, punches[i],
                     i < taken || (i == taken && held.sent && StoredOrKept(*install_, punches[i].badge)));
        }
    }

  private:
    const Installation* install_ = nullptr;
    int method_;
    test::SimulatedHandReader readers_;
    std::map<int, std::vector<Punch>> given_;
};

// The demo's fingerprint clocks, polled automatically over Ethernet or visited by the host: the SDK
// simulator of the program holds them, so these rows run the program in this
// process (SIGTERM raised in it). A clock hands its punches over at the clear
// of its log; a punch read and not cleared is still on it. On a direct line
// or behind a modem the clocks sit on the window's port, each answering as
// its entry's LocationID (and at its number), at 9600 baud only; the modem
// answers the program's set-up of the port before the SDK dials. A slow peer
// answers each call (and each modem command) late; a silent one never: each
// link waits out the SDK's time-out and fails, the modem says nothing.
class FingerprintTransfer : public Transfer {
  public:
    explicit FingerprintTransfer(int autoStart = kPoll, std::chrono::milliseconds delay = {}, int method = kEthernet,
                                 test::PeerKind peer = test::PeerKind::Answers)
        : autoStart_(autoStart), delay_(delay), method_(method), peer_(peer) {}
    void Arrange(const Installation& install) override {
        Settings(install, 5, method_, autoStart_);
        test::WriteFile(install.Work() / "PunchTypeRules.txt", "0=I\r\n1=O\r\n");
        DueThisMinute(install);
        if (OnThePort()) MoveToThePort(install);
        // Each clock of the demo's file takes its time over every call (and 6 s over the start of
        // the log's read: a stop comes while the clock keeps the call), or answers nothing.
        std::string more;
        if (delay_.count() > 0)
            more = "Delay=" + std::to_string(delay_.count()) + "\r\nDelay=ReadGeneralLogData,6000\r\n";
        if (peer_ == test::PeerKind::Slow) more = "Delay=" + std::to_string(kLate.count()) + "\r\n";
        if (peer_ == test::PeerKind::Silent) more = "Silent=1\r\n";
        if (more.empty()) return;
        const fs::path devices = install.Work() / frmCZKEM::kDevicesFile;
        std::istringstream in(test::ReadFile(devices));
        std::string text;
        for (std::string line; std::getline(in, line);) {
            text += line + "\n";
            if (line.starts_with("[")) text += more;
        }
        test::WriteFile(devices, text);
    }
    void Begin(const Installation&, test::PseudoTerminal* line) override {
        if (method_ != kModem) return;
        line_ = line;
        modem_ = std::make_unique<test::PseudoTerminalPeer>(*line, [this, line](const std::string& bytes) {
            const std::string answer = ModemAnswer(bytes);
            if (!late_.Slow() || answer.empty()) return answer;
            late_.Give([line, answer] { line->Write(answer); });
            return std::string();
        });
        if (peer_ != test::PeerKind::Slow) return;
        late_.SetDelay(kLate);
        lateTimer_.Elapsed.Connect([this] { late_.SendDue(); });
        lateTimer_.Start();
    }
    // The modem set-up opens the window's port; the SDK alone reaches a clock on a direct line.
    bool UsesLine() const override { return method_ == kModem; }
    bool InProcessOnly() const override { return true; }
    void Serve(const Installation&) override {
        if (!devices_.empty()) return;
        // Made here before the session first reads: the same control the program then uses.
        for (const auto& [key, device] : frmCZKEM::Simulator().Devices()) {
            devices_.push_back(device);
            for (const sdk::ZkAttendance& punch : device->attendance) given_.push_back({device.get(), punch});
            device->onCall = [this](const std::string& member) {
                reads_ += member == "GetGeneralExtLogData";
                // Linked at another rate, the clock hears noise and answers nothing.
                if (OnThePort() && !LinkedAt9600()) frmCZKEM::Simulator().Disconnect();
            };
            device->onBegin = [this](const std::string& member) { test::NoteCall(asked_, member); };
        }
    }
    bool PastFirst() const override { return reads_ >= 2; }
    test::PeerLog Received() const override { return asked_; }
    // A stopped call gives the clock back its enrollment and lets it go.
    std::vector<std::string> MayFollowStop() const override { return {"EnableDevice\n", "Disconnect\n"}; }
    void Account(test::PunchLedger& ledger) const override {
        // Handed over once its clock no longer holds it (read, then cleared); a clock that was
        // never read still holds all.
        const auto holds = [](const sdk::SimulatedZkemDevice& device, const sdk::ZkAttendance& punch) {
            return std::any_of(device.attendance.begin(), device.attendance.end(),
                               [&](const sdk::ZkAttendance& kept) { return Same(kept, punch); });
        };
        for (const auto& [device, punch] : given_) Mark(ledger, Moment(punch), !holds(*device, punch));
        for (const auto& device : devices_)
            for (const sdk::ZkAttendance& punch : device->attendance)
                if (std::none_of(given_.begin(), given_.end(), [&](const auto& given) {
                        return given.first == device.get() && Same(given.second, punch);
                    }))
                    Mark(ledger, Moment(punch), false);
    }

  private:
    // The window's port, as the parameter file gives it.
    static constexpr int kPort = 2;
    static bool Same(const sdk::ZkAttendance& a, const sdk::ZkAttendance& b) {
        return a.badge == b.badge && a.inOut == b.inOut && a.year == b.year && a.month == b.month && a.day == b.day &&
               a.hour == b.hour && a.minute == b.minute && a.second == b.second;
    }
    static Punch Moment(const sdk::ZkAttendance& punch) {
        return {std::stoll(punch.badge),
                classlib::DateTimeSerial(punch.year, punch.month, punch.day, punch.hour, punch.minute, 0), ""};
    }
    bool OnThePort() const { return method_ == kSerial || method_ == kModem; }
    // Each demo clock re-keyed from its entry's address to the port and the entry's LocationID (and,
    // on a modem, a number of its own, which the entry then holds).
    void MoveToThePort(const Installation& install) const {
        auto company = dao::Database::Open((install.Work() / "company3.mdb").string());
        std::vector<std::pair<int32_t, std::string>> entries;
        auto rows = company->OpenRecordset("SELECT LocationID, LocationPhone FROM PollT", dao::RecordsetType::Snapshot);
        for (; !rows->Eof(); rows->MoveNext())
            entries.push_back({classlib::CLng(rows->Field("LocationID")), classlib::CStr(rows->Field("LocationPhone"))});
        rows.reset();
        const fs::path devices = install.Work() / frmCZKEM::kDevicesFile;
        std::string text = test::ReadFile(devices);
        for (const auto& [id, address] : entries) {
            const std::string number = "55510" + std::to_string(10 + id);
            const std::string key = method_ == kSerial ? sdk::SimulatedZkem::SerialKey(kPort, id)
                                                       : sdk::SimulatedZkem::ModemKey(kPort, id, number);
            const size_t at = text.find("[" + address + "]");
            ASSERT_NE(at, std::string::npos) << "no demo clock at " << address;
            text.replace(at, address.size() + 2, "[" + key + "]");
            company->Execute("UPDATE PollT SET LocationPhone = '" + (method_ == kSerial ? "direct" : number) +
                             "' WHERE LocationID = " + std::to_string(id));
        }
        test::WriteFile(devices, text);
    }
    // The link the SDK made last was at 9600 baud (its third argument).
    static bool LinkedAt9600() {
        const auto& calls = frmCZKEM::Simulator().Calls();
        const auto link = std::find_if(calls.rbegin(), calls.rend(),
                                       [](const std::string& call) { return call.starts_with("Connect"); });
        if (link == calls.rend()) return false;
        std::istringstream arguments(link->substr(link->find('(') + 1));
        std::string argument;
        for (int i = 0; i < 3; ++i) std::getline(arguments, argument, ',');
        return argument == "9600" || argument == "9600)";
    }
    // A Hayes modem at 9600 8N1: it echoes what it gets and answers each command line with OK. At
    // other settings it hears only noise and says nothing.
    std::string ModemAnswer(const std::string& bytes) {
        if (peer_ == test::PeerKind::Silent) return "";
        termios settings{};
        if (::tcgetattr(line_->SlaveFd(), &settings) != 0 || ::cfgetospeed(&settings) != B9600 ||
            (settings.c_cflag & CSIZE) != CS8 || (settings.c_cflag & (PARENB | CSTOPB)) != 0)
            return "";
        std::string answer = bytes;
        command_ += bytes;
        for (size_t cr; (cr = command_.find('\r')) != std::string::npos; command_.erase(0, cr + 1)) {
            const size_t start = command_.find_first_not_of(" \n");
            if (start < cr && cr - start >= 2 && std::toupper(command_[start]) == 'A' &&
                std::toupper(command_[start + 1]) == 'T')
                answer += "\r\nOK\r\n";
        }
        return answer;
    }
    // How late a slow peer answers.
    static constexpr std::chrono::milliseconds kLate{250};
    int autoStart_;
    std::chrono::milliseconds delay_;
    int method_;
    test::PeerKind peer_;
    test::PseudoTerminal* line_ = nullptr;
    std::unique_ptr<test::PseudoTerminalPeer> modem_;
    test::LateAnswers late_;
    events::Timer lateTimer_{1};
    std::string command_;
    std::vector<std::shared_ptr<sdk::SimulatedZkemDevice>> devices_;
    // Each punch the clocks held at the start, by clock.
    std::vector<std::pair<const sdk::SimulatedZkemDevice*, sdk::ZkAttendance>> given_;
    int reads_ = 0;
    test::PeerLog asked_;
};

// A D-Series clock on USB, called from the window (the family has no
// automatic start): its SDK simulator is the program's, so these rows run the
// program in this process. The clock hands its punches over in batches of
// four and lets go of them when it marks them old. The SDK's calls block: a
// stop is heard in the download's turn between two batches. A slow clock
// answers each call late; a silent one none (the SDK gives up on it).
class DSeriesTransfer : public Transfer {
  public:
    static constexpr int kUsb = 5;
    static constexpr int kManual = 1;
    explicit DSeriesTransfer(test::PeerKind peer = test::PeerKind::Answers) {
        if (peer == test::PeerKind::Slow) sdk_.AnswerDelay = test::kHandPunchTcSlowAnswer;
        sdk_.Silent = peer == test::PeerKind::Silent;
    }
    ~DSeriesTransfer() override {
        if (installed_) {
            sdk::AnvizSdk::SetProvider(previous_);
            TermPoll::SetModalHandler(previousHandler_);
        }
    }
    void Arrange(const Installation& install) override {
        Settings(install, 11, kUsb, kManual);
        OneEntry(install);
        // The program would put the demo's clocks in place of this one.
        fs::remove(install.Work() / sdk::SimulatedAnvizSdk::kClocksFile);
    }
    void Begin(const Installation&, test::PseudoTerminal*) override {
        sdk_.BatchSize = 4;
        clock_ = &sdk_.AddUsbClock(1);
        for (int i = 0; i < 40; ++i) {
            const auto when = classlib::DateTimeSerial(2024, 3, 15, 8, i, 0);
            clock_->newPunches.push_back({i + 1, 0, 0, classlib::CompositeFormat("{0:yyyy/MM/dd HH:mm:ss}", when)});
            punches_.push_back({i + 1, when, ""});
        }
        sdk_.OnCall = [this](const std::string& call) {
            test::NoteCall(asked_, call.substr(0, call.find('(')));
            batches_ += call.rfind("CKT_GetClockingRecordProgress", 0) == 0;
        };
        previous_ = sdk::AnvizSdk::Provider();
        sdk::AnvizSdk::SetProvider(&sdk_);
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& list) { list.PollSelections(); });
        installed_ = true;
    }
    void Serve(const Installation& install) override {
        // Call clicked once the window runs its loop.
        if (clicked_ || QThread::currentThread()->loopLevel() < 1 || !HasRowStarting(LogRows(install.Log()), "Open: "))
            return;
        clicked_ = true;
        QTimer::singleShot(0, &context_, [] { MainForm::Instance().CallButton_Click(); });
    }
    bool UsesLine() const override { return false; }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override { return batches_ >= 2; }
    test::PeerLog Received() const override { return asked_; }
    // The batch stored before the stop is marked old (the clock lets go of
    // it there), and the clock is let go.
    std::vector<std::string> MayFollowStop() const override {
        return {"CKT_ClearClockingRecord\n", "CKT_UnregisterDevice\n", "CKT_FreeMemory\n"};
    }
    void Account(test::PunchLedger& ledger) const override {
        for (size_t i = 0; i < punches_.size(); ++i) Mark(ledger, punches_[i], i < clock_->oldPunches.size());
    }

  private:
    sdk::SimulatedAnvizSdk sdk_;
    sdk::SimulatedAnvizSdk::Clock* clock_ = nullptr;
    std::vector<Punch> punches_;
    int batches_ = 0;
    test::PeerLog asked_;
    bool clicked_ = false;
    QObject context_;
    bool installed_ = false;
    sdk::IAnvizSdk* previous_ = nullptr;
    TermPoll::ModalHandler previousHandler_;
};

// HandPunch readers 1 up over Ethernet, in host mode or called by automatic
// polling (also on a direct serial line or dialled on a modem, which the SDK
// opens itself, or on USB, where no channel reaches the readers and they keep
// their punches), behind the program's hand-reader SDK simulator (rows in this
// process): the later readers hold more punches; a reader keeps the record it
// sent until its next normal request. Slow readers (and modem) answer late;
// silent readers take each request and answer none, and a silent modem says
// nothing to the dial.
class HandPunchEthernetTransfer : public Transfer {
  public:
    HandPunchEthernetTransfer(int autoStart, int readers, int method = kEthernet,
                              test::PeerKind peer = test::PeerKind::Answers)
        : autoStart_(autoStart), readers_(readers), method_(method), peer_(peer) {}
    ~HandPunchEthernetTransfer() override {
        if (installed_) sdk::SetRsiSdk(previous_);
    }
    void Arrange(const Installation& install) override {
        Settings(install, 3, method_, autoStart_);
        // The program would load the demo's readers in place of these.
        fs::remove(install.Work() / sdk::SimulatedRsiSdk::kReadersFile);
        std::vector<std::string> addresses;
        for (int reader = 1; reader <= readers_; ++reader) addresses.push_back(Address(reader));
        Entries(install, addresses);
        if (autoStart_ == kPoll) DueSoon(install, 3);
    }
    void Begin(const Installation& install, test::PseudoTerminal*) override {
        install_ = &install;
        for (int reader = 1; reader <= readers_; ++reader) {
            auto& log = Log(reader);
            for (int i = 0; i < 3 + reader; ++i) {
                const uint32_t badge = 3000 + reader * 10 + i;
                log.push_back(sdk::SimulatedRsiSdk::Punch(static_cast<uint8_t>(reader), badge, 0x01));
                // Every record of the simulated readers is of 20 October 2009, 12:24.
                given_[reader].push_back({badge, classlib::DateTimeSerial(2009, 10, 20, 12, 24, 0), ""});
            }
        }
        if (peer_ == test::PeerKind::Slow) sdk_.answerDelay = test::kHandPunchTcSlowAnswer;
        if (peer_ == test::PeerKind::Silent) {
            for (int reader = 1; reader <= readers_; ++reader) {
                if (method_ == kModem) sdk_.silentModems.insert(SiteKey(reader));
                sdk_.FindSite(SiteKey(reader))->at(reader).silent = method_ != kModem;
            }
        }
        sdk_.OnCall = [this](const std::string& call) {
            if (call.starts_with("rsi")) test::NoteCall(asked_, call.substr(0, call.find(' ')));
        };
        previous_ = &sdk::RsiSdk();
        sdk::SetRsiSdk(&sdk_);
        installed_ = true;
    }
    // The session opens the window's port on a serial line or modem before the SDK takes it over.
    bool UsesLine() const override { return method_ != kEthernet; }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override {
        for (const auto& [reader, punches] : given_)
            if (Taken(reader) > 0) return true;
        return false;
    }
    test::PeerLog Received() const override { return asked_; }
    // The socket layer closed: nothing reaches a reader.
    std::vector<std::string> MayFollowStop() const override {
        return {"rsiCloseWsock\n", "rsiCleanupWsock\n", "rsiCloseChannel\n"};
    }
    void Account(test::PunchLedger& ledger) const override {
        for (const auto& [reader, punches] : given_) {
            const size_t taken = Taken(reader);
            for (size_t i = 0; i < punches.size(); ++i)
                Mark(ledger, punches[i],
                     i < taken || (i == taken && Held(reader).sent && StoredOrKept(*install_, punches[i].badge)));
        }
    }

  private:
    // Each entry's number or address (its LocationID names the reader).
    std::string Address(int reader) const {
        if (method_ == kModem) return "5551234";
        if (method_ == kSerial) return "direct";
        return "10.0.0." + std::to_string(reader);
    }
    // The site of each reader, as the SDK opens it (the window's port is COM2).
    std::string SiteKey(int reader) const {
        if (method_ == kModem) return sdk::SimulatedRsiSdk::ModemKey(1, Address(reader));
        if (method_ == kSerial) return sdk::SimulatedRsiSdk::DirectKey(1);
        return sdk::SimulatedRsiSdk::SocketKey(Address(reader), 3001);
    }
    std::deque<sdk::RsiDataLogElement>& Log(int reader) { return sdk_.AddSite(SiteKey(reader))[reader].log; }
    const sdk::SimulatedRsiSdk::Reader& Held(int reader) const {
        auto& sdk = const_cast<sdk::SimulatedRsiSdk&>(sdk_);
        return sdk.FindSite(SiteKey(reader))->at(reader);
    }
    size_t Taken(int reader) const { return given_.at(reader).size() - Held(reader).log.size(); }
    test::PeerLog asked_;
    const Installation* install_ = nullptr;
    int autoStart_;
    int readers_;
    int method_;
    test::PeerKind peer_;
    sdk::SimulatedRsiSdk sdk_;
    std::map<int, std::vector<Punch>> given_;
    bool installed_ = false;
    sdk::IRsiSdk* previous_ = nullptr;
};

// A wand in its download station on the serial line, automatic polling: it
// sends its data in small packets and lets go of it when the program clears it.
// Or in the station of a USB downloader (the session still opens the window's
// port, then the engine goes over USB), a device of its own that answers
// whatever the program's thread does; or in host mode, where nothing wakes it.
// A slow wand answers late; a silent one, or on USB a silent downloader, never.
class WandTransfer : public Transfer {
  public:
    static constexpr int kUsb = 5;
    explicit WandTransfer(int method = kSerial, int autoStart = kPoll,
                          test::PeerKind peer = test::PeerKind::Answers)
        : method_(method), autoStart_(autoStart), peer_(peer) {}
    ~WandTransfer() override {
        StopDownloader();
        if (!usb_.empty())
            for (const char* name : {"QVCOMM_USB_SYSFS", "QVCOMM_USB_DEVFS"}) ::unsetenv(name);
    }
    void Arrange(const Installation& install) override {
        Settings(install, 4, method_, autoStart_);
        OneEntry(install);
        DueSoon(install);
    }
    void Begin(const Installation& install, test::PseudoTerminal* line) override {
        for (int i = 0; i < 8; ++i) {
            const int64_t badge = 1001 + i % 2;
            char time[8];
            std::snprintf(time, sizeof time, "08:%02d", i);
            punches_.push_back({badge, classlib::DateTimeSerial(2024, 3, 15, 8, i, 0),
                                R"("4","03/15/24",")" + std::string(time) + R"(:00","","00012101","1","E)" +
                                    std::to_string(badge) + R"(","D10","J77")"});
        }
        if (method_ == kUsb) {
            usb_ = install.Work() / "usb";
            ::setenv("QVCOMM_USB_SYSFS", (usb_ / "sys").c_str(), 1);
            ::setenv("QVCOMM_USB_DEVFS", (usb_ / "dev").c_str(), 1);
        }
        Station(line);
        if (!usb_.empty()) return;
        // Served on every turn of this thread's loop, and of the program's where it runs here.
        serving_.Elapsed.Connect([this] { wand_->Serve(); });
        serving_.Start();
    }
    bool PastFirst() const override {
        const std::lock_guard lock(mutex_);
        return Wand().DataPacketsSent() >= 2 && !Wand().Cleared();
    }
    void Account(test::PunchLedger& ledger) const override {
        const std::lock_guard lock(mutex_);
        for (const Punch& punch : punches_) Mark(ledger, punch, Wand().Cleared());
    }
    // Over USB the wand's bytes pass no serial line.
    test::PeerLog Received() const override {
        const std::lock_guard lock(mutex_);
        return overUsb_;
    }
    // A stop leaves what the wand gave in DOWNLOAD.TXT for the next wand
    // call, not for the start-up: the program folder's data file. A stop in
    // the clear leaves the wand's data there too, said by its row: the wand
    // still holds it and hands it over again then, so the punch is on the clock.
    std::vector<fs::path> KeptForNextCall(const Installation& install) const override {
        {
            const std::lock_guard lock(mutex_);
            if (!Wand().Cleared() && test::HasRowStarting(test::LogRows(install.Log()), "Wand Clear Not Confirmed"))
                return {};
        }
        return {install.Program() / "DOWNLOAD.TXT"};
    }

  private:
    using Clock = std::chrono::steady_clock;
    const test::SimulatedWand& Wand() const { return downloader_ ? downloader_->Wand(0) : *wand_; }
    // The wand in its station, holding the punches.
    void Station(test::PseudoTerminal* line) {
        test::SimulatedWand::Options options;
        for (const Punch& punch : punches_) options.data += punch.raw + "\r\n";
        // Several packets, so that the stop comes between them.
        options.packetSize = 64;
        const auto pace = [this](test::SimulatedWand& wand) {
            if (peer_ == test::PeerKind::Slow) wand.SetAnswerDelay(test::kWandSlowAnswer);
            wand.SetSilent(peer_ == test::PeerKind::Silent && usb_.empty());
        };
        if (usb_.empty()) {
            wand_ = std::make_unique<test::SimulatedWand>(*line, options);
            pace(*wand_);
            return;
        }
        test::SimulatedUsbDownloader::Options station;
        station.stations = {options};
        downloader_ = std::make_unique<test::SimulatedUsbDownloader>(usb_ / "sys", usb_ / "dev", "1-1", 5, station);
        pace(downloader_->Wand(0));
        downloader_->SetSilent(peer_ == test::PeerKind::Silent);
        running_ = true;
        server_ = std::thread([this] {
            while (running_) {
                {
                    const std::lock_guard lock(mutex_);
                    // A look that finds nothing for the wand: what comes later was sent after it.
                    const auto look = Clock::now();
                    const size_t had = Wand().ReceivedLog().size();
                    downloader_->Serve();
                    const auto& log = Wand().ReceivedLog();
                    if (log.size() == had) lastEmpty_ = look;
                    for (size_t i = had; i < log.size(); ++i) overUsb_.push_back({lastEmpty_, look, log[i].bytes});
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void StopDownloader() {
        running_ = false;
        if (server_.joinable()) server_.join();
    }

    int method_;
    int autoStart_;
    test::PeerKind peer_;
    std::unique_ptr<test::SimulatedWand> wand_;
    fs::path usb_;
    std::unique_ptr<test::SimulatedUsbDownloader> downloader_;
    std::thread server_;
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    Clock::time_point lastEmpty_{};
    test::PeerLog overUsb_;
    std::vector<Punch> punches_;
    events::Timer serving_{1};
};

// No session: a large import that a kill cut short waits in a punch file of
// the clock (its marker beside it) for the start-up recovery, which the stop
// meets at its tenth record, as the window's gauge shows it (in this process:
// the recovery yields only at the gauge's first hundred steps). The recovery
// stops at its next record and says so once; the next start imports the rest.
class RecoveryTransfer : public Transfer {
  public:
    static constexpr int kRecords = 3000;
    RecoveryTransfer() {
        // The first group stored, the next not begun.
        qv::Transfer::ImportPointHook = [this](qv::Transfer::ImportPoint point, int32_t count) {
            if (point == qv::Transfer::ImportPoint::GroupStored && count < kRecords && pointReached) pointReached();
        };
    }
    ~RecoveryTransfer() override { qv::Transfer::ImportPointHook = nullptr; }
    void Arrange(const Installation& install) override {
        // Set for the automatic start, which a stop during the recovery must not
        // begin: begun, its loop would meet the closed window and say so in a box.
        Settings(install, 1, kSerial, kPoll);
        file_ = (install.ClockDatabase().parent_path() / "03150001.TCD").string();
        std::string text;
        auto q = [](const std::string& field) { return "\"" + field + "\","; };
        for (int i = 0; i < kRecords; ++i) {
            const int64_t badge = 1001 + i % 50;
            char time[8];
            std::snprintf(time, sizeof time, "%02d:%02d", 8 + i / 50 / 60, i / 50 % 60);
            punches_.push_back({badge, classlib::DateTimeSerial(2024, 3, 15, 8 + i / 50 / 60, i / 50 % 60, 0), ""});
            text += q("1") + q(std::to_string(i + 1)) + q(std::to_string(badge)) + R"("","","","","I",)" +
                    q("03/15/24") + q(time) + R"("","","","")" + "\r\n";
        }
        test::WriteFile(file_, text);
        test::WriteFile(file_ + ".PENDING", "F\n" + file_);
    }
    void Begin(const Installation&, test::PseudoTerminal*) override {}
    bool UsesLine() const override { return false; }
    bool InProcessOnly() const override { return true; }
    bool PastFirst() const override { return false; }
    void Account(test::PunchLedger& ledger) const override {
        for (const Punch& punch : punches_) Mark(ledger, punch, true);
    }
    // Once, by the recovery, with the file and what it stored; and the
    // automatic start set up did not begin after it (no session's box).
    ::testing::AssertionResult StopReported(const std::vector<std::string>& rows) const override {
        if (!boxes_.Shown().empty())
            return ::testing::AssertionFailure() << "a box after the stop: " << boxes_.Shown().front().prompt;
        const std::string row = "Unfinished import stopped by the close / ";
        const auto count =
            std::count_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.starts_with(row); });
        const bool named =
            std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.starts_with(row + file_ + ": "); });
        if (count == 1 && named) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count << " rows \"" << row << "\", naming " << file_ << ": " << named;
    }

  private:
    MessageBoxRecorder boxes_;
    std::string file_;
    std::vector<Punch> punches_;
};

// A window's own work, no session, the program in this process: the row
// opens the window once the main window runs its loop and starts the work as
// a click does (from the loop, inside no handler). Nothing is handed over.
class WindowWork : public Transfer {
  public:
    bool InProcessOnly() const override { return true; }
    void Account(test::PunchLedger&) const override {}
    void Serve(const Installation& install) override {
        if (started_ || QThread::currentThread()->loopLevel() < 1 || !HasRowStarting(LogRows(install.Log()), "Open: "))
            return;
        started_ = true;
        Prepare();
        QTimer::singleShot(0, &context_, [this] { Start(MainForm::Instance()); });
    }

  protected:
    // Just before the work starts (the clocks as the program will find them).
    virtual void Prepare() {}
    virtual void Start(MainForm& form) = 0;
    // The window the program opened under that name, to click in it.
    template <class W>
    static W* Opened() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<W*>(window)) return found;
        return nullptr;
    }
    // The point, seen inside the program's own work: the stop comes at once.
    void Reached() {
        if (reached_) return;
        reached_ = true;
        if (pointReached) pointReached();
    }
    bool reached_ = false;
    QObject context_;

  private:
    bool started_ = false;
};

// The poll list shown by Call, a Dial Time being typed in its grid ("abc",
// which the column does not take): the stop closes the list as its Close
// does, and no session starts.
class GridEditorWork : public WindowWork {
  public:
    void Arrange(const Installation& install) override {
        Settings(install, 1, kSerial, kNoAutoStart);
        OneEntry(install);
    }
    void Begin(const Installation&, test::PseudoTerminal*) override {}
    void Serve(const Installation& install) override {
        WindowWork::Serve(install);
        TermPoll* list = reached_ ? nullptr : Opened<TermPoll>();
        if (!list || !list->isVisible()) return;
        const QModelIndex cell = list->DataGrid1->model()->index(0, IPollList::kDialTime);
        list->DataGrid1->setCurrentIndex(cell);
        list->DataGrid1->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(list->DataGrid1->indexWidget(cell));
        if (!editor) return;
        editor->setText("abc");
        // The test's turn sees it and stops.
        reached_ = true;
    }
    bool PastFirst() const override { return reached_; }
    ::testing::AssertionResult StopReported(const std::vector<std::string>& rows) const override {
        if (!HasRowStarting(rows, "Open Comm")) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a session began after the stop";
    }

  protected:
    void Start(MainForm& form) override { form.CallButton->click(); }
};

// A configuration window's Apply over five clocks of the poll list, from the
// second on each slow: the stop comes while the second is in hand. The run
// ends there, the clock in hand finished and logged before "Close", and no
// later clock is begun.
class ApplyWork : public WindowWork {
  public:
    static constexpr int kClocks = 5;
    bool PastFirst() const override { return reached_; }
    ::testing::AssertionResult StopReported(const std::vector<std::string>& rows) const override {
        const auto logged = std::count_if(rows.begin(), rows.end(),
                                          [&](const std::string& r) { return r.starts_with(row_ + " / "); });
        int begun = 0;
        for (int clock = 0; clock < kClocks; ++clock) begun += Begun(clock) ? 1 : 0;
        if (logged == 2 && begun == 2) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << logged << " rows \"" << row_ << "\" and " << begun
                                             << " clocks begun; the first two each, the stop coming in the second";
    }

  protected:
    explicit ApplyWork(std::string row) : row_(std::move(row)) {}
    virtual bool Begun(int clock) const = 0;
    // Opens the window by its menu, ticks the group and clicks Apply.
    template <class W>
    static void OpenAndApply(QAction* menu, QCheckBox* W::*group) {
        menu->trigger();
        if (W* window = Opened<W>()) {
            (window->*group)->click();
            window->BtnApply->click();
        }
    }

  private:
    std::string row_;
};

// Five fingerprint clocks of the SDK simulator; from the second on each takes
// a second over every option it is sent.
class ZkConfigurationApply : public ApplyWork {
  public:
    ZkConfigurationApply() : ApplyWork("Fingerprint Configuration") {}
    ~ZkConfigurationApply() override { delete Opened<ZKConfiguration>(); }
    void Arrange(const Installation& install) override {
        Settings(install, 5, kEthernet, kNoAutoStart);
        std::vector<std::string> addresses;
        for (int clock = 0; clock < kClocks; ++clock) addresses.push_back(Address(clock));
        Entries(install, addresses);
    }
    void Begin(const Installation&, test::PseudoTerminal*) override {}
    bool UsesLine() const override { return false; }

  protected:
    void Prepare() override {
        auto& zk = frmCZKEM::Simulator();
        zk.RemoveAllDevices();
        for (int clock = 0; clock < kClocks; ++clock) {
            auto device = zk.AddDevice(sdk::SimulatedZkem::NetworkKey(Address(clock), 4370));
            // A second for each option it is sent.
            if (clock >= 1) device->delays["SetSysOption"] = 1000ms;
            device->onCall = [this, clock](const std::string&) {
                begun_[clock] = true;
                if (clock == 1) Reached();
            };
        }
    }
    void Start(MainForm& form) override {
        OpenAndApply<ZKConfiguration>(form.mnuFP, &ZKConfiguration::chkMisc);
    }
    bool Begun(int clock) const override { return begun_[clock]; }

  private:
    static std::string Address(int clock) { return "10.0.0." + std::to_string(clock + 1); }
    bool begun_[kClocks] = {};
};

// Five ATS clocks over TWAA, each on a loopback port of its own; from the
// second on each takes its time over every acknowledgement.
class AtsConfigurationApply : public ApplyWork {
  public:
    AtsConfigurationApply() : ApplyWork("ATS Configuration") {}
    ~AtsConfigurationApply() override { delete Opened<ATSConfiguration>(); }
    void Arrange(const Installation& install) override {
        Settings(install, 7, kEthernet, kNoAutoStart);
        test::WriteFile(install.Work() / "SettingsOverride.txt", "atsupdate=false\r\n", true);
        std::vector<std::string> addresses;
        for (int clock = 0; clock < kClocks; ++clock) {
            test::SimulatedTwaaClock::Options options;
            if (clock >= 1) options.ackDelayMs = 400;
            clocks_.push_back(std::make_unique<test::SimulatedTwaaClock>(options));
            addresses.push_back("127.0.0.1:" + std::to_string(clocks_.back()->Listen()));
        }
        Entries(install, addresses);
    }
    void Begin(const Installation&, test::PseudoTerminal*) override {}
    bool UsesLine() const override { return false; }
    void Serve(const Installation& install) override {
        ApplyWork::Serve(install);
        // The test's turn sees it and stops.
        reached_ = reached_ || Begun(1);
    }
    // Every clock has its row: the three not begun are named as not done.
    ::testing::AssertionResult StopReported(const std::vector<std::string>& rows) const override {
        const auto notDone = std::count_if(rows.begin(), rows.end(), [](const std::string& r) {
            return r.starts_with("ATS Configuration / ") && r.find(": not done: ") != std::string::npos &&
                   r.ends_with(" before its settings were sent");
        });
        if (notDone != kClocks - 2) return ::testing::AssertionFailure() << notDone << " clocks named as not begun";
        const auto logged = std::count_if(rows.begin(), rows.end(),
                                          [](const std::string& r) { return r.starts_with("ATS Configuration / "); });
        int begun = 0;
        for (int clock = 0; clock < kClocks; ++clock) begun += Begun(clock) ? 1 : 0;
        if (logged == kClocks && begun == 2) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << logged << " rows and " << begun << " clocks begun";
    }

  protected:
    void Start(MainForm& form) override {
        OpenAndApply<ATSConfiguration>(form.mnuATS, &ATSConfiguration::ChkDate);
    }
    bool Begun(int clock) const override { return !clocks_[static_cast<size_t>(clock)]->Frames().empty(); }
    test::PeerLog Received() const override {
        std::vector<test::PeerLog> logs;
        for (const auto& clock : clocks_) logs.push_back(clock->ReceivedLog());
        return test::AllOf(logs);
    }
    // The clock in hand is unlocked and let go of, as after every run.
    std::vector<std::string> MayFollowStop() const override {
        using test::SimulatedTwaaClock;
        return {SimulatedTwaaClock::Frame("DD00"), SimulatedTwaaClock::Frame("ON00"),
                SimulatedTwaaClock::Frame("JP00\x1e" "0100A"), SimulatedTwaaClock::Frame("WDC")};
    }

  private:
    std::vector<std::unique_ptr<test::SimulatedTwaaClock>> clocks_;
};

// The remote modem's set-up: the modem on the serial line answers each
// command; the stop comes with the first. The port is closed and the rest is
// not sent.
class ModemSetupOk : public WindowWork {
  public:
    ~ModemSetupOk() override { delete Opened<ModemSetup>(); }
    void Arrange(const Installation& install) override { Settings(install, 1, kSerial, kNoAutoStart); }
    void Begin(const Installation&, test::PseudoTerminal* line) override {
        peer_ = std::make_unique<test::PseudoTerminalPeer>(*line, [this](const std::string& bytes) {
            received_ += bytes;
            if (bytes.find('\r') == std::string::npos) return std::string();
            Reached();
            return std::string("\r\nOK\r\n");
        });
    }
    bool PastFirst() const override { return reached_; }
    ::testing::AssertionResult StopReported(const std::vector<std::string>&) const override {
        if (received_.find("AT&W0") != std::string::npos)
            return ::testing::AssertionFailure() << "the profile was written after the stop: " << received_;
        // The port the stop closed is no error to show.
        if (!boxes_.Prompts().empty()) return ::testing::AssertionFailure() << "a box after the stop: " << boxes_.Prompts()[0];
        return ::testing::AssertionSuccess();
    }

  protected:
    void Start(MainForm& form) override {
        form.mnuRemModem->trigger();
        ModemSetup* window = Opened<ModemSetup>();
        if (!window) return;
        window->txtPhone->setText("5551212");
        window->chkPowerUp->setChecked(true);
        window->cmdOK->click();
    }

  private:
    std::unique_ptr<test::PseudoTerminalPeer> peer_;
    std::string received_;
    MessageBoxRecorder boxes_;
};

struct MidwayRow {
    const char* family;
    Midway midway;
    Trigger trigger;
    std::function<std::unique_ptr<Transfer>()> make;
};

void PrintTo(const MidwayRow& row, std::ostream* out) {
    *out << row.family;
}

const char* Name(Midway midway) {
    return midway == Midway::FirstBatch ? "FirstBatch" : "Import";
}

const char* Name(Trigger trigger) {
    return trigger == Trigger::Sigterm ? "Sigterm" : "Close";
}

// The program in this process for one run: what it changed is put back at the run's end.
struct InProcessScope : InProcessRun {
    using InProcessRun::RunOn;
};

// A run of a midway row, its clocks and line its own.
struct MidwayRun : RowRun {
    MidwayRun(const MidwayRow& row, const std::string& tag, bool again);
    std::unique_ptr<Transfer> transfer;
    std::unique_ptr<test::PseudoTerminal> line;
};

MidwayRun::MidwayRun(const MidwayRow& row, const std::string& tag, bool again) : RowRun(tag, again) {
    if (!install.Made()) return;
    transfer = row.make();
    transfer->Arrange(install);
    if (transfer->UsesLine()) {
        line = std::make_unique<test::PseudoTerminal>();
        if (line->MasterFd() < 0) return;
        install.MapPort(line->SlavePath());
    }
    made = true;
    transfer->Begin(install, line.get());
    const auto atPoint = [&] {
        transfer->Serve(install);
        if (row.midway == Midway::FirstBatch) return transfer->PastFirst();
        // "Start of data transfer", or "of Data Transfer" where the fingerprint family writes it.
        for (std::string event : LogRows(install.Log())) {
            std::transform(event.begin(), event.end(), event.begin(), [](unsigned char c) { return std::tolower(c); });
            if (event.starts_with("start of data transfer")) return true;
        }
        return false;
    };

    if (row.trigger == Trigger::Sigterm && !transfer->InProcessOnly()) {
        const pid_t child = install.Start();
        int status = 0;
        Clock::time_point lastLook{};
        for (const auto started = Clock::now(); Clock::now() - started < kReachLimit;) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            if (Clock::now() - lastLook > 10ms) {
                lastLook = Clock::now();
                if ((reached = atPoint())) break;
            }
            ServeFor(1ms);
        }
        if (!ended) {
            const auto stopped = Clock::now();
            ::kill(child, SIGTERM);
            while (!(ended = ::waitpid(child, &status, WNOHANG) == child) && Clock::now() - stopped < kStopLimit + 2s)
                ServeFor(2ms);
            stopTook = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped);
            if (!ended) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
            }
        }
        exitedWithZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        outcome = Outcome(status);
    } else {
        InProcessScope scope;
        scope.RunOn(install);
        MainForm& form = MainForm::Instance();
        std::optional<Clock::time_point> closedAt;
        const auto started = Clock::now();
        const auto stop = [&] {
            closedAt = Clock::now();
            if (row.trigger == Trigger::Sigterm) {
                ::raise(SIGTERM);
            } else {
                form.close();
            }
        };
        transfer->pointReached = [&] {
            if (closedAt) return;
            reached = true;
            stop();
        };
        events::Timer user(10);
        user.Elapsed.Connect([&] {
            if (closedAt) return;
            EventLog::Flush();
            if ((reached = atPoint()) || Clock::now() - started > kReachLimit) stop();
        });
        user.Start();
        const int code = modStartup::Main();
        user.Stop();
        transfer->pointReached = nullptr;
        ended = true;
        if (closedAt) stopTook = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *closedAt);
        exitedWithZero = code == 0;
        outcome = "exit " + std::to_string(code);
    }
}

class StopMidwayTest : public ::testing::TestWithParam<MidwayRow> {};

TEST_P(StopMidwayTest, AStopInTheTransferEndsWithinFiveSecondsAndLosesNoPunch) {
    const MidwayRow& row = GetParam();
    const std::string tag =
        std::string("midway-") + row.family + "-" + Name(row.midway) + "-" + Name(row.trigger);
    std::string first;
    // The verdict, the ledger's too, is the last run's: its own installation and clocks.
    const auto run =
        ReachedOrAgain([&](bool again) { return std::make_unique<MidwayRun>(row, tag, again); }, tag, first);
    ASSERT_TRUE(run->made);
    const Installation& install = run->install;
    Transfer* const transfer = run->transfer.get();
    const auto context = [&] { return RunContext(install); };
    ASSERT_TRUE(run->reached) << NotReached(first, *run);
    const auto rows = LogRows(install.Log());
    std::cout << "[ midway   ] " << row.family << " " << Name(row.midway) << " " << Name(row.trigger) << ": "
              << run->stopTook.count() << " ms, " << run->outcome << ", " << StoredRows(install)
              << " rows stored" << std::endl;
    EXPECT_TRUE(run->ended && run->stopTook <= kStopLimit) << run->stopTook.count() << " ms after the stop\n"
                                                           << context();
    EXPECT_TRUE(run->exitedWithZero) << run->outcome << "\n" << context();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "Close / tclog.mdb") << "nothing may follow Close\n" << context();
    EXPECT_TRUE(transfer->StopReported(rows)) << context();

    // Once more, without a session where the start-up recovery takes what the stop left.
    transfer->Restart(install);
    const auto opens = [](const std::vector<std::string>& log) {
        return std::count_if(log.begin(), log.end(), [](const std::string& r) { return r.rfind("Open: ", 0) == 0; });
    };
    const auto opensBefore = opens(rows);
    const pid_t child = install.Start();
    int status = 0;
    bool exited = false;
    for (const auto started = Clock::now(); Clock::now() - started < kRecoveryLimit;) {
        if ((exited = ::waitpid(child, &status, WNOHANG) == child)) break;
        if (opens(LogRows(install.Log())) > opensBefore && Conserved(*transfer, install, false)) break;
        ServeFor(100ms);
    }
    if (!exited) {
        ::kill(child, SIGTERM);
        const auto stopped = Clock::now();
        while (!(exited = ::waitpid(child, &status, WNOHANG) == child) && Clock::now() - stopped < kStopLimit + 2s)
            ServeFor(5ms);
        if (!exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
    }
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restart: " << Outcome(status);
    EXPECT_TRUE(Conserved(*transfer, install, true)) << context();
}

using test::Make;

std::vector<MidwayRow> MidwayRows() {

    std::vector<MidwayRow> rows;
    for (const test::TransferFamily& family : test::TransferFamilies())
        for (Midway midway : {Midway::FirstBatch, Midway::Import})
            if (midway == Midway::FirstBatch || family.imports)
                for (Trigger trigger : {Trigger::Sigterm, Trigger::Close})
                    if (trigger == Trigger::Sigterm || family.closes)
                        rows.push_back({family.name, midway, trigger, family.make});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Families, StopMidwayTest, ::testing::ValuesIn(MidwayRows()),
                         [](const ::testing::TestParamInfo<MidwayRow>& info) {
                             return std::string(info.param.family) + "_" + Name(info.param.midway) + "_" +
                                    Name(info.param.trigger);
                         });

// --- A stop while the poll list's selection window is open ---
//
// The automatic start ran a ZON session on the direct line and End ended it;
// then Auto or Call shows "Terminal Polling Selections", modal, and the stop
// comes while it waits for the choice: SIGTERM, or the window's close. The
// stop cancels the choice, so no session starts (one "Open Comm" only), and
// the program ends within 5 s with 0 and "Close" last.

struct SelectionRow {
    const char* name;
    bool call;
    Trigger trigger;
};

void PrintTo(const SelectionRow& row, std::ostream* out) {
    *out << row.name;
}

class StopWithSelectionOpenTest : public InProcessRun, public ::testing::TestWithParam<SelectionRow> {};

TEST_P(StopWithSelectionOpenTest, TheStopCancelsTheChoiceAndStartsNoSession) {
    const SelectionRow& row = GetParam();
    Installation install(std::string("selection-") + row.name, false);
    ASSERT_TRUE(install.Made());
    install.WriteParameterFile(1, kSerial, kPoll);
    test::PseudoTerminal line;
    ASSERT_GE(line.MasterFd(), 0);
    install.MapPort(line.SlavePath());
    RunOn(install);
    MainForm& form = MainForm::Instance();

    enum class Step { AutoSession, Ended, Choosing, Stopped, GaveUp } step = Step::AutoSession;
    const auto started = Clock::now();
    Clock::time_point stoppedAt{};
    events::Timer user(10);
    user.Elapsed.Connect([&] {
        line.ReadAvailable();
        if (step == Step::AutoSession) {
            EventLog::Flush();
            if (HasRowStarting(LogRows(install.Log()), "Open Comm")) {
                step = Step::Ended;
                form.EndButton_Click();
            } else if (Clock::now() - started > kReachLimit) {
                step = Step::GaveUp;
                form.ExitButton_Click();
            }
        } else if (step == Step::Ended && QThread::currentThread()->loopLevel() == 1) {
            // Back in the window's own loop: the user presses the button.
            step = Step::Choosing;
            QTimer::singleShot(0, &form, [&] { row.call ? form.CallButton_Click() : form.AutoDialButton_Click(); });
        } else if (step == Step::Choosing && dynamic_cast<TermPoll*>(QApplication::activeModalWidget())) {
            step = Step::Stopped;
            stoppedAt = Clock::now();
            if (row.trigger == Trigger::Sigterm) {
                ::raise(SIGTERM);
            } else {
                form.close();
            }
        } else if (step == Step::Stopped && Clock::now() - stoppedAt > kStopLimit + 2s) {
            // A session the stop let start runs until ended: End frees the test.
            step = Step::GaveUp;
            form.EndButton_Click();
        }
    });
    user.Start();
    const int code = modStartup::Main();
    user.Stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stoppedAt);

    const auto rows = LogRows(install.Log());
    const std::string context = "event log:\n" + Joined(rows);
    ASSERT_NE(step, Step::AutoSession) << context;
    ASSERT_NE(step, Step::Ended) << context;
    ASSERT_NE(step, Step::Choosing) << "the selection window did not open\n" << context;
    std::cout << "[ select   ] " << row.name << ": " << took.count() << " ms, exit " << code << std::endl;
    EXPECT_EQ(step, Step::Stopped) << "still running " << kStopLimit.count() + 2 << " s after the stop\n" << context;
    EXPECT_LE(took, kStopLimit) << context;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.starts_with("Open Comm"); }),
              1)
        << "a session started after the stop\n" << context;
    if (row.trigger == Trigger::Sigterm) {
        EXPECT_TRUE(HasRowStarting(rows, "Stop signal / SIGTERM")) << context;
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "Close / tclog.mdb") << context;
}

const SelectionRow kSelectionRows[] = {
    {"AutoSigterm", false, Trigger::Sigterm},
    {"AutoClose", false, Trigger::Close},
    {"CallSigterm", true, Trigger::Sigterm},
    {"CallClose", true, Trigger::Close},
};

INSTANTIATE_TEST_SUITE_P(Families, StopWithSelectionOpenTest, ::testing::ValuesIn(kSelectionRows),
                         [](const ::testing::TestParamInfo<SelectionRow>& info) { return std::string(info.param.name); });

// --- A stop during the start-up, before the window shows ---
//
// The program stands in its start-up steps, before the stop's handler used
// to exist, reading the registry: a named pipe that the test feeds only once
// SIGTERM has been sent, as a slow disk would. The program must end with 0
// within 5 s without opening its window: no automatic start, no event row,
// the parameter file as it was.
TEST(StopDuringStartUp, SigtermWhileTheStartUpReadsTheRegistryEndsWithZero) {
    Installation install("startup", true);
    ASSERT_TRUE(install.Made());
    install.WriteParameterFile(1, kEthernet, kHost);
    install.SetRegistryValue(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue, test::OwnLoopback(84));
    const fs::path parameterFile = install.Program() / "qvcomm.dta";
    const std::string parameters = ReadFile(parameterFile);
    const fs::path file = install.Work() / "registry.ini";
    const std::string text = ReadFile(file);
    fs::path whole = file;
    whole += ".whole";
    fs::rename(file, whole);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

    const pid_t child = install.Start();
    int status = 0;
    bool ended = false;
    auto exited = [&] { return ended || (ended = ::waitpid(child, &status, WNOHANG) == child); };
    // A writer opens only once the program opens the file to read it.
    int pipe = -1;
    for (const auto started = Clock::now(); pipe < 0 && !exited() && Clock::now() - started < kReachLimit;) {
        pipe = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (pipe < 0) std::this_thread::sleep_for(1ms);
    }
    const auto stopped = Clock::now();
    if (pipe >= 0) {
        ::kill(child, SIGTERM);
        // Later reads find the file itself.
        fs::rename(whole, file);
        EXPECT_EQ(::write(pipe, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(pipe);
    }
    while (!exited() && Clock::now() - stopped < kStopLimit + 2s) std::this_thread::sleep_for(5ms);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped);
    if (!exited()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    const auto rows = LogRows(install.Log());
    const std::string context = "event log:\n" + Joined(rows) + "standard error:\n" + ReadFile(install.Errors());
    ASSERT_GE(pipe, 0) << "the program did not read " << file << "; " << Outcome(status) << "\n" << context;
    std::cout << "[ start-up ] " << took.count() << " ms, " << Outcome(status) << std::endl;
    EXPECT_TRUE(ended && took <= kStopLimit) << took.count() << " ms after SIGTERM\n" << context;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Outcome(status) << "\n" << context;
    // The window did not open: nothing was written, no automatic start began.
    EXPECT_TRUE(rows.empty()) << context;
    EXPECT_EQ(ReadFile(parameterFile), parameters);
}

}  // namespace

namespace test {

std::vector<TransferFamily> TransferFamilies() {
    return {
        {"TcSerialAuto", Make<TcTransfer>, true},
        {"AtsClassicSerialAuto", Make<AtsClassicTransfer>, true},
        {"AtsTwaaAuto", Make<TwaaTransfer>, true},
        {"ZonSerialHost", Make<ZonSerialTransfer>, true},
        {"ZonRs485Host", Make<ZonRs485Transfer>, false},
        {"AtsRs485Host", Make<AtsRs485Transfer>, false},
        {"ZonTcpHost", Make<ZonTcpTransfer>, false},
        {"HandPunchRs485Host", Make<HandPunchRs485Transfer>, false},
        {"FingerprintAuto", Make<FingerprintTransfer>, true},
        {"FingerprintHost", [] { return std::make_unique<FingerprintTransfer>(kHost); }, false},
        {"DSeriesUsbCall", Make<DSeriesTransfer>, true},
        {"HandPunchEthernetHost", [] { return HandPunchEthernet(kHost, 2); }, false},
        {"WandSerialAuto", Make<WandTransfer>, true, false},
        {"StartUpRecovery", Make<RecoveryTransfer>, false},
        {"GridEditor", Make<GridEditorWork>, false},
        {"ZkConfigurationApply", Make<ZkConfigurationApply>, false, true, false},
        {"AtsConfigurationApply", Make<AtsConfigurationApply>, false, true, false},
        {"ModemSetupOk", Make<ModemSetupOk>, false},
    };
}

std::unique_ptr<Transfer> WandCall() {
    return std::make_unique<WandTransfer>();
}

std::unique_ptr<Transfer> WandOn(int method, int autoStart, PeerKind peer) {
    return std::make_unique<WandTransfer>(method, autoStart, peer);
}

std::unique_ptr<Transfer> ZonTerminalCallingIn(int method, int autoStart, const std::string& callsAfter,
                                               std::chrono::milliseconds delay, PeerKind peer) {
    return std::make_unique<ZonSerialTransfer>(method, autoStart, callsAfter, delay, peer);
}

std::unique_ptr<Transfer> ZonRs485HostOf(PeerKind peer) {
    return std::make_unique<ZonRs485Transfer>(peer);
}

std::unique_ptr<Transfer> ZonTcpHostOf(PeerKind peer) {
    return std::make_unique<ZonTcpTransfer>(peer);
}

std::unique_ptr<Transfer> SlowFingerprintSdk(std::chrono::milliseconds delay) {
    return std::make_unique<FingerprintTransfer>(kPoll, delay);
}

std::unique_ptr<Transfer> HandPunchEthernet(int autoStart, int readers) {
    return std::make_unique<HandPunchEthernetTransfer>(autoStart, readers);
}

std::unique_ptr<Transfer> HandPunchSdkLine(int method, int readers) {
    return std::make_unique<HandPunchEthernetTransfer>(kPoll, readers, method);
}

std::unique_ptr<Transfer> HandPunchSerialHost() {
    return std::make_unique<HandPunchRs485Transfer>(kSerial);
}

std::unique_ptr<Transfer> HandPunchSdkReaders(PeerKind peer, int method, int autoStart, int readers) {
    return std::make_unique<HandPunchEthernetTransfer>(autoStart, readers, method, peer);
}

std::unique_ptr<Transfer> HandPunchFrameHost(PeerKind peer, int method) {
    return std::make_unique<HandPunchRs485Transfer>(method, peer);
}

std::unique_ptr<Transfer> TcSerialAutoSlow() {
    return std::make_unique<TcTransfer>(kHandPunchTcSlowAnswer);
}

std::unique_ptr<Transfer> DSeriesUsbCallOf(PeerKind peer) {
    return std::make_unique<DSeriesTransfer>(peer);
}

std::unique_ptr<Transfer> TwaaAuto(int type, PeerKind peer) {
    return std::make_unique<TwaaTransfer>(type, peer);
}

std::unique_ptr<Transfer> AtsClassicSerial(int type, PeerKind peer) {
    return std::make_unique<AtsClassicTransfer>(type, kSerial, peer);
}

std::unique_ptr<Transfer> AtsRs485Host(PeerKind peer) {
    return std::make_unique<AtsRs485Transfer>(peer);
}

std::unique_ptr<Transfer> AtsClassicOn(int type, int method) {
    return std::make_unique<AtsClassicTransfer>(type, method);
}

std::unique_ptr<Transfer> FingerprintOver(int method, int autoStart, PeerKind peer) {
    return std::make_unique<FingerprintTransfer>(autoStart, std::chrono::milliseconds{}, method, peer);
}

}  // namespace test
}  // namespace qv
