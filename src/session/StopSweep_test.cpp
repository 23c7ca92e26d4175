// The stop sweep: each family's transfer (the simulated clocks of the stop
// tables) is run by the real program, and the program raises a stop itself
// at the N-th wait it enters (see platform/classlib/WaitCount.h), for
// N = 1, 2, ... until the stops come after the work is done. SIGTERM at each
// N, End and the window's close at a sample. Each run must end within 5 s of
// the stop with 0, "Close" the last row, begin no new unit of work after a
// stop signal, and the punch ledger must hold (after the start-up recovery
// of a restart, where the stop left an import to it).
//
// In CI the sweep takes every QV_SWEEP_STEP-th wait (default 11) from an
// offset that changes with each run (printed; QV_SWEEP_OFFSET replays it),
// within a time budget (QV_SWEEP_BUDGET seconds for all roads, default 480).
// scripts/sweep-stops runs the whole sweep (QV_SWEEP_FULL=1): every N, no budget.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/EventLog.h"
#include "platform/classlib/WaitCount.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "session/MainForm.h"
#include "session/ProgramChild_test.h"
#include "session/StopTransfers_test.h"
#include "session/modStartup.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using classlib::StopHow;
using namespace std::chrono_literals;
using test::Installation;

constexpr auto kStopLimit = 5s;
// How long a run may take to reach its N-th wait (the automatic calls are
// due some seconds after the start, and an ATS call reaches its end after
// half a minute); a run that gets no further ends the road.
constexpr auto kReachLimit = 45s;
constexpr auto kRecoveryLimit = 20s;
// Runs in a row that stop after all the work was done end a road's sweep.
constexpr int kSettledRuns = 3;

long EnvNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : fallback;
}

const char* Name(StopHow how) {
    switch (how) {
        case StopHow::Sigterm: return "sigterm";
        case StopHow::End: return "end";
        case StopHow::Close: return "close";
    }
    return "?";
}

// The wait that raised the stop, as the hook recorded it.
struct Site {
    bool raised = false;
    std::string wait;
    Clock::time_point at{};
    std::vector<std::string> callers;
};

Site ReadSite(const fs::path& file) {
    Site site;
    std::istringstream in(test::ReadFile(file));
    std::string line;
    if (!std::getline(in, line)) return site;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return site;
    site.raised = true;
    site.wait = line.substr(0, tab);
    site.at = Clock::time_point(std::chrono::nanoseconds(std::stoll(line.substr(tab + 1))));
    while (std::getline(in, line)) site.callers.push_back(line.substr(line.find_first_not_of(' ')));
    return site;
}

// The folder the test began in: a program run here may change the current
// one (the wand download does), and a caller's file may be named relative to it.
const fs::path kStartFolder = fs::current_path();

// The callers as names: "file+0xoffset" (a symbol not exported) through
// addr2line, at the call (the return address less one); the standard
// library's frames left out.
std::string Resolved(const Site& site) {
    std::string text = site.wait;
    int shown = 0;
    for (const std::string& caller : site.callers) {
        std::string name = caller;
        const size_t plus = caller.rfind("+0x");
        if (plus != std::string::npos) {
            const unsigned long offset = std::stoul(caller.substr(plus + 3), nullptr, 16) - 1;
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%lx", offset);
            fs::path file = caller.substr(0, plus);
            if (file.is_relative()) file = kStartFolder / file;
            const std::string command = "addr2line -f -C -e '" + file.string() + "' " + hex + " 2>/dev/null";
            if (FILE* pipe = ::popen(command.c_str(), "r")) {
                char function[4096] = "", where[1024] = "";
                if (std::fgets(function, sizeof function, pipe) && std::fgets(where, sizeof where, pipe)) {
                    std::string plain(function, std::strcspn(function, "\n"));
                    for (size_t at; (at = plain.find("(anonymous namespace)")) != std::string::npos;)
                        plain.replace(at, 21, "{anonymous}");
                    plain = plain.substr(0, plain.find('('));
                    name = plain + " at " + fs::path(std::string(where, std::strcspn(where, " \n"))).filename().string();
                }
                ::pclose(pipe);
            }
        }
        if (name.starts_with("std::") || name.starts_with("decltype") || name.find("WaitCount") != std::string::npos)
            continue;
        text += " < " + name;
        if (++shown == 4) break;
    }
    return text;
}

struct SweepRun {
    bool raised = false;
    // The N-th wait came only after the test had ended the run itself: its
    // stop was a second signal, which ends the program at once by design.
    bool late = false;
    bool ended = false;
    bool exitedWithZero = false;
    std::string outcome;
    std::chrono::milliseconds took{0};
    std::string site;
    std::vector<std::string> rows;
    size_t handed = 0;
    size_t held = 0;
    int stored = 0;
    // The clocks hold nothing and every punch is where it belongs, without a restart.
    bool done = false;
    std::vector<std::string> faults;
};

