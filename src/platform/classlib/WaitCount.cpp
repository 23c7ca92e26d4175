#include "platform/classlib/WaitCount.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace classlib {

namespace {

StopHow how = StopHow::Sigterm;
std::string siteFile;
long counted = 0;
long stopAt = 0;
std::string stopSite;
std::string stopAfter;
std::string previousSite;
bool raised = false;
FILE* trace = nullptr;

// How long the window thread may block outside a counted wait, or stay in a
// wait once a stop is due.
constexpr int64_t kLimitNs = 50'000'000;
// A block on the disk (the database's syncs, in uninterruptible sleep) is
// given this much: on a loaded machine a sync takes tens of milliseconds.
constexpr int64_t kDiskLimitNs = 1'000'000'000;
// Callers kept for a site: the wait's function and those above it.
constexpr int kSiteDepth = 5;

int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
bool heardNoted = false;

std::function<void(StopHow)>& Stopper() {
    static std::function<void(StopHow)> stopper;
    return stopper;
}

// A return address as "<module>+0x<offset>": the same in every run of the build.
std::string Place(void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) return "?";
    char text[4200];
    std::snprintf(text, sizeof text, "%s+0x%lx", info.dli_fname,
                  static_cast<unsigned long>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
    return text;
}

// A caller's function name, demangled when the symbol is exported.
std::string Caller(void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_sname) return Place(address);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && plain ? plain.get() : info.dli_sname;
}

// A return address as "function at file:line" (the call: the address less one).
std::string Resolved(void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname) return "?";
    const unsigned long offset =
        static_cast<unsigned long>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)) - 1;
    char command[4400];
    std::snprintf(command, sizeof command, "addr2line -i -f -C -e '%s' 0x%lx 2>/dev/null", info.dli_fname, offset);
    std::string text = Caller(address);
    if (FILE* pipe = ::popen(command, "r")) {
        char function[4096] = "", where[1024] = "";
        if (std::fgets(function, sizeof function, pipe) && std::fgets(where, sizeof where, pipe)) {
            std::string name(function, std::strcspn(function, "\n"));
            for (size_t at; (at = name.find("(anonymous namespace)")) != std::string::npos;)
                name.replace(at, 21, "{anonymous}");
            std::string file(where, std::strcspn(where, " \n"));
            if (const size_t slash = file.rfind('/'); slash != std::string::npos) file = file.substr(slash + 1);
            if (name != "??") text = name.substr(0, name.find('(')) + " at " + file;
        }
        ::pclose(pipe);
    }
    return text;
}

// The program's own frames, named, one a line; the watch's and the
// standard library's left out.
std::string Frames(void* const* frames, int depth) {
    std::string text;
    int shown = 0;
    for (int i = 0; i < depth && shown < 12; ++i) {
        const std::string name = Resolved(frames[i]);
        if (name.find(" at WaitCount.cpp:") != std::string::npos || name.find(" at WaitCount.h:") != std::string::npos ||
            name.starts_with("std::") || name.find("libc.so") != std::string::npos || name.starts_with("?"))
            continue;
        text += "    " + name + "\n";
        ++shown;
    }
    return text;
}

// The site of a wait: its name, its place and its callers' places, each
// module by its file name (a test runs a copy of the program in a folder of
// its own each time).
std::string SiteOf(const char* wait, const WaitPlace& where, void* const* frames, int depth) {
    std::string site = std::string(wait) + " @" + where.file_name() + ":" + std::to_string(where.line());
    for (int i = 0; i < depth; ++i) {
        const std::string place = Place(frames[i]);
        site += " " + place.substr(place.rfind('/') + 1);
    }
    return site;
}

// "<wait>\t<steady ns>\n" and the callers, one a line: the test names the
// wait that a failing stop came in, and times the stop from the moment here.
void RecordSite(const char* wait, void* const* frames, int depth) {
    if (siteFile.empty()) return;
    FILE* out = std::fopen(siteFile.c_str(), "w");
    if (!out) return;
    std::fprintf(out, "%s\t%lld\n", wait, static_cast<long long>(NowNs()));
    for (int i = 0; i < depth; ++i) std::fprintf(out, "  %s\n", Caller(frames[i]).c_str());
    std::fclose(out);
}

