// The stop sweep: each family's transfer (the simulated clocks of the stop
// tables) and the further roads are run by the real program. One unstopped
// run of a road is traced (QV_WAIT_TRACE, see platform/classlib/WaitCount.h):
// each wait's site, its name and its callers. Then the program is stopped
// once at the first wait of each distinct site, and once at each change from
// one site to another, the program raising the stop itself there; SIGTERM,
// End and the window's close rotate over a site's stops (the offset changes
// with each run, printed; QV_SWEEP_OFFSET replays it), and a site that did
// not get each kind gets the rest. Each run must end within 5 s of the stop
// with 0, "Close" the last row, begin no new unit of work after a stop
// signal, the punch ledger must hold (after the start-up recovery of a
// restart, where the stop left an import to it), and the wait watch must
// have seen the window thread neither block outside a counted wait nor stay
// in a wait after the stop was due.
//
// Each road has its share of time (QV_SWEEP_BUDGET seconds); scripts/sweep-stops
// runs it without (QV_SWEEP_FULL=1).
#include <execinfo.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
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
// After End the program stays open, quiet, for ten seconds of its clock run
// ahead (modStartup::ExitOnceQuiet), a fraction of a second of the test's:
// this much more before a program that did not end is killed.
constexpr auto kQuietLimit = 5s;
// How long a run may take to reach its site (the automatic calls are due
// some seconds after the start, and an ATS call reaches its end after half a
// minute).
constexpr auto kReachLimit = 75s;
// How long the restart after a run has to put every punch where it belongs
// (the recovery, or a road's next call): at least this, and as long as the
// run may take to reach its site, which a loaded machine stretches.
constexpr auto kRecoveryLimit = 20s;
// A traced run that is not done sooner.
constexpr auto kTraceLimit = 30s;
// Runs more at the site's next entry, for a stop whose site its run missed.
constexpr int kAgainRuns = 3;
// A road's share of the stop tests' time on eight cores.
constexpr long kRoadBudget = 120;
// The least a road gets, on the smallest machine.
constexpr long kLeastRoadBudget = 20;
// Time for stops after the traced run, whatever is left of the budget: a road runs some of its stops, never none.
constexpr auto kLeastStopTime = 15s;

long EnvNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : fallback;
}