// A row that begins a unit of work: a session, a call, a clock. (The import
// of what the clock in hand already handed over ends that unit.)
bool BeginsWork(const std::string& row) {
    for (const char* start : {"Open Comm", "Start Call", "Polling ", "Dialing"})
        if (row.starts_with(start)) return true;
    return false;
}

// Lets a test run the program in this process once, and puts back what it changed.
struct InProcess : test::InProcessRun {
    using test::InProcessRun::RunOn;
};

// One run of the road with the stop at the N-th wait.
SweepRun RunOnce(const test::TransferFamily& family, long n, StopHow how) {
    SweepRun run;
    const std::unique_ptr<test::Transfer> transfer = family.make();
    Installation install(std::string("sweep-") + family.name + "-" + std::to_string(n) + "-" + Name(how), true);
    if (!install.Made()) {
        run.faults.push_back("the installation was not made");
        return run;
    }
    transfer->Arrange(install);
    std::unique_ptr<test::PseudoTerminal> line;
    if (transfer->UsesLine()) {
        line = std::make_unique<test::PseudoTerminal>();
        install.MapPort(line->SlavePath());
    }
    transfer->Begin(install, line.get());
    const fs::path siteFile = install.Work() / "stop-site.txt";
    Site site;
    const auto lookForStop = [&] {
        if (!site.raised) site = ReadSite(siteFile);
        return site.raised;
    };

    if (!transfer->InProcessOnly()) {
        ::setenv("QV_STOP_AT_WAIT", std::to_string(n).c_str(), 1);
        ::setenv("QV_STOP_HOW", Name(how), 1);
        ::setenv("QV_STOP_SITE", siteFile.c_str(), 1);
        const pid_t child = install.Start();
        for (const char* name : {"QV_STOP_AT_WAIT", "QV_STOP_HOW", "QV_STOP_SITE"}) ::unsetenv(name);
        int status = 0;
        const auto started = Clock::now();
        Clock::time_point lastLook{};
        for (;;) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                run.ended = true;
                break;
            }
            if (Clock::now() - lastLook > 10ms) {
                lastLook = Clock::now();
                transfer->Serve(install);
                if (lookForStop() ? Clock::now() - site.at > kStopLimit + 2s : Clock::now() - started > kReachLimit)
                    break;
            }
            test::ServeFor(1ms);
        }
        const bool userEnds = !run.ended && !lookForStop();
        if (userEnds) {
            // No N-th wait: ended as a user would.
            ::kill(child, SIGTERM);
            for (const auto stopped = Clock::now(); !run.ended && Clock::now() - stopped < kStopLimit + 2s;) {
                run.ended = ::waitpid(child, &status, WNOHANG) == child;
                test::ServeFor(5ms);
            }
        }
        if (!run.ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        run.exitedWithZero = run.ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.outcome = test::Outcome(status);
        if (userEnds && lookForStop()) {
            run.late = true;
            return run;
        }
    } else {
        InProcess scope;
        scope.RunOn(install);
        MainForm& form = MainForm::Instance();
        classlib::ArmWaitStop(n, how, siteFile.string());
        const auto started = Clock::now();
        std::optional<Clock::time_point> freed;
        events::Timer user(10);
        user.Elapsed.Connect([&] {
            transfer->Serve(install);
            if (freed) return;
            // A program that does not end is freed by Exit, as a user would.
            if (lookForStop() ? Clock::now() - site.at > kStopLimit + 2s : Clock::now() - started > kReachLimit) {
                freed = Clock::now();
                form.EndButton_Click();
                form.ExitButton_Click();
            }
        });
        user.Start();
        const int code = modStartup::Main();
        user.Stop();
        classlib::ArmWaitStop(0, StopHow::Sigterm, "");
        run.ended = !freed;
        run.exitedWithZero = code == 0;
        run.outcome = "exit " + std::to_string(code);
        // The N-th wait came in the unload that Exit began: no stop of its own.
        if (freed && lookForStop() && site.at >= *freed) {
            run.late = true;
            return run;
        }
    }
    const auto endedAt = Clock::now();
    lookForStop();
    run.raised = site.raised;
    if (site.raised) run.took = std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - site.at);
    run.rows = test::LogRows(install.Log());
    const std::string context = "event log:\n" + test::Joined(run.rows) + "standard error:\n" +
                                test::ReadFile(install.Errors());
    // The program entered fewer waits: nothing to stop there (a program
    // that did not end by Exit is a fault all the same).
    if (!run.raised) {
        if (!run.exitedWithZero) run.faults.push_back("Exit did not end it: " + run.outcome + "\n" + context);
        return run;
    }
    run.site = Resolved(site);
    if (!run.ended || run.took > kStopLimit)
        run.faults.push_back("still running " + std::to_string(run.took.count()) + " ms after the stop");
    if (!run.exitedWithZero) run.faults.push_back(run.outcome);
    if (run.rows.empty() || run.rows.back() != "Close / tclog.mdb")
        run.faults.push_back("last row: " + (run.rows.empty() ? std::string("none") : run.rows.back()));
    const auto stopRow = std::find_if(run.rows.begin(), run.rows.end(),
                                      [](const std::string& row) { return row.starts_with("Stop signal"); });
    if (stopRow != run.rows.end()) {
        const auto work = std::find_if(stopRow, run.rows.end(), BeginsWork);
        if (work != run.rows.end()) run.faults.push_back("new work after the stop: " + *work);
    }
    for (std::string& fault : test::StopAfterFaults(run.rows, test::PeersReceived(line.get(), transfer->Received()),
                                                     test::StopHeardAt(siteFile, site.at), transfer->MayFollowStop()))
        run.faults.push_back(std::move(fault));
    run.stored = test::StoredRows(install);
    {
        test::PunchLedger ledger;
        transfer->Account(ledger);
        run.handed = ledger.HandedOverCount();
        run.held = ledger.StillOnClockCount();
    }
    const bool conserved = static_cast<bool>(test::Conserved(*transfer, install, false));
    run.done = conserved && run.held == 0 && run.handed > 0;
    if (!conserved) {
        // The rest of an import the stop cut short is the start-up recovery's.
        transfer->Restart(install);
        const pid_t child = install.Start();
        int status = 0;
        bool exited = false;
        for (const auto started = Clock::now(); Clock::now() - started < kRecoveryLimit;) {
            if ((exited = ::waitpid(child, &status, WNOHANG) == child)) break;
            const auto rows = test::LogRows(install.Log());
            const std::vector<std::string> since(rows.begin() + static_cast<long>(std::min(rows.size(), run.rows.size())),
                                                 rows.end());
            if (test::HasRowStarting(since, "Open: ") &&
                test::Conserved(*transfer, install, false))
                break;
            test::ServeFor(100ms);
        }
        if (!exited) {
            ::kill(child, SIGTERM);
            const auto stopped = Clock::now();
            while (!(exited = ::waitpid(child, &status, WNOHANG) == child) && Clock::now() - stopped < kStopLimit + 2s)
                test::ServeFor(5ms);
            if (!exited) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
            }
        }
        if (auto holds = test::Conserved(*transfer, install, true); !holds)
            run.faults.push_back(std::string("the ledger after the restart: ") + holds.message());
    }
    if (!run.faults.empty()) run.faults.push_back(context);
    return run;
}