void Raise() {
    raised = true;
    if (how != StopHow::Sigterm && Stopper()) {
        Stopper()(how);
    } else {
        ::raise(SIGTERM);
    }
}

// ---- the watch ----

struct Entry {
    const char* wait = nullptr;
    const char* file = nullptr;
    unsigned line = 0;
    bool turn = false;
    bool throughStop = false;
    // Begun with a stop due: a stop's own teardown.
    bool inStop = false;
    int64_t entered = 0;
    // Time spent in turns and waits above this one since the stop was due.
    std::atomic<int64_t> nestedAfterStop{0};
    void* callers[8] = {};
    int callerCount = 0;
};

constexpr int kMaxDepth = 256;
Entry gStack[kMaxDepth];
// Entries beyond the stack's room are counted, not kept.
int gOverflow = 0;
std::atomic<int> gDepth{0};
std::atomic<uint64_t> gProgress{0};
std::atomic<bool> gIdle{false};
std::atomic<int64_t> gStopDueAt{0};
std::atomic<bool (*)()> gStopProbe{nullptr};
pthread_t gWindowThread{};
pid_t gWindowTid = 0;
bool gWatching = false;
std::string gReportFile;
std::atomic<bool> gWatchRuns{false};
std::thread gWatcher;
std::mutex gReportLock;
int gFindings = 0;

// The window thread's frames, taken in its own signal handler.
void* gSignalFrames[48];
std::atomic<int> gSignalDepth{-1};
const int kBacktraceSignal = SIGRTMIN + 7;

void OnBacktraceSignal(int) {
    const int saved = errno;
    gSignalDepth.store(::backtrace(gSignalFrames, 48), std::memory_order_release);
    errno = saved;
}

bool OnWindowThread() {
    return gWatching && pthread_equal(pthread_self(), gWindowThread);
}

void Report(const std::string& finding) {
    std::lock_guard<std::mutex> hold(gReportLock);
    // The first few tell the story; a thread stuck in one place says no more.
    if (++gFindings > 5) return;
    std::fprintf(stderr, "qvcomm wait watch: %s", finding.c_str());
    if (FILE* out = std::fopen(gReportFile.c_str(), "a")) {
        std::fputs(finding.c_str(), out);
        std::fclose(out);
    }
}

std::string Where(const Entry& entry) {
    return std::string(entry.wait) + " (" + entry.file + ":" + std::to_string(entry.line) + ")";
}

// The window thread's state: 'R' running or runnable, 'S'/'D' asleep in the kernel.
char ThreadState() {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(gWindowTid));
    FILE* in = std::fopen(path, "r");
    if (!in) return '?';
    char text[512] = "";
    const size_t n = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    text[n] = 0;
    const char* close = std::strrchr(text, ')');
    return close && close[1] == ' ' ? close[2] : '?';
}

// How long the window thread has been ready to run and not run (the
// scheduler's delay): on a loaded machine that time is not the wait's own.
int64_t RunDelayNs() {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(gWindowTid));
    FILE* in = std::fopen(path, "r");
    if (!in) return 0;
    long long ran = 0, waited = 0;
    const int read = std::fscanf(in, "%lld %lld", &ran, &waited);
    std::fclose(in);
    return read == 2 ? waited : 0;
}