// The processors this process may run on: taskset and a container narrow
// them, hardware_concurrency counts the machine's.
long Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// A road's budget on this machine: the roads run side by side, one for each
// processor, so on fewer than eight each gets its part of the time; a road
// then runs fewer of its stops.
long ScaledBudget(long budget) {
    return std::max(std::min(budget, kLeastRoadBudget), budget * std::min<long>(8, Processors()) / 8);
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

// A caller "file+0xoffset" (a symbol not exported) as the binary and the
// address of the call (the return address less one).
std::pair<fs::path, std::string> CallAddress(const std::string& caller, size_t plus) {
    const unsigned long offset = std::stoul(caller.substr(plus + 3), nullptr, 16) - 1;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", offset);
    fs::path file = caller.substr(0, plus);
    // A site names the module alone: the program, or a library beside it in the build.
    // Each run has its own copy of the program: the build's is the same file.
    if (file.filename() == "qvcomm")
        file = QVCOMM_EXECUTABLE;
    else if (!file.has_parent_path())
        file = fs::exists(fs::path(QV_LIBRARY_DIR) / file) ? fs::path(QV_LIBRARY_DIR) / file
                                                            : fs::read_symlink("/proc/self/exe");
    if (file.is_relative()) file = kStartFolder / file;
    return {file, hex};
}

// The names of the callers met so far. addr2line reads the whole binary's
// debug information at each start (a second or more for the test program):
// it runs once for all the callers of a binary that are not named yet.
std::map<std::string, std::string>& CallerNames() {
    static std::map<std::string, std::string> names;
    return names;
}

void NameCallers(const std::vector<std::string>& callers) {
    std::map<fs::path, std::vector<std::pair<std::string, std::string>>> wanted;
    for (const std::string& caller : callers) {
        const size_t plus = caller.rfind("+0x");
        if (plus == std::string::npos || CallerNames().count(caller)) continue;
        auto [file, hex] = CallAddress(caller, plus);
        // Known under another name of the same file.
        if (const auto known = CallerNames().find(file.string() + "+" + hex); known != CallerNames().end()) {
            CallerNames()[caller] = known->second;
            continue;
        }
        CallerNames()[caller] = caller;
        wanted[file].push_back({caller, hex});
    }
    for (const auto& [file, addresses] : wanted) {
        std::string command = "addr2line -f -C -e '" + file.string() + "'";
        for (const auto& [caller, hex] : addresses) command += " " + hex;
        FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
        if (!pipe) continue;
        // Two lines for each address: the function, then its file and line.
        for (const auto& [caller, hex] : addresses) {
            char function[4096] = "", where[1024] = "";
            if (!std::fgets(function, sizeof function, pipe) || !std::fgets(where, sizeof where, pipe)) break;
            std::string plain(function, std::strcspn(function, "\n"));
            for (size_t at; (at = plain.find("(anonymous namespace)")) != std::string::npos;)
                plain.replace(at, 21, "{anonymous}");
            plain = plain.substr(0, plain.find('('));
            const std::string name = plain + " at " + fs::path(std::string(where, std::strcspn(where, " \n"))).filename().string();
            CallerNames()[caller] = name;
            CallerNames()[file.string() + "+" + hex] = name;
        }
        ::pclose(pipe);
    }
}

// The names a road's first process found, for its workers: each would
// otherwise run addr2line on the same binaries again. One "caller<TAB>name" a line.
std::string CallerNamesText() {
    std::string text;
    for (const auto& [caller, name] : CallerNames()) text += caller + "\t" + name + "\n";
    return text;
}

void TakeCallerNames(const fs::path& file) {
    std::istringstream lines(test::ReadFile(file));
    for (std::string line; std::getline(lines, line);)
        if (const size_t tab = line.find('\t'); tab != std::string::npos)
            CallerNames()[line.substr(0, tab)] = line.substr(tab + 1);
}

// The callers as names, through addr2line; the standard library's frames left out.
std::string Resolved(const Site& site) {
    NameCallers(site.callers);
    std::string text = site.wait;
    int shown = 0;
    for (const std::string& caller : site.callers) {
        const auto named = CallerNames().find(caller);
        const std::string& name = named == CallerNames().end() ? caller : named->second;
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
    // The window thread's time after the stop, as the wait watch split it.
    std::string own;
    // Where the threads of a program that did not end were.
    std::string threads;
    std::string site;
    std::vector<std::string> rows;
    size_t handed = 0;
    size_t held = 0;
    int stored = 0;
    // Every punch is where it belongs, without a restart.
    bool conserved = false;
    // The clocks hold nothing besides.
    bool done = false;
    std::vector<std::string> faults;
};

// A row that begins a unit of work: a session, a call, a clock. (The import
// of what the clock in hand already handed over ends that unit.)
bool BeginsWork(const std::string& row) {
    for (const char* start : {"Open Comm", "Start Call", "Polling ", "Dialing", "Connection Established"})
        if (row.starts_with(start)) return true;
    return false;
}

// The first event row written after the program took the stop in: `rowsBefore`
// the log held at the start, `addedBefore` the rows this process had added then.
std::optional<size_t> FirstRowAfterStop(const fs::path& siteFile, size_t rowsBefore, long addedBefore) {
    const std::optional<long> added = test::StopHeardRows(siteFile);
    if (!added) return std::nullopt;
    return rowsBefore + static_cast<size_t>(std::max(0L, *added - addedBefore));
}

// When the session End ended was idle and the program's quiet time began (the hook's note), if it did.
std::optional<Clock::time_point> QuietAfterEnd(const fs::path& siteFile) {
    std::ifstream in(siteFile.string() + ".quiet");
    long long ns = 0;
    if (!(in >> ns)) return std::nullopt;
    return Clock::time_point(std::chrono::nanoseconds(ns));
}

size_t BytesOf(const test::PeerLog& log) {
    size_t bytes = 0;
    for (const auto& arrival : log) bytes += arrival.bytes.size();
    return bytes;
}

// What the program wrote before it ended may still wait in the peers'
// sockets and lines: it is read, a turn of the test's loop at a time, until
// a turn brings nothing more, so that nothing sent after the stop goes unseen.
void ReadPeersToTheEnd(test::Transfer& transfer, const Installation& install, const test::PseudoTerminal* line) {
    size_t had = BytesOf(test::PeersReceived(line, transfer.Received()));
    for (const auto until = Clock::now() + 2s; Clock::now() < until;) {
        transfer.Serve(install);
        test::ServeFor(5ms);
        const size_t now = BytesOf(test::PeersReceived(line, transfer.Received()));
        if (now == had) return;
        had = now;
    }
}

// Lets a test run the program in this process once, and puts back what it changed.
struct InProcess : test::InProcessRun {
    using test::InProcessRun::RunOn;
};

// Where a run is stopped: at the first wait of a site (just after the site
// `after`, when given). Without a site the run is traced, not stopped, and
// ended as a user would once its work is done or it goes quiet.
struct Plan {
    std::string site;
    std::string after;
    StopHow how = StopHow::Sigterm;
    std::string label;
    // How long the run may take to reach its site.
    std::chrono::seconds reach = kReachLimit;
};

// A traced run's sites, one a wait, in the order entered; with `upTo`, only
// the whole lines within its first bytes.
std::vector<std::string> ReadTrace(const fs::path& file, std::optional<uintmax_t> upTo = std::nullopt) {
    std::vector<std::string> sites;
    std::string text = test::ReadFile(file);
    if (upTo && *upTo < text.size()) text.resize(*upTo);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && !in.eof()) sites.push_back(line);
    return sites;
}

// The trace's size now: the waits the test's own end of the run brings are
// no sites of the road (a stop run would only reach them after its end).
uintmax_t TracedSoFar(const fs::path& file) {
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

// Ends the process with a message when a run in it outlasts its bound.
class RunWatchdog {
  public:
    RunWatchdog(std::chrono::seconds bound, std::string run)
        : thread_([this, bound, run = std::move(run)] {
              std::unique_lock lock(mutex_);
              if (ended_.wait_for(lock, bound, [this] { return over_; })) return;
              std::fprintf(stderr, "%s: the program did not come back from its run within %lld s; the worker ends\n",
                           run.c_str(), static_cast<long long>(bound.count()));
              std::fflush(stderr);
              std::_Exit(1);
          }) {}
    ~RunWatchdog() {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }
    RunWatchdog(const RunWatchdog&) = delete;
    RunWatchdog& operator=(const RunWatchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread thread_;
};

// One run of the road, stopped as planned.
SweepRun RunOnce(const test::TransferFamily& family, const Plan& plan, std::vector<std::string>* traced = nullptr) {
    SweepRun run;
    const std::unique_ptr<test::Transfer> transfer = family.make();
    const StopHow how = plan.how;
    // How long after the stop a program that did not end is let run.
    const auto endBound = kStopLimit + 2s + (how == StopHow::End ? kQuietLimit : 0s);
    const bool tracing = plan.site.empty();
    Installation install(std::string("sweep-") + family.name + "-" + plan.label, true);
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
    const fs::path traceFile = install.Work() / "wait-trace.txt";
    const fs::path watchFile = install.Work() / "wait-watch.txt";
    // Each box the program raises, as a screen would show it (core/MessageBox.h).
    const fs::path boxFile = install.Work() / "boxes.txt";
    // The trace up to the test's own end of the run (none: all of it).
    std::optional<uintmax_t> tracedBytes;
    // A traced run ends once its trace has been quiet this long, past the
    // time its work may take to begin (the calls are due some seconds after the start).
    constexpr auto kQuiet = 3s;
    constexpr auto kWorkBegins = 20s;
    const auto traceBegan = Clock::now();
    uintmax_t traceSize = 0;
    Clock::time_point traceGrew = Clock::now();
    const auto quiet = [&] {
        std::error_code error;
        const uintmax_t size = fs::file_size(traceFile, error);
        if (!error && size != traceSize) {
            traceSize = size;
            traceGrew = Clock::now();
        }
        return Clock::now() - traceGrew > kQuiet && Clock::now() - traceBegan > kWorkBegins;
    };
    // A traced run also ends a little after its work is done (a session
    // that polls on enters waits while it lasts), and within kTraceLimit (its reach).
    std::optional<Clock::time_point> doneAt;
    Clock::time_point lastDoneLook{};
    const auto traceEnds = [&] {
        if (quiet()) return true;
        if (!doneAt && Clock::now() - lastDoneLook > 1s) {
            lastDoneLook = Clock::now();
            test::PunchLedger ledger;
            transfer->Account(ledger);
            if (ledger.HandedOverCount() > 0 && ledger.StillOnClockCount() == 0 &&
                test::Conserved(*transfer, install, false))
                doneAt = Clock::now();
        }
        return doneAt && Clock::now() - *doneAt > 2s;
    };
    Site site;
    const auto lookForStop = [&] {
        if (!site.raised) site = ReadSite(siteFile);
        return site.raised;
    };

    // The log's rows before the program's own: the stop's count is of these.
    const size_t rowsBefore = test::LogRows(install.Log()).size();
    long addedBefore = 0;
    std::optional<Clock::time_point> returnedAt;
    // When the test ended a traced run in this process by End, and the first row after it.
    std::optional<std::pair<Clock::time_point, size_t>> userEnd;
    if (!transfer->InProcessOnly()) {
        if (tracing) {
            ::setenv("QV_WAIT_TRACE", traceFile.c_str(), 1);
        } else {
            ::setenv("QV_STOP_AT_SITE", plan.site.c_str(), 1);
            ::setenv("QV_STOP_AFTER", plan.after.c_str(), 1);
        }
        ::setenv("QV_STOP_HOW", Name(how), 1);
        ::setenv("QV_STOP_SITE", siteFile.c_str(), 1);
        ::setenv("QV_WAIT_WATCH", watchFile.c_str(), 1);
        ::setenv("QV_BOX_RECORD", boxFile.c_str(), 1);
        const pid_t child = install.Start();
        for (const char* name : {"QV_WAIT_TRACE", "QV_STOP_AT_SITE", "QV_STOP_AFTER", "QV_STOP_HOW", "QV_STOP_SITE",
                                 "QV_WAIT_WATCH", "QV_BOX_RECORD"})
            ::unsetenv(name);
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
                if (lookForStop() ? Clock::now() - site.at > endBound
                                  : Clock::now() - started > plan.reach || (tracing && traceEnds()))
                    break;
            }
            test::ServeFor(1ms);
        }
        const bool userEnds = !run.ended && !lookForStop();
        if (userEnds) {
            // No N-th wait: ended as a user would.
            if (tracing) tracedBytes = TracedSoFar(traceFile);
            ::kill(child, SIGTERM);
            for (const auto stopped = Clock::now(); !run.ended && Clock::now() - stopped < kStopLimit + 2s;) {
                run.ended = ::waitpid(child, &status, WNOHANG) == child;
                test::ServeFor(5ms);
            }
        }
        if (!run.ended) {
            if (lookForStop()) run.threads = test::ThreadsOf(child);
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
        // A program that never comes back to its loop cannot be freed by
        // Exit: the worker says so and ends, not at the test's time-out.
        const auto bound = (tracing ? std::chrono::seconds(kTraceLimit) : plan.reach) + kStopLimit + 60s;
        const RunWatchdog watchdog(bound, std::string(family.name) + " " + plan.label);
        InProcess scope;
        scope.RunOn(install);
        addedBefore = EventLog::RowsAdded();
        MainForm& form = MainForm::Instance();
        if (tracing) {
            classlib::ArmTrace(traceFile.string());
        } else {
            classlib::ArmSiteStop(plan.site, plan.after, how, siteFile.string());
        }
        classlib::ArmWatch(watchFile.string());
        const auto started = Clock::now();
        std::optional<Clock::time_point> freed;
        events::Timer user(10);
        user.Elapsed.Connect([&] {
            bool freeIt = false;
            {
                // The simulated clock and the test's looks are not the program's time.
                const classlib::NotWatched test;
                transfer->Serve(install);
                if (freed) return;
                // A program that does not end is freed by Exit, as a user would.
                freeIt = lookForStop() ? Clock::now() - site.at > endBound
                                       : Clock::now() - started > plan.reach || (tracing && traceEnds());
            }
            if (freeIt) {
                freed = Clock::now();
                if (tracing) tracedBytes = TracedSoFar(traceFile);
                // As a user ends: End, the program open a while, then Exit. A
                // window's work keeps End out of reach (family.ends): Exit at once.
                const long added = EventLog::RowsAdded();
                form.EndButton_Click();
                if (tracing && family.ends) {
                    userEnd = {Clock::now(), rowsBefore + static_cast<size_t>(std::max(0L, added - addedBefore))};
                    modStartup::ExitOnceQuiet(form);
                } else {
                    form.ExitButton_Click();
                }
            }
        });
        user.Start();
        ::setenv("QV_BOX_RECORD", boxFile.c_str(), 1);
        const int code = modStartup::Main();
        // The program's end: the hooks' teardown below is the test's time.
        returnedAt = Clock::now();
        ::unsetenv("QV_BOX_RECORD");
        user.Stop();
        classlib::ArmSiteStop("", "", StopHow::Sigterm, "");
        classlib::ArmTrace("");
        classlib::ArmWatch("");
        run.ended = !freed;
        run.exitedWithZero = code == 0;
        run.outcome = "exit " + std::to_string(code);
        // The N-th wait came in the unload that Exit began: no stop of its own.
        if (freed && lookForStop() && site.at >= *freed) {
            run.late = true;
            return run;
        }
    }
    const auto endedAt = returnedAt.value_or(Clock::now());
    ReadPeersToTheEnd(*transfer, install, line.get());
    if (traced) *traced = ReadTrace(traceFile, tracedBytes);
    // What the watch saw fails the run, whatever else it shows.
    if (const std::string watched = test::ReadFile(watchFile); !watched.empty())
        run.faults.push_back("the wait watch:\n" + watched);
    run.own = test::ReadFile(watchFile.string() + ".own");
    lookForStop();
    run.raised = site.raised;
    // After End the stop is over once the session is idle and the quiet time begins.
    const std::optional<Clock::time_point> quietAt = QuietAfterEnd(siteFile);
    if (site.raised)
        run.took = std::chrono::duration_cast<std::chrono::milliseconds>(quietAt.value_or(endedAt) - site.at);
    run.rows = test::LogRows(install.Log());
    const std::string context = "event log:\n" + test::Joined(run.rows) + "standard error:\n" +
                                test::ReadFile(install.Errors());
    run.stored = test::StoredRows(install);
    {
        test::PunchLedger ledger;
        transfer->Account(ledger);
        run.handed = ledger.HandedOverCount();
        run.held = ledger.StillOnClockCount();
    }
    const bool conserved = run.conserved = static_cast<bool>(test::Conserved(*transfer, install, false));
    run.done = conserved && run.held == 0 && run.handed > 0;
    // What the program did after the stop it took in at `heardAt`, its rows from
    // `firstAfter` on (without it, from the stop's row: End writes none): no new
    // work begun, nothing sent beyond what the stop finishes, no peer connected to.
    const auto afterStop = [&](Clock::time_point heardAt, std::optional<size_t> firstAfter) {
        std::vector<std::string> faults;
        const auto from = firstAfter ? run.rows.begin() + static_cast<long>(std::min(*firstAfter, run.rows.size()))
                                     : std::find_if(run.rows.begin(), run.rows.end(), [](const std::string& row) {
                                           return row.starts_with("Stop signal");
                                       });
        if (const auto work = std::find_if(from, run.rows.end(), BeginsWork); work != run.rows.end())
            faults.push_back("new work after the stop: " + *work);
        for (std::string& fault :
             test::StopAfterFaults(run.rows, test::PeersReceived(line.get(), transfer->ReceivedBeyondDue(heardAt)),
                                   heardAt, transfer->MayFollowStop(), firstAfter))
            faults.push_back(std::move(fault));
        // A connect reaches the peer as bytes do.
        for (const auto& [peer, at] : transfer->Connects())
            if (at > heardAt)
                faults.push_back("connected to " + peer + " after the stop (" +
                                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at - heardAt).count()) +
                                 " ms after the program took it in)");
        return faults;
    };
    // The program entered fewer waits: nothing to stop there (a program
    // that did not end by Exit is a fault all the same).
    if (!run.raised) {
        // A traced run the test ended by End stayed open a while after it: quiet.
        if (userEnd)
            for (std::string& fault : afterStop(userEnd->first, userEnd->second))
                run.faults.push_back("after the End that ended the traced run: " + fault);
        if (!run.exitedWithZero) run.faults.push_back("Exit did not end it: " + run.outcome + "\n" + context);
        if (!run.faults.empty() && run.exitedWithZero) run.faults.push_back(context);
        return run;
    }
    run.site = Resolved(site);
    if (!run.ended || run.took > kStopLimit)
        run.faults.push_back("still running " + std::to_string(run.took.count()) + " ms after the stop" +
                             (run.threads.empty() ? "" : ", its threads:\n" + run.threads));
    if (!run.exitedWithZero) run.faults.push_back(run.outcome);
    if (run.rows.empty() || run.rows.back() != "Close / tclog.mdb")
        run.faults.push_back("last row: " + (run.rows.empty() ? std::string("none") : run.rows.back()));
    // Between two groups of an import the stop ends it: nothing more is stored
    // than the group under way, however little the rest of the file would take.
    if (site.wait == "ImportBatch::BetweenGroups" &&
        std::none_of(run.rows.begin(), run.rows.end(), [](const std::string& row) {
            return row.starts_with("Import stopped by") || row.starts_with("Unfinished import stopped by");
        }))
        run.faults.push_back("the import went on through the stop taken in between two of its groups");
    const auto heardAt = test::StopHeardAt(siteFile, site.at);
    for (std::string& fault : afterStop(heardAt, FirstRowAfterStop(siteFile, rowsBefore, addedBefore)))
        run.faults.push_back(std::move(fault));
    for (std::string& fault : test::BoxFaults(test::ReadBoxes(boxFile), heardAt, kStopLimit))
        run.faults.push_back(std::move(fault));
    if (!conserved) {
        // The rest of an import the stop cut short is the start-up recovery's.
        transfer->Restart(install);
        const pid_t child = install.Start();
        int status = 0;
        bool exited = false;
        const auto recoveryLimit = std::max<std::chrono::seconds>(kRecoveryLimit, plan.reach);
        // The restarted program's rows.
        const auto rowsSince = [&] {
            const auto rows = test::LogRows(install.Log());
            return std::vector<std::string>(rows.begin() + static_cast<long>(std::min(rows.size(), run.rows.size())),
                                            rows.end());
        };
        for (const auto started = Clock::now(); Clock::now() - started < recoveryLimit;) {
            if ((exited = ::waitpid(child, &status, WNOHANG) == child)) break;
            if (test::HasRowStarting(rowsSince(), "Open: ") &&
                test::Conserved(*transfer, install, false))
                break;
            test::ServeFor(100ms);
        }
        const bool endedItself = exited;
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
            run.faults.push_back(std::string("the ledger after the restart: ") + holds.message() + "\n" +
                                 (endedItself ? "it ended by itself (" + test::Outcome(status) + ")"
                                              : std::string("the test stopped it")) +
                                 ", the restart's event log:\n" + test::Joined(rowsSince()));
    }
    if (!run.faults.empty()) run.faults.push_back(context);
    return run;
}

