#include "platform/classlib/WaitCount.h"
#include "platform/classlib/WaitCountTime.h"
#include "platform/classlib/Clock.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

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

// How long the window thread may block outside a counted wait (asleep in a
// kernel wait of its own), or spend of its own time once a stop is due.
constexpr int64_t kLimitNs = 50'000'000;
// How long the window thread may run outside a counted wait without a turn
// of the loop (a spin), before the stop: work that long is a frozen window.
constexpr int64_t kSpinLimitNs = 1'000'000'000;
// A look this much later than the last one was held back by the scheduler
// (the watch looks every 2 ms).
constexpr int64_t kLateLookNs = 10'000'000;
// Callers kept for a site: the wait's function and those above it.
constexpr int kSiteDepth = 5;

int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
bool heardNoted = false;
// Set as the process ends: the watch names what is left of a backtrace by
// the exported symbols alone, so that the exit does not wait seconds on the
// line lookups, a process each. So does a watch being ended: the program's
// exit joins it.
std::atomic<bool> gExiting{false};
std::atomic<bool> gWatchRuns{false};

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
    if (gExiting.load() || !gWatchRuns.load()) return text;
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
// The window thread runs the watch's own work (naming a sleep's callers).
std::atomic<bool> gWatchWork{false};
// The window thread is in a sync (DiskScope); the spells begun or ended so far.
std::atomic<bool> gOnDisk{false};
std::atomic<uint64_t> gDiskSpells{0};
std::atomic<int64_t> gStopDueAt{0};
std::atomic<bool (*)()> gStopProbe{nullptr};
pthread_t gWindowThread{};
pid_t gWindowTid = 0;
bool gWatching = false;
std::string gReportFile;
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

// A file of the window thread's in /proc, its first line.
std::string TaskFile(const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/%s", static_cast<int>(gWindowTid), name);
    FILE* in = std::fopen(path, "r");
    if (!in) return "";
    char text[512] = "";
    const size_t n = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    text[n] = 0;
    return std::string(text, std::strcspn(text, "\n"));
}