// A line whose far end takes what the program sends and answers nothing: the
// program stands in its waits on the peer (a ZON terminal that does not
// answer the poll, a modem script that gets no reply). No punch changes hands.
class SilentLine : public test::Transfer {
  public:
    SilentLine(int type, int method, int autoStart, int firstPause)
        : type_(type), method_(method), autoStart_(autoStart), firstPause_(firstPause) {}
    void Arrange(const Installation& install) override {
        Settings(install, type_, method_, autoStart_);
        install.WriteParameterFile(type_, method_, autoStart_, firstPause_);
        OneEntry(install);
        DueSoon(install, 3);
    }
    void Begin(const Installation&, test::PseudoTerminal* line) override {
        line_ = line;
        draining_.Elapsed.Connect([this] { line_->ReadAvailable(); });
        draining_.Start();
    }
    bool PastFirst() const override { return false; }
    void Account(test::PunchLedger&) const override {}

  private:
    int type_, method_, autoStart_, firstPause_;
    test::PseudoTerminal* line_ = nullptr;
    events::Timer draining_{5};
};

// The sweep's roads: each family's transfer of the stop tables, the further
// roads (a large import, the windows' work, the calls over a scripted modem),
// and the silent peers. A road without punches has no end of its work to see, so
// its sweep ends at its cap.
struct Road {
    test::TransferFamily family;
    long cap = 400;
};