// The sweep's roads: each family's transfer of the stop tables, the further
// roads (a large import, the windows' work, the calls over a scripted modem),
// and the silent peers.
struct Road {
    test::TransferFamily family;
    // Seconds for the road's sweep (QV_SWEEP_BUDGET overrides it).
    long budget = kRoadBudget;
    // The traced run must hand punches over, the ledger holding: a road that
    // the test starts by a click would otherwise pass unseen when the session
    // never began.
    bool handsOver = false;
};

std::vector<Road> Roads() {
    std::vector<Road> roads;
    for (const test::TransferFamily& family : test::TransferFamilies()) roads.push_back({family});
    // The large import's groups come after some hundred waits of its download.
    for (const test::TransferFamily& family : test::SweepRoadFamilies()) roads.push_back({family});
    for (const test::TransferFamily& family : test::ModemRoadFamilies()) roads.push_back({family});
    for (const test::CallRoadFamily& road : test::CallRoadFamilies()) roads.push_back({road.family, road.budget, true});
    for (auto more : {test::ZonWandRoads(), test::AtsRoads(), test::HandPunchTcRoads(), test::FingerprintRoads()})
        for (const test::ServedRoad& road : more) roads.push_back({road.family, road.budget, road.handsOver});
    const auto silent = [](int type, int method, int autoStart, int pause) {
        return [=] { return std::make_unique<test::SilentLine>(type, method, autoStart, pause); };
    };
    roads.push_back({{"ZonDirectLineSilent", silent(1, test::kSerial, test::kPoll, 2), false}});
    roads.push_back({{"ZonModemHostSilent", silent(1, test::kModem, test::kHost, 1), false}});
    roads.push_back({{"AtsModemAutoSilent", silent(2, test::kModem, test::kPoll, 1), false}});
    roads.push_back({{"TcSerialAutoSilent", silent(10, test::kSerial, test::kPoll, 1), false}});
    return roads;
}

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.family.name;
}