// The window thread's state: 'R' running or runnable, 'S'/'D' asleep in the kernel.
char ThreadState() {
    const std::string text = TaskFile("stat");
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// One look at the window thread: when, how long it has run and waited for a
// processor (schedstat), and its state.
struct Look {
    int64_t at = 0;
    int64_t ran = 0;
    int64_t delayed = 0;
    char state = '?';
    // The system call it was asleep in ('S' only; -1 otherwise).
    long call = -1;
    bool OnALock() const { return state == 'S' && call == SYS_futex; }
};

// An own wait's time by the system call it was spent in, for the finding.
struct OwnWaits {
    std::pair<long, int64_t> calls[8]{};
    int count = 0;
    void Add(long call, int64_t ns) {
        if (ns <= 0) return;
        for (int i = 0; i < count; ++i)
            if (calls[i].first == call) {
                calls[i].second += ns;
                return;
            }
        if (count < 8) calls[count++] = {call, ns};
    }
};

clockid_t gWindowCpuClock{};

long SystemCallNumber() {
    const std::string call = TaskFile("syscall");
    if (call.empty() || call == "running") return -1;
    return call.starts_with("-1") ? kInPageFault : std::strtol(call.c_str(), nullptr, 10);
}

// The program's other threads, and the time the scheduler kept them from
// running. The kernel tells a thread's delay only once it runs again, so a
// thread found ready at two looks that ran little between them counts as
// kept from running at once; what the kernel tells later is counted only
// past that.
class OtherThreads {
  public:
    // Their delay since the last reading, `at` now; `watch` is the watch's
    // own thread, whose delay is not the program's.
    int64_t DelaySince(pid_t watch, int64_t at) {
        // After a gap the readings are too far apart to tell when a thread waited.
        const bool fresh = at - readAt_ <= kFreshNs;
        const int64_t wall = at - readAt_;
        readAt_ = at;
        int64_t delay = 0;
        std::vector<Thread> now;
        DIR* tasks = ::opendir("/proc/self/task");
        if (!tasks) return 0;
        while (const dirent* task = ::readdir(tasks)) {
            const long tid = std::strtol(task->d_name, nullptr, 10);
            if (tid <= 0 || tid == gWindowTid || tid == watch) continue;
            Thread thread = Read(static_cast<pid_t>(tid));
            const auto was = std::find_if(threads_.begin(), threads_.end(),
                                          [&](const Thread& t) { return t.tid == thread.tid; });
            if (was != threads_.end() && fresh) {
                const int64_t told = thread.told - was->told;
                if (told > 0) {
                    delay += std::max<int64_t>(0, told - was->counted);
                } else if (was->state == 'R' && thread.state == 'R') {
                    const int64_t kept = std::max<int64_t>(0, wall - (thread.ran - was->ran));
                    delay += kept;
                    thread.counted = was->counted + kept;
                }
            }
            now.push_back(thread);
        }
        ::closedir(tasks);
        threads_ = std::move(now);
        return delay;
    }

  private:
    static constexpr int64_t kFreshNs = 20'000'000;
    struct Thread {
        pid_t tid = 0;
        char state = '?';
        int64_t told = 0;     // the delay the kernel has told (schedstat)
        int64_t ran = 0;      // its CPU clock
        int64_t counted = 0;  // counted as kept from running, not yet told
    };
    static Thread Read(pid_t tid) {
        Thread thread;
        thread.tid = tid;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
        if (FILE* in = std::fopen(path, "r")) {
            char text[512] = "";
            text[std::fread(text, 1, sizeof text - 1, in)] = 0;
            std::fclose(in);
            if (const char* close = std::strrchr(text, ')'); close && close[1] && close[2]) thread.state = close[2];
        }
        std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(tid));
        if (FILE* in = std::fopen(path, "r")) {
            long long ran = 0, delayed = 0;
            if (std::fscanf(in, "%lld %lld", &ran, &delayed) == 2) thread.told = delayed;
            std::fclose(in);
        }
        // A thread's CPU clock by its id (a thread of this process), read to the moment.
        const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
        timespec cpu{};
        if (::clock_gettime(clock, &cpu) == 0)
            thread.ran = static_cast<int64_t>(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec;
        return thread;
    }
    std::vector<Thread> threads_;
    int64_t readAt_ = 0;
};

Look TakeLook() {
    Look look;
    look.state = ThreadState();
    if (look.state == 'S') {
        look.call = SystemCallNumber();
        look.state = LookState(look.state, look.call);
    }
    long long ran = 0, delayed = 0;
    if (std::sscanf(TaskFile("schedstat").c_str(), "%lld %lld", &ran, &delayed) == 2) look.delayed = delayed;
    // The CPU clock, unlike schedstat's, counts a slice still running.
    timespec cpu{};
    look.ran = ::clock_gettime(gWindowCpuClock, &cpu) == 0
                   ? static_cast<int64_t>(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec
                   : ran;
    look.at = NowNs();
    return look;
}

// The system call the window thread is in, by name where known.
std::string SystemCallName(long number) {
    static const std::pair<long, const char*> kNames[] = {
        {SYS_read, "read"}, {SYS_write, "write"}, {SYS_pread64, "pread64"}, {SYS_pwrite64, "pwrite64"},
        {SYS_readv, "readv"}, {SYS_writev, "writev"}, {SYS_openat, "openat"}, {SYS_close, "close"},
        {SYS_fsync, "fsync"}, {SYS_fdatasync, "fdatasync"}, {SYS_sync_file_range, "sync_file_range"},
        {SYS_ftruncate, "ftruncate"}, {SYS_fcntl, "fcntl"}, {SYS_flock, "flock"}, {SYS_ioctl, "ioctl"},
        {SYS_ppoll, "ppoll"}, {SYS_pselect6, "pselect6"}, {SYS_epoll_pwait, "epoll_pwait"},
        {SYS_futex, "futex"}, {SYS_nanosleep, "nanosleep"}, {SYS_clock_nanosleep, "clock_nanosleep"},
        {SYS_recvfrom, "recvfrom"}, {SYS_recvmsg, "recvmsg"}, {SYS_sendto, "sendto"}, {SYS_sendmsg, "sendmsg"},
        {SYS_connect, "connect"}, {SYS_accept4, "accept4"}, {SYS_wait4, "wait4"}, {SYS_waitid, "waitid"},
        {SYS_renameat, "renameat"}, {SYS_unlinkat, "unlinkat"}, {SYS_mkdirat, "mkdirat"}, {SYS_msync, "msync"},
        {SYS_fallocate, "fallocate"}, {SYS_newfstatat, "newfstatat"},
#ifdef SYS_poll
        {SYS_poll, "poll"}, {SYS_select, "select"}, {SYS_epoll_wait, "epoll_wait"}, {SYS_open, "open"},
        {SYS_accept, "accept"}, {SYS_pause, "pause"}, {SYS_rename, "rename"}, {SYS_unlink, "unlink"},
#endif
#ifdef SYS_io_uring_enter
        {SYS_io_uring_enter, "io_uring_enter"},
#endif
    };
    for (const auto& [known, name] : kNames)
        if (known == number) return name;
    return "system call " + std::to_string(number);
}

// What /proc tells of the window thread when no backtrace can be taken: its
// system call and where in the kernel it sleeps.
std::string KernelPlace() {
    const std::string call = TaskFile("syscall");
    const std::string wchan = TaskFile("wchan");
    const char state = LookState(ThreadState(), SystemCallNumber());
    std::string text = "    (no backtrace: ";
    if (call.empty() || call == "running") {
        text += "running in user space";
    } else if (call.starts_with("-1")) {
        text += "in the kernel outside a system call";
    } else {
        text += "in " + SystemCallName(std::strtol(call.c_str(), nullptr, 10));
    }
    if (!wchan.empty() && wchan != "0") text += ", kernel wait " + wchan;
    text += std::string(", state ") + state + (state == 'D' ? ", on the disk" : state == 'S' ? ", an own wait" : "");
    return text + ")\n";
}

std::string WindowBacktrace() {
    gSignalDepth.store(-1);
    ::syscall(SYS_tgkill, ::getpid(), gWindowTid, kBacktraceSignal);
    for (int i = 0; i < 200 && gSignalDepth.load(std::memory_order_acquire) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const int depth = gSignalDepth.load(std::memory_order_acquire);
    // Past the handler and the signal's own frame.
    return depth > 2 ? Frames(gSignalFrames + 2, depth - 2) : KernelPlace();
}

std::string Ms(int64_t ns) {
    return std::to_string(ns / 1'000'000);
}

// Where the time went, as a finding says it.
std::string Split(const ThreadTime& time, const OwnWaits& waits = {}) {
    std::string in;
    for (int i = 0; i < waits.count; ++i)
        if (waits.calls[i].second >= 1'000'000)
            in += (in.empty() ? " (" : ", ") +
                  (waits.calls[i].first < 0 ? std::string("between calls") : SystemCallName(waits.calls[i].first)) +
                  " " + Ms(waits.calls[i].second);
    if (!in.empty()) in += ")";
    return "running " + Ms(time.running) + " ms, own kernel waits " + Ms(time.ownWait) + " ms" + in +
           "; not counted: the disk " + Ms(time.disk) + " ms, the scheduler " + Ms(time.scheduler) + " ms";
}

// The innermost counted wait below the top of the stack, if any (-1: none).
int InnermostWait(int depth) {
    for (int at = depth - 1; at >= 0; --at)
        if (!gStack[at].turn) return at;
    return -1;
}

// Whether the wait is a stop's own teardown, let run on through the stop.
bool RunsOnThroughStop(const Entry& entry, int64_t dueAt) {
    return entry.throughStop && (entry.inStop || entry.entered >= dueAt);
}

void Watch() {
    uint64_t lastProgress = gProgress.load();
    uint64_t progressAtLook = lastProgress;
    // Held-back looks after the stop whose time went to the scheduler.
    int64_t lateAfterStop = 0;
    // The thread's own time outside a counted wait since the last change of
    // its stack, and since the stop was due.
    ThreadTime sinceChange;
    ThreadTime afterStop;
    OwnWaits afterStopCalls;
    bool toldAfterStop = false;
    int64_t lastBlockReport = 0;
    const auto watchTid = static_cast<pid_t>(::syscall(SYS_gettid));
    OtherThreads others;
    uint64_t lastDiskSpells = gDiskSpells.load();
    Look last = TakeLook();
    while (gWatchRuns.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Ended: the window thread waits for this thread, not of its own.
        if (!gWatchRuns.load()) break;
        const uint64_t progress = gProgress.load();
        const int depth = std::min(gDepth.load(std::memory_order_acquire), kMaxDepth);
        const bool idle = gIdle.load();
        bool (*probe)() = gStopProbe.load();
        const bool due = probe && probe();
        const Look look = TakeLook();
        // Read after the stop, and on a lock: what the window thread waits for there.
        const int64_t othersDelay =
            due || look.OnALock() || last.OnALock() ? others.DelaySince(watchTid, look.at) : 0;
        // Read after the look: a look that found the window thread joining
        // this one must not count that join, however late this thread ran.
        const bool watchWork = gWatchWork.load();
        if (watchWork && !gWatchRuns.load()) break;
        ThreadTime time = SplitLook(look.at - last.at, look.ran - last.ran, look.delayed - last.delayed,
                                    last.state, look.state);
        if (look.OnALock() || last.OnALock()) {
            time.lockWait = time.ownWait;
            time.othersDelay = othersDelay;
        }
        // A sync in the look: its kernel work, which a busy disk's queue
        // stretches, runs on the thread's CPU clock.
        const uint64_t diskSpells = gDiskSpells.load();
        if (gOnDisk.load() || diskSpells != lastDiskSpells) time = OnTheDisk(time);
        lastDiskSpells = diskSpells;
        const Look before = last;
        last = look;
        if (!due) {
            gStopDueAt.store(0);
            afterStop = {};
            afterStopCalls = {};
            toldAfterStop = false;
            lateAfterStop = 0;
        } else if (gStopDueAt.load() == 0) {
            gStopDueAt.store(look.at);
        }
        const int64_t dueAt = gStopDueAt.load();
        const int waitAt = InnermostWait(depth);
        const Entry* top = depth > 0 ? &gStack[depth - 1] : nullptr;
        const bool inWait = top && !top->turn;

        // After the stop: every form of the thread's own time counts, in a
        // wait or out of it, over every turn, until the session is idle
        // (asleep in the loop with no wait below) or the teardown's own
        // wait runs.
        // A look the scheduler held back, over which the stack moved, cannot
        // tell the state its time went to (a stop's teardown, the session):
        // that time is the scheduler's. The stack is read again after the
        // look: a move while this thread was held before the look counts.
        const uint64_t progressAfter = gProgress.load();
        const bool late = look.at - before.at > kLateLookNs;
        const bool lateOverAMove = late && progressAfter != progressAtLook;
        progressAtLook = progressAfter;
        if (due && lateOverAMove) lateAfterStop += look.at - before.at;
        if (due && !watchWork && !lateOverAMove && !(idle && waitAt < 0) &&
            !(waitAt >= 0 && RunsOnThroughStop(gStack[waitAt], dueAt))) {
            afterStop += time;
            afterStopCalls.Add(look.state == 'S' ? look.call : before.call, time.ownWait);
        }
        if (due && !toldAfterStop && afterStop.Own() > kLimitNs) {
            toldAfterStop = true;
            std::string where;
            std::string callers;
            if (waitAt >= 0) {
                const Entry& wait = gStack[waitAt];
                where = (inWait ? "stayed in the wait " : "stayed in a turn of the wait ") + Where(wait);
                callers = Frames(wait.callers, wait.callerCount);
                if (wait.throughStop) where += " (a wait through a stop begun before it)";
            } else {
                where = "went on outside a counted wait";
            }
            const std::string frames = WindowBacktrace();
            Report("the window thread " + where + ", " + Ms(afterStop.Own()) +
                   " ms of its own time after the stop was due (" + Split(afterStop, afterStopCalls) + "):\n" + frames +
                   (callers.empty() ? "" : "  entered from:\n" + callers));
        }

        // Before it: outside a counted wait, the thread must turn the loop
        // or enter a wait soon; how slow the disk or the machine is does not count.
        if (progress != lastProgress) {
            lastProgress = progress;
            sinceChange = {};
            continue;
        }
        if (due || inWait || idle || watchWork) {
            sinceChange = {};
            continue;
        }
        sinceChange += time;
        const bool blocked = sinceChange.ownWait > kLimitNs;
        const bool spins = sinceChange.running > kSpinLimitNs;
        // Found on the disk (a sync, a page read back): its backtrace cannot be
        // taken, nor told from the loop's idle poll; a block of its own is found
        // at a later look, once the disk lets it go.
        if ((blocked || spins) && look.state != 'D' && look.at - lastBlockReport > kSpinLimitNs) {
            std::string frames = WindowBacktrace();
            // Asleep in the event loop's own poll: idle, not blocked.
            const size_t dispatcher = std::min(frames.find("g_main_context_iteration"), frames.find("QEventDispatcher"));
            const size_t program = frames.find("qv::");
            if (dispatcher != std::string::npos && (program == std::string::npos || dispatcher < program)) {
                sinceChange = {};
                continue;
            }
            if (gProgress.load() == progress) {
                Report(std::string("the window thread ") + (blocked ? "blocked " : "ran ") +
                       Ms(blocked ? sinceChange.ownWait : sinceChange.running) + " ms outside a counted wait" +
                       (blocked ? "" : " without a turn of the loop") +
                       (top ? std::string(", in a turn of ") + Where(gStack[depth - 2 >= 0 ? depth - 2 : 0]) : "") +
                       " (" + Split(sinceChange) + "):\n" + frames);
                lastBlockReport = NowNs();
                sinceChange = {};
            }
        }
    }
    // What the stop cost the thread, for the test to show beside each stop.
    if (gStopDueAt.load() != 0)
        if (FILE* out = std::fopen((gReportFile + ".own").c_str(), "w")) {
            std::fprintf(out, "own %s ms (%s; late looks %s ms)", Ms(afterStop.Own()).c_str(),
                         Split(afterStop, afterStopCalls).c_str(), Ms(lateAfterStop).c_str());
            std::fclose(out);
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

void OnTheDisk(bool on) {
    if (!OnWindowThread()) return;
    gOnDisk.store(on);
    gDiskSpells.fetch_add(1);
}

}  // namespace wait_count

namespace {

// What both ways of arming a stop start again.
// The program's clock run ahead of the system's (RunClockAhead). A new stop
// puts the wall time back; the steady time stays ahead, as it never goes back.
class AheadClock final : public SystemClock {
  public:
    std::chrono::system_clock::time_point WallNow() const override {
        return SystemClock::WallNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                            std::chrono::nanoseconds(wallAhead_.load(std::memory_order_relaxed)));
    }
    std::chrono::steady_clock::time_point SteadyNow() const override {
        return SystemClock::SteadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::nanoseconds(steadyAhead_.load(std::memory_order_relaxed)));
    }
    void RunAhead(std::chrono::nanoseconds by) {
        wallAhead_.fetch_add(by.count(), std::memory_order_relaxed);
        steadyAhead_.fetch_add(by.count(), std::memory_order_relaxed);
    }
    void WallBack() { wallAhead_.store(0, std::memory_order_relaxed); }

  private:
    std::atomic<int64_t> wallAhead_{0};
    std::atomic<int64_t> steadyAhead_{0};
};
AheadClock gAheadClock;
bool quietNoted = false;

void Rearm(StopHow stopHow, const std::string& file) {
    gAheadClock.WallBack();
    quietNoted = false;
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

void RunClockAhead(std::chrono::nanoseconds by) {
    if (&TheClock() != &gAheadClock) {
        // A clock of a test's own (a virtual one) is not the system's to run ahead.
        if (typeid(TheClock()) != typeid(SystemClock)) return;
        SetClock(&gAheadClock);
    }
    gAheadClock.RunAhead(by);
}

void NoteQuietAfterEnd() {
    if (!raised || siteFile.empty() || quietNoted) return;
    quietNoted = true;
    FILE* out = std::fopen((siteFile + ".quiet").c_str(), "w");
    if (!out) return;
    std::fprintf(out, "%lld\n", static_cast<long long>(NowNs()));
    std::fclose(out);
}

long WaitsCounted() {
    return counted;
}

void ArmWatch(const std::string& reportFile) {
    gWatchWork.store(true);
    if (gWatchRuns.exchange(false)) gWatcher.join();
    gWatchWork.store(false);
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
        ::pthread_getcpuclockid(gWindowThread, &gWindowCpuClock);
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
                gWatchWork.store(true);
                gExiting.store(true);
                if (gWatchRuns.exchange(false)) gWatcher.join();
            });
            return true;
        }();
        (void)joined;
    }
    UpdateArmed();
}