std::string WindowBacktrace() {
    gSignalDepth.store(-1);
    ::syscall(SYS_tgkill, ::getpid(), gWindowTid, kBacktraceSignal);
    for (int i = 0; i < 200 && gSignalDepth.load(std::memory_order_acquire) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const int depth = gSignalDepth.load(std::memory_order_acquire);
    // Past the handler and the signal's own frame.
    return depth > 2 ? Frames(gSignalFrames + 2, depth - 2) : "    (no backtrace)\n";
}

void Watch() {
    uint64_t lastProgress = gProgress.load();
    int64_t lastChange = NowNs();
    bool asleepSince = true;
    bool onDisk = false;
    const Entry* reported = nullptr;
    int64_t reportedEntered = 0;
    int64_t delayAtDue = 0;
    while (gWatchRuns.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int64_t now = NowNs();
        bool (*probe)() = gStopProbe.load();
        const bool due = probe && probe();
        if (!due) {
            gStopDueAt.store(0);
        } else if (gStopDueAt.load() == 0) {
            gStopDueAt.store(now);
            delayAtDue = RunDelayNs();
        }
        const uint64_t progress = gProgress.load();
        if (progress != lastProgress) {
            lastProgress = progress;
            lastChange = now;
            asleepSince = true;
            onDisk = false;
            continue;
        }
        const char state = ThreadState();
        if (state != 'S' && state != 'D') asleepSince = false;
        onDisk = onDisk || state == 'D';
        const int depth = std::min(gDepth.load(std::memory_order_acquire), kMaxDepth);
        const Entry* top = depth > 0 ? &gStack[depth - 1] : nullptr;
        const bool inWait = top && !top->turn;
        // What is reported, read while the stack stood still.
        const std::string where = inWait ? Where(*top) : "";
        const bool throughStop = inWait && top->throughStop;
        const int64_t entered = inWait ? top->entered : 0;
        void* callers[8] = {};
        const int callerCount = inWait ? top->callerCount : 0;
        for (int i = 0; i < callerCount; ++i) callers[i] = top->callers[i];
        if (gProgress.load() != progress) continue;
        if (!inWait && !gIdle.load() && asleepSince && now - lastChange > (onDisk ? kDiskLimitNs : kLimitNs)) {
            std::string frames = WindowBacktrace();
            // Asleep in the event loop's own poll: idle, not blocked.
            const size_t dispatcher = std::min(frames.find("g_main_context_iteration"), frames.find("QEventDispatcher"));
            const size_t program = frames.find("qv::");
            if (dispatcher != std::string::npos && (program == std::string::npos || dispatcher < program)) {
                lastChange = NowNs();
                continue;
            }
            if (gProgress.load() == progress) {
                Report("the window thread blocked " + std::to_string((now - lastChange) / 1'000'000) +
                       " ms outside a counted wait" +
                       (top ? std::string(", in a turn of ") + Where(gStack[depth - 2 >= 0 ? depth - 2 : 0]) : "") +
                       ":\n" + frames);
                lastChange = NowNs();
            }
            continue;
        }
        const int64_t dueAt = gStopDueAt.load();
        if (inWait && dueAt && (!top->throughStop || (!top->inStop && top->entered < dueAt)) &&
            !(top == reported && top->entered == reportedEntered)) {
            const int64_t own =
                now - std::max(dueAt, entered) - top->nestedAfterStop.load() - (RunDelayNs() - delayAtDue);
            if (own > kLimitNs && gDepth.load() == depth && gProgress.load() == progress) {
                reported = top;
                reportedEntered = entered;
                Report("the window thread stayed in the wait " + where + " " + std::to_string(own / 1'000'000) +
                       " ms after the stop was due" + (throughStop ? " (a wait through a stop begun before it)" : "") +
                       ":\n" + Frames(callers, callerCount));
            }
        }
    }
}

void Push(const char* wait, const char* file, unsigned line, bool turn, bool throughStop, void* const* callers,
          int callerCount) {
    const int depth = gDepth.load(std::memory_order_relaxed);
    if (depth >= kMaxDepth) {
        ++gOverflow;
        return;
    }
    Entry& entry = gStack[depth];
    entry.wait = wait;
    entry.file = file;
    entry.line = line;
    entry.turn = turn;
    entry.throughStop = throughStop;
    bool (*probe)() = gStopProbe.load();
    entry.inStop = throughStop && probe && probe();
    entry.entered = NowNs();
    entry.nestedAfterStop.store(0);
    entry.callerCount = std::min(callerCount, 8);
    for (int i = 0; i < entry.callerCount; ++i) entry.callers[i] = callers[i];
    gDepth.store(depth + 1, std::memory_order_release);
    gProgress.fetch_add(1);
}

void Pop() {
    if (gOverflow > 0) {
        --gOverflow;
        return;
    }
    const int depth = gDepth.load(std::memory_order_relaxed) - 1;
    if (depth < 0) return;
    const int64_t now = NowNs();
    if (depth > 0) {
        // The time above the wait below, once the stop was due, is not its own.
        const int64_t dueAt = gStopDueAt.load();
        if (dueAt) {
            const int64_t from = std::max(dueAt, gStack[depth].entered);
            if (now > from) gStack[depth - 1].nestedAfterStop.fetch_add(now - from);
        }
    }
    gDepth.store(depth, std::memory_order_release);
    gProgress.fetch_add(1);
}

void UpdateArmed() {
    wait_count::armed = stopAt > 0 || !stopSite.empty() || trace || gWatching;
}

struct FromEnvironment {
    FromEnvironment() {
        const char* kind = std::getenv("QV_STOP_HOW");
        const StopHow stopHow = kind && !std::strcmp(kind, "end")     ? StopHow::End
                                : kind && !std::strcmp(kind, "close") ? StopHow::Close
                                                                      : StopHow::Sigterm;
        const char* site = std::getenv("QV_STOP_SITE");
        const char* at = std::getenv("QV_STOP_AT_WAIT");
        if (at && std::atol(at) > 0) ArmWaitStop(std::atol(at), stopHow, site ? site : "");
        const char* atSite = std::getenv("QV_STOP_AT_SITE");
        if (atSite && *atSite) {
            const char* after = std::getenv("QV_STOP_AFTER");
            ArmSiteStop(atSite, after ? after : "", stopHow, site ? site : "");
        }
        if (const char* file = std::getenv("QV_WAIT_TRACE"); file && *file) ArmTrace(file);
        if (const char* file = std::getenv("QV_WAIT_WATCH"); file && *file) ArmWatch(file);
    }
} fromEnvironment;

}  // namespace