class StopSweepTest : public ::testing::TestWithParam<Road> {};

// A stop the sweep makes: at the first wait of a site, or of a site just
// after another.
struct Target {
    std::string site;
    std::string after;
    StopHow how;
};

// "<wait> @<file:line>" and its first callers, named.
std::string Shown(const std::string& key) {
    Site site;
    std::istringstream in(key);
    std::string word;
    while (in >> word) {
        if (word.starts_with("@")) {
            site.wait += " " + word.substr(word.rfind('/') + 1);
        } else if (!site.wait.empty() && site.wait.find(" @") == std::string::npos && word.find("+0x") == std::string::npos) {
            site.wait += " " + word;
        } else if (word.find("+0x") != std::string::npos) {
            site.callers.push_back(word);
        } else {
            site.wait += site.wait.empty() ? word : " " + word;
        }
    }
    return Resolved(site);
}

// A modal window's wait: its End button lies under the window, out of reach.
bool Modal(const std::string& site) {
    return site.starts_with("TermPoll::ShowModal");
}

// The stops of a road: each distinct site once, each change of site once,
// the kinds of stop rotated over them (the offset changes with each run),
// then each site's missing kinds.
std::vector<Target> Targets(const std::vector<std::string>& trace, const std::vector<StopHow>& hows, long offset,
                            bool allKinds) {
    std::vector<std::string> sites;
    std::map<std::string, size_t> index;
    std::vector<std::pair<std::string, std::string>> changes;
    std::map<std::pair<std::string, std::string>, bool> seen;
    for (size_t i = 0; i < trace.size(); ++i) {
        const std::string& site = trace[i];
        const bool first = !index.count(site);
        if (first) {
            index[site] = sites.size();
            sites.push_back(site);
        }
        if (i == 0 || trace[i - 1] == site) continue;
        const auto change = std::make_pair(trace[i - 1], site);
        // The first entry of a site is stopped as such.
        if (!seen.count(change) && !first) changes.push_back(change);
        seen[change] = true;
    }
    const size_t kinds = hows.size();
    std::vector<Target> targets;
    std::vector<std::vector<bool>> covered(sites.size(), std::vector<bool>(kinds, false));
    std::vector<size_t> turns(sites.size(), 0);
    const auto add = [&](const std::string& site, const std::string& after) {
        const size_t at = index[site];
        const size_t kind = (at + static_cast<size_t>(offset) + turns[at]++) % kinds;
        covered[at][kind] = true;
        if (Modal(site) && hows[kind] == StopHow::End) return;
        targets.push_back({site, after, hows[kind]});
    };
    for (const std::string& site : sites) add(site, "");
    for (const auto& [before, site] : changes) add(site, before);
    if (allKinds)
        for (size_t at = 0; at < sites.size(); ++at)
            for (size_t kind = 0; kind < kinds; ++kind)
                if (!covered[at][kind] && !(Modal(sites[at]) && hows[kind] == StopHow::End))
                    targets.push_back({sites[at], "", hows[kind]});
    return targets;
}