NotWatched::NotWatched() : was_(gWatchWork.exchange(true)) {}

NotWatched::~NotWatched() {
    gWatchWork.store(was_);
    gProgress.fetch_add(1);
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
    gWatchWork.store(true);
    const auto us = [](std::chrono::nanoseconds t) {
        return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(t).count());
    };
    Report(deaf ? "the window thread slept " + us(afterStop) + " us outside a counted wait after the stop was due:\n" +
                      Frames(frames + 1, n - 1)
                : "a clock sleep of " + us(d) + " us on the window thread outside a counted wait:\n" +
                      Frames(frames + 1, n - 1));
    gWatchWork.store(false);
    gProgress.fetch_add(1);
}

void SetWaitStopper(std::function<void(StopHow)> stopper) {
    Stopper() = std::move(stopper);
}

ThreadTime& ThreadTime::operator+=(const ThreadTime& more) {
    running += more.running;
    scheduler += more.scheduler;
    disk += more.disk;
    ownWait += more.ownWait;
    const int64_t late = std::min(ownWait, more.lateDelay);
    ownWait -= late;
    scheduler += late;
    lockWait = std::min(lockWait + more.lockWait, ownWait);
    const int64_t others = std::min(lockWait, more.othersDelay);
    lockWait -= others;
    ownWait -= others;
    scheduler += others;
    return *this;
}