namespace wait_count {

bool armed = false;

void Enter(const char* wait, bool throughStop, const WaitPlace& where) {
    // The function that holds the wait, and its callers.
    void* frames[kSiteDepth + 1];
    const int depth = std::max(0, ::backtrace(frames, kSiteDepth + 1) - 1);
    ++counted;
    if (trace || !stopSite.empty()) {
        const std::string site = SiteOf(wait, where, frames + 1, depth);
        if (trace) {
            std::fprintf(trace, "%s\n", site.c_str());
            std::fflush(trace);
        }
        const bool hit = !raised && site == stopSite && (stopAfter.empty() || previousSite == stopAfter);
        previousSite = site;
        if (hit) {
            if (OnWindowThread()) Push(wait, where.file_name(), where.line(), false, throughStop, frames + 1, depth);
            RecordSite(wait, frames + 1, depth);
            Raise();
            return;
        }
    }
    if (OnWindowThread()) Push(wait, where.file_name(), where.line(), false, throughStop, frames + 1, depth);
    if (counted == stopAt) {
        RecordSite(wait, frames + 1, depth);
        Raise();
    }
}

void Leave() {
    if (OnWindowThread()) Pop();
}

void Mark(const char* wait, const WaitPlace& where) {
    Enter(wait, false, where);
    Leave();
}

void EnterTurn() {
    if (OnWindowThread()) Push("a turn of the message loop", "", 0, true, false, nullptr, 0);
}

void LeaveTurn() {
    if (OnWindowThread()) Pop();
}

void RunsOn() {
    if (!OnWindowThread()) return;
    const int depth = std::min(gDepth.load(), kMaxDepth);
    if (depth == 0 || gStack[depth - 1].turn) return;
    gStack[depth - 1].inStop = true;
    gStack[depth - 1].throughStop = true;
}

void Idle(bool idle) {
    if (!OnWindowThread()) return;
    gIdle.store(idle);
    gProgress.fetch_add(1);
}

}  // namespace wait_count