// A road's stops are shared by workers: this test program run again for the
// same road, each with the traced sites and its share of the stops. The
// runs wait on their peers, not on the processor, so a road with many sites
// still reaches every one of them, with every kind, within its budget.
constexpr long kMaxWorkers = 8;

// One run of the program at a time for each processor, over every road that
// ctest runs side by side: the watch's limits hold on a machine that is busy,
// not on one that is overrun. Held from the run's start to its end; waited
// for until `until`, and the run goes without one after it.
class RunSlot {
  public:
    explicit RunSlot(Clock::time_point until) {
        const fs::path folder = fs::temp_directory_path() / "qv-sweep-slots";
        fs::create_directories(folder);
        const long count = std::max<long>(1, EnvNumber("QV_SWEEP_SLOTS", 2 * Processors()));
        while (Clock::now() < until) {
            for (long slot = 0; slot < count; ++slot) {
                fd_ = ::open((folder / std::to_string(slot)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
                if (fd_ >= 0) ::close(fd_);
                fd_ = -1;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    ~RunSlot() {
        if (fd_ >= 0) ::close(fd_);
    }
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;

  private:
    int fd_ = -1;
};

struct Share {
    long worker = 0;
    long workers = 1;
};

// Started by the road's first process: "<worker>/<workers>" in QV_SWEEP_WORKER.
std::optional<Share> GivenShare() {
    const char* given = std::getenv("QV_SWEEP_WORKER");
    Share share;
    if (!given || std::sscanf(given, "%ld/%ld", &share.worker, &share.workers) != 2 || share.workers < 1) return std::nullopt;
    return share;
}

struct Worker {
    pid_t pid = -1;
    fs::path output;
};

// This program again for the road, its share of the stops to run.
Worker StartWorker(const std::string& road, Share share, const fs::path& traceFile, long offset, long seconds,
                   std::chrono::seconds reach) {
    Worker worker;
    worker.output = traceFile.parent_path() / (road + "-worker-" + std::to_string(share.worker) + ".txt");
    const std::string filter = "--gtest_filter=Roads/StopSweepTest.EveryWaitSiteEndsOnAStop/" + road;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // All made before the fork: the child only opens, duplicates and executes.
    std::vector<std::string> given{
        "QV_SWEEP_WORKER=" + std::to_string(share.worker) + "/" + std::to_string(share.workers),
        "QV_SWEEP_TRACE_FILE=" + traceFile.string(), "QV_SWEEP_OFFSET=" + std::to_string(offset),
        "QV_INSTALL_TEMPLATE=" + test::Installation::TemplateRoot().string(),
        "QV_PROGRAM_IMAGE=" + test::Installation::ProgramImage().string(),
        "QV_SWEEP_BUDGET=" + std::to_string(seconds), "QV_SWEEP_REACH=" + std::to_string(reach.count())};
    // The worker runs its road whatever share of the tests ctest gave this one.
    const std::string_view dropped[] = {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX="};
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::none_of(given.begin(), given.end(),
                         [&](const std::string& ours) {
                             return std::string_view(*variable).starts_with(ours.substr(0, ours.find('=') + 1));
                         }) &&
            std::none_of(std::begin(dropped), std::end(dropped),
                         [&](std::string_view name) { return std::string_view(*variable).starts_with(name); }))
            environment.push_back(*variable);
    for (std::string& variable : given) environment.push_back(variable.data());
    environment.push_back(nullptr);
    const char* arguments[] = {self.c_str(), filter.c_str(), nullptr};
    worker.pid = ::fork();
    if (worker.pid != 0) return worker;
    const int out = ::open(worker.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
    ::execve(self.c_str(), const_cast<char* const*>(arguments), environment.data());
    ::_exit(127);
}

// A road whose program runs in this process crashes it with the program:
// where, on standard error (read back by the road's first process), before the
// signal ends it as it would have.
void ShowWhereItCrashed(int signal) {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    const char heading[] = "\nthe test process crashed; its frames:\n";
    [[maybe_unused]] const ssize_t written = ::write(2, heading, sizeof heading - 1);
    ::backtrace_symbols_fd(frames, count, 2);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

TEST_P(StopSweepTest, EveryWaitSiteEndsOnAStop) {
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(signal, ShowWhereItCrashed);
    const test::TransferFamily& family = GetParam().family;
    const bool full = EnvNumber("QV_SWEEP_FULL", 0) != 0;
    std::vector<StopHow> hows{StopHow::Sigterm};
    if (family.ends) hows.push_back(StopHow::End);
    if (family.closes) hows.push_back(StopHow::Close);
    const long offset =
        EnvNumber("QV_SWEEP_OFFSET", static_cast<long>(std::time(nullptr))) % static_cast<long>(hows.size());
    // The road's share of the stop tests' time.
    const auto budget =
        std::chrono::seconds(full ? 1000000 : EnvNumber("QV_SWEEP_BUDGET", ScaledBudget(GetParam().budget)));
    const std::optional<Share> given = GivenShare();
    Share share = given.value_or(Share{});

    const auto began = Clock::now();
    auto deadline = began + budget;
    std::vector<std::string> trace;
    std::vector<Target> targets;
    auto reach = std::chrono::seconds(EnvNumber("QV_SWEEP_REACH", kReachLimit.count()));
    std::vector<Worker> workers;
    const auto prepare = [&](const SweepRun& traced, bool tracedHere) {
        const auto traceTook = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began);
        if (tracedHere && !traced.faults.empty()) {
            std::string faults;
            for (const std::string& fault : traced.faults) faults += "\n" + fault;
            ADD_FAILURE() << family.name << " unstopped:" << faults;
        }
        if (tracedHere && GetParam().handsOver && (traced.handed == 0 || !traced.conserved))
            ADD_FAILURE() << family.name << " unstopped: " << traced.handed << " punches handed over, "
                          << traced.held << " left on the clocks, the ledger " << (traced.conserved ? "holding" : "broken")
                          << "; event log:\n" << test::Joined(traced.rows);
        if (trace.empty()) return false;
        targets = Targets(trace, hows, offset, EnvNumber("QV_SWEEP_ALL_KINDS", 1) != 0);
        // Every caller named at once, before the stops print them.
        std::vector<std::string> callers;
        for (const std::string& site : std::set<std::string>(trace.begin(), trace.end())) {
            std::istringstream words(site);
            for (std::string word; words >> word;)
                if (word.find("+0x") != std::string::npos) callers.push_back(word);
        }
        NameCallers(callers);
        if (!tracedHere) return true;
        // A loaded machine may take twice the traced time to come as far.
        reach = std::min<std::chrono::seconds>(kReachLimit, 2 * traceTook + 15s);
        if (EnvNumber("QV_SWEEP_VERBOSE", 0)) {
            std::map<std::string, int> entered;
            for (const std::string& site : trace) ++entered[site];
            for (const auto& [site, times] : entered)
                std::cout << "[ site     ] " << times << " x " << Shown(site) << std::endl;
        }
        if (!full) deadline = std::max(deadline, Clock::now() + kLeastStopTime);
        // As many workers as the stops need, a run taking up to half as long again as the traced one;
        // no more than the runs that may go at once.
        const long left = std::max<long>(1, std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count());
        const long perRun = traceTook.count() * 3 / 2 + 4;
        share.workers = full ? 1
                             : std::clamp<long>((static_cast<long>(targets.size()) * perRun + left - 1) / left, 1,
                                                EnvNumber("QV_SWEEP_WORKERS", std::min(kMaxWorkers, 2 * Processors())));
        std::cout << "[ sweep    ] " << family.name << ": " << trace.size() << " waits traced in " << traceTook.count()
                  << " s, " << targets.size() << " stops (QV_SWEEP_OFFSET=" << offset << "), " << share.workers
                  << " worker(s)" << std::endl;
        if (share.workers > 1) {
            const fs::path folder = fs::temp_directory_path() / ("qv-sweep-" + std::to_string(::getpid()) + "-" + family.name);
            fs::create_directories(folder);
            const fs::path traceFile = folder / "trace.txt";
            std::string lines;
            for (const std::string& site : trace) lines += site + "\n";
            test::WriteFile(traceFile, lines);
            test::WriteFile(folder / "names.txt", CallerNamesText());
            for (long w = 1; w < share.workers; ++w)
                workers.push_back(StartWorker(family.name, {w, share.workers}, traceFile, offset, left, reach));
        }
        return true;
    };
    if (given) {
        trace = ReadTrace(std::getenv("QV_SWEEP_TRACE_FILE"));
        TakeCallerNames(fs::path(std::getenv("QV_SWEEP_TRACE_FILE")).parent_path() / "names.txt");
        ASSERT_TRUE(prepare({}, false)) << family.name << ": no trace given";
    }

    // Every run, the traced one and the stops, goes through this one line: an
    // in-process road's sites name the test's own frames among their callers.
    long runs = 0, failed = 0, unreached = 0;
    Clock::duration longest{};
    for (long step = given ? 0 : -1;; ++step) {
        const bool tracing = step < 0;
        const size_t index = tracing ? 0 : static_cast<size_t>(step * share.workers + share.worker);
        if (!tracing && (index >= targets.size() || Clock::now() >= deadline)) break;
        // After its first stop a worker starts no run that would end well past the budget.
        if (!tracing && runs > 0 && Clock::now() + longest > deadline) break;
        const RunSlot slot(deadline);
        if (!tracing && Clock::now() >= deadline) break;
        const auto runBegan = Clock::now();
        const Plan plan = tracing ? Plan{"", "", StopHow::Sigterm, "trace", kTraceLimit}
                                  : Plan{targets[index].site, targets[index].after, targets[index].how,
                                         std::to_string(index) + "-" + Name(targets[index].how), reach};
        SweepRun run = RunOnce(family, plan, tracing ? &trace : nullptr);
        if (tracing && GetParam().handsOver && run.faults.empty() && run.handed == 0) {
            // The program may have started past the call's due time on a
            // loaded machine: traced again, the call due later.
            trace.clear();
            const test::CallDueLater later;
            run = RunOnce(family, {"", "", StopHow::Sigterm, "retrace", kTraceLimit}, &trace);
        }
        if (tracing) {
            ASSERT_TRUE(prepare(run, true)) << family.name << ": the traced run entered no wait (" << run.outcome
                                            << "), event log:\n" << test::Joined(run.rows);
            continue;
        }
        longest = std::max(longest, Clock::now() - runBegan);
        const Target& target = targets[index];
        ++runs;
        std::string where = Shown(target.site) + (target.after.empty() ? "" : " after " + Shown(target.after));
        const auto told = [&] {
            std::cout << "[ sweep    ] " << family.name << " " << Name(target.how) << " at " << where << ": "
                      << (run.raised ? std::to_string(run.took.count()) + " ms, " + run.outcome +
                                           (run.own.empty() ? "" : ", " + run.own)
                          : run.late ? "reached only after the test ended the run"
                                     : "not reached")
                      << ", " << run.handed << " handed over, " << run.stored << " rows" << std::endl;
        };
        told();
        if (!run.raised && !run.late && run.faults.empty()) {
            // The run took another way, or its call never came (the program started past the call's
            // due time on a loaded machine): again, at the site's next entry whatever came
            // before it, the call due later. A site that is a wait only when the peer's bytes
            // are not in yet is reached by chance: up to three times.
            // Not past the budget: the road's workers must end soon after it.
            for (int again = 0; again < kAgainRuns && !run.raised && !run.late && run.faults.empty() &&
                                Clock::now() < deadline;
                 ++again) {
                ++runs;
                {
                    const test::CallDueLater later;
                    run = RunOnce(family, {target.site, "", target.how, plan.label + "-again", reach}, nullptr);
                }
                where = Shown(target.site) + " (again, at its next entry)";
                told();
            }
            if (!run.raised && !run.late && run.faults.empty() && Clock::now() >= deadline) {
                std::cout << "[ sweep    ] " << family.name << " " << Name(target.how) << " at " << where
                          << ": not tried again, past the budget" << std::endl;
            } else if (!run.raised && !run.late && run.faults.empty()) {
                // Each time another way: a new traced run tells whether the site is on the road's way
                // here and now. Where a peer's timing chooses the way (a late answer, a retry), a loaded
                // machine may keep the program off it; a site the new trace reaches must be stopped.
                std::vector<std::string> retrace;
                SweepRun traced;
                {
                    const test::CallDueLater later;
                    traced = RunOnce(family, {"", "", StopHow::Sigterm, plan.label + "-retrace", kTraceLimit}, &retrace);
                }
                run.faults = traced.faults;
                if (std::find(retrace.begin(), retrace.end(), target.site) != retrace.end()) {
                    ++unreached;
                    run.faults.push_back("the site was not reached in " + std::to_string(kAgainRuns + 1) +
                                         " runs, though a new traced run reached it "
                                         "(a planned stop that never runs proves nothing)");
                } else if (traced.faults.empty()) {
                    std::cout << "[ sweep    ] " << family.name << " " << Name(target.how) << " at " << where
                              << ": a new traced run did not reach the site either (the way depends on when the "
                                 "peers answer here), "
                              << traced.handed << " handed over, " << traced.stored << " rows" << std::endl;
                }
            }
        }
        if (!run.faults.empty()) {
            ++failed;
            std::string faults;
            for (const std::string& fault : run.faults) faults += "\n" + fault;
            ADD_FAILURE() << family.name << " stopped (" << Name(target.how) << ") at " << where << ": " << run.site
                          << faults;
        }
    }
    // The workers' stops: what each printed, and its failures as this road's.
    for (const Worker& worker : workers) {
        int status = 0;
        bool ended = false;
        while (!ended && Clock::now() < deadline + 2 * kReachLimit)
            if (!(ended = ::waitpid(worker.pid, &status, WNOHANG) == worker.pid)) test::ServeFor(50ms);
        if (!ended) {
            ::kill(worker.pid, SIGKILL);
            ::waitpid(worker.pid, &status, 0);
        }
        const std::string output = test::ReadFile(worker.output);
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("[ sweep    ]")) continue;
            std::cout << line << std::endl;
            long wRuns = 0, wFailed = 0, wUnreached = 0;
            if (std::sscanf(line.c_str(), "[ sweep    ] %*s %ld stops run, %ld failed, %ld not reached", &wRuns, &wFailed,
                            &wUnreached) == 3) {
                runs += wRuns;
                failed += wFailed;
                unreached += wUnreached;
            }
        }
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << family.name << " worker (" << test::Outcome(status) << (ended ? "" : ", killed")
                          << "):\n" << output;
        }
    }
    if (!workers.empty()) fs::remove_all(workers.front().output.parent_path());
    if (given) {
        // Read by the road's first process.
        std::cout << "[ sweep    ] " << family.name << ": " << runs << " stops run, " << failed << " failed, " << unreached
                  << " not reached" << std::endl;
        return;
    }
    std::cout << "[ sweep    ] " << family.name << ": " << runs << " of " << targets.size() << " stops in "
              << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count() << " s by "
              << share.workers << " worker(s), " << failed << " failed, " << unreached << " not reached"
              << (runs < static_cast<long>(targets.size()) ? ", the rest past the budget" : "") << std::endl;
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
    return info.param.family.name;
}

INSTANTIATE_TEST_SUITE_P(Roads, StopSweepTest, ::testing::ValuesIn(Roads()), RoadName);

}  // namespace
}  // namespace qv