std::vector<Road> Roads() {
    std::vector<Road> roads;
    for (const test::TransferFamily& family : test::TransferFamilies()) roads.push_back({family});
    // The large import's groups come after some hundred waits of its download.
    for (const test::TransferFamily& family : test::SweepRoadFamilies()) roads.push_back({family, family.imports ? 2000 : 400});
    for (const test::TransferFamily& family : test::ModemRoadFamilies()) roads.push_back({family});
    const auto silent = [](int type, int method, int autoStart, int pause) {
        return [=] { return std::make_unique<SilentLine>(type, method, autoStart, pause); };
    };
    roads.push_back({{"ZonDirectLineSilent", silent(1, test::kSerial, test::kPoll, 2), false}, 60});
    roads.push_back({{"ZonModemHostSilent", silent(1, test::kModem, test::kHost, 1), false}, 60});
    roads.push_back({{"AtsModemAutoSilent", silent(2, test::kModem, test::kPoll, 1), false}, 60});
    roads.push_back({{"TcSerialAutoSilent", silent(10, test::kSerial, test::kPoll, 1), false}, 60});
    return roads;
}

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.family.name;
}

class StopSweepTest : public ::testing::TestWithParam<Road> {};

TEST_P(StopSweepTest, EveryWaitEndsOnAStop) {
    const test::TransferFamily& family = GetParam().family;
    const bool full = EnvNumber("QV_SWEEP_FULL", 0) != 0;
    const long step = full ? 1 : std::max(1L, EnvNumber("QV_SWEEP_STEP", 11));
    const long offset = EnvNumber("QV_SWEEP_OFFSET", static_cast<long>(std::time(nullptr) % step)) % step;
    const long last = EnvNumber("QV_SWEEP_MAX", GetParam().cap);
    const long first = EnvNumber("QV_SWEEP_FROM", 1);
    // Each road's share of the budget.
    const auto budget = std::chrono::seconds(full ? 1000000 : EnvNumber("QV_SWEEP_BUDGET", 480) / static_cast<long>(Roads().size()));
    // End and the close every so many runs.
    const long sample = std::max(1L, EnvNumber("QV_SWEEP_SAMPLE", full ? 10 : 3));
    std::cout << "[ sweep    ] " << family.name << ": every " << step << ". wait from " << first + offset
              << " (QV_SWEEP_OFFSET=" << offset << ")" << std::endl;

    const auto deadline = Clock::now() + budget;
    size_t mostHanded = 0;
    int mostStored = 0;
    size_t mostRows = 0;
    int settled = 0;
    long runs = 0, failed = 0, lastWait = 0;
    bool beyond = false;
    for (long n = first + offset; n <= last && !beyond && settled < kSettledRuns && Clock::now() < deadline;
         n += step) {
        std::vector<StopHow> hows{StopHow::Sigterm};
        if (runs % sample == sample - 1) {
            if (family.ends) hows.push_back(StopHow::End);
            if (family.closes) hows.push_back(StopHow::Close);
        }
        bool settledHere = true;
        for (const StopHow how : hows) {
            const SweepRun run = RunOnce(family, n, how);
            ++runs;
            lastWait = n;
            std::cout << "[ sweep    ] " << family.name << " N=" << n << " " << Name(how) << ": "
                      << (run.raised ? std::to_string(run.took.count()) + " ms, " + run.outcome
                          : run.late ? "reached only after the test ended the run"
                                     : "not reached")
                      << ", " << run.handed << " handed over, " << run.stored << " rows; " << run.site << std::endl;
            if (!run.faults.empty()) {
                ++failed;
                std::string faults;
                for (const std::string& fault : run.faults) faults += "\n" + fault;
                ADD_FAILURE() << family.name << " stopped (" << Name(how) << ") at wait " << n << ": " << run.site
                              << faults;
            }
            if (run.late) {
                settledHere = false;
                continue;
            }
            if (!run.raised) {
                beyond = true;
                break;
            }
            // Settled: the work was done (the clocks hold nothing more, each punch
            // stored) and the stop found it no further on than a run before.
            settledHere = settledHere && run.faults.empty() && run.done && run.handed == mostHanded &&
                          run.stored == mostStored && run.rows.size() >= mostRows;
            mostHanded = std::max(mostHanded, run.handed);
            mostRows = std::max(mostRows, run.rows.size());
            mostStored = std::max(mostStored, run.stored);
        }
        settled = settledHere && (mostHanded > 0 || mostStored > 0) ? settled + 1 : 0;
    }
    std::cout << "[ sweep    ] " << family.name << ": " << runs << " runs up to wait " << lastWait << ", " << failed
              << " failed"
              << (beyond      ? ", the program entered no more waits"
                  : settled >= kSettledRuns ? ", the work done"
                                            : ", stopped by the budget or the cap")
              << std::endl;
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
    return info.param.family.name;
}

INSTANTIATE_TEST_SUITE_P(Roads, StopSweepTest, ::testing::ValuesIn(Roads()), RoadName);

}  // namespace
}  // namespace qv