namespace {

// What both ways of arming a stop start again.
void Rearm(StopHow stopHow, const std::string& file) {
    how = stopHow;
    siteFile = file;
    counted = 0;
    raised = false;
    heardNoted = false;
    UpdateArmed();
}

}  // namespace

void ArmWaitStop(long n, StopHow stopHow, const std::string& file) {
    stopAt = n;
    Rearm(stopHow, file);
}

void ArmSiteStop(const std::string& site, const std::string& after, StopHow stopHow, const std::string& file) {
    stopSite = site;
    stopAfter = after;
    previousSite.clear();
    Rearm(stopHow, file);
}

void ArmTrace(const std::string& file) {
    if (trace) std::fclose(trace);
    trace = file.empty() ? nullptr : std::fopen(file.c_str(), "w");
    UpdateArmed();
}

void NoteStopHeard(long rowsAdded) {
    if (!raised || siteFile.empty() || heardNoted) return;
    heardNoted = true;
    FILE* out = std::fopen((siteFile + ".heard").c_str(), "w");
    if (!out) return;
    std::fprintf(out, "%lld\n%ld\n", static_cast<long long>(NowNs()), rowsAdded);
    std::fclose(out);
}

long WaitsCounted() {
    return counted;
}

void ArmWatch(const std::string& reportFile) {
    if (gWatchRuns.exchange(false)) gWatcher.join();
    gWatching = !reportFile.empty();
    gReportFile = reportFile;
    gFindings = 0;
    gDepth.store(0);
    gOverflow = 0;
    gIdle.store(false);
    gStopDueAt.store(0);
    if (gWatching) {
        gWindowThread = pthread_self();
        gWindowTid = static_cast<pid_t>(::syscall(SYS_gettid));
        struct sigaction action {};
        action.sa_handler = OnBacktraceSignal;
        action.sa_flags = SA_RESTART;
        ::sigaction(kBacktraceSignal, &action, nullptr);
        // The first backtrace loads its unwinder: not in a signal handler.
        void* frames[4];
        ::backtrace(frames, 4);
        gWatchRuns.store(true);
        gWatcher = std::thread(Watch);
        // A process that ends with the watch running leaves the thread behind.
        static const bool joined = [] {
            std::atexit([] {
                if (gWatchRuns.exchange(false)) gWatcher.join();
            });
            return true;
        }();
        (void)joined;
    }
    UpdateArmed();
}

void SetStopProbe(bool (*probe)()) {
    gStopProbe.store(probe);
}

void Slept(std::chrono::nanoseconds d) {
    if (!OnWindowThread()) return;
    const int depth = std::min(gDepth.load(), kMaxDepth);
    if (depth > 0 && !gStack[depth - 1].turn) return;
    // A loop that sleeps outside a counted wait on after the stop (short
    // sleeps with the window served between) is deaf all the same.
    static std::chrono::nanoseconds afterStop{0};
    static bool toldAfterStop = false;
    bool (*probe)() = gStopProbe.load();
    if (probe && probe()) {
        afterStop += d;
    } else {
        afterStop = std::chrono::nanoseconds(0);
        toldAfterStop = false;
    }
    const bool deaf = !toldAfterStop && afterStop > std::chrono::nanoseconds(kLimitNs);
    if (!deaf && d <= std::chrono::milliseconds(1)) return;
    toldAfterStop = toldAfterStop || deaf;
    void* frames[24];
    const int n = ::backtrace(frames, 24);
    // Naming the frames takes a while: the watch is not to count it.
    gIdle.store(true);
    const auto us = [](std::chrono::nanoseconds t) {
        return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(t).count());
    };
    Report(deaf ? "the window thread slept " + us(afterStop) + " us outside a counted wait after the stop was due:\n" +
                      Frames(frames + 1, n - 1)
                : "a clock sleep of " + us(d) + " us on the window thread outside a counted wait:\n" +
                      Frames(frames + 1, n - 1));
    gIdle.store(false);
    gProgress.fetch_add(1);
}

void SetWaitStopper(std::function<void(StopHow)> stopper) {
    Stopper() = std::move(stopper);
}

}  // namespace classlib