ThreadTime SplitLook(int64_t wall, int64_t ran, int64_t delayed, char stateBefore, char stateAfter) {
    ThreadTime time;
    time.running = std::clamp<int64_t>(ran, 0, std::max<int64_t>(0, wall));
    const int64_t rest = std::max<int64_t>(0, wall - time.running);
    delayed = std::max<int64_t>(0, delayed);
    if (stateBefore == 'R' && stateAfter == 'R') {
        time.scheduler = rest;
    } else {
        time.scheduler = std::min(delayed, rest);
        (stateBefore == 'D' || stateAfter == 'D' ? time.disk : time.ownWait) = rest - time.scheduler;
    }
    time.lateDelay = std::max<int64_t>(0, delayed - time.scheduler);
    return time;
}

ThreadTime OnTheDisk(ThreadTime time) {
    time.disk += time.running + time.ownWait;
    time.running = time.ownWait = time.lockWait = 0;
    return time;
}

char LookState(char state, long systemCall) {
    switch (systemCall) {
        case kInPageFault:
        case SYS_fsync:
        case SYS_fdatasync:
        case SYS_sync_file_range:
        case SYS_msync:
        case SYS_sync:
        case SYS_syncfs:
        // Calls only a file takes: a database's checkpoint, a journal's end.
        case SYS_pread64:
        case SYS_pwrite64:
        case SYS_preadv:
        case SYS_pwritev:
        case SYS_ftruncate:
        case SYS_fallocate:
        case SYS_unlinkat:
        case SYS_renameat:
#ifdef SYS_unlink
        case SYS_unlink:
        case SYS_rename:
#endif
            return state == 'S' ? 'D' : state;
        default:
            return state;
    }
}

}  // namespace classlib
