// The watch on the window thread (WaitCount.h): a wait that stays past a due
// stop, a thread blocked outside a counted wait and a long clock sleep there
// are reported with their file and line; a wait that ends on the stop is not.
// Once the stop is due the thread's own time counts in every form (running,
// turns, short kernel waits), and never the disk's or the scheduler's.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
#include "platform/classlib/WaitCountTime.h"

namespace classlib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

bool gStop = false;

class WaitWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        report_ = fs::temp_directory_path() / ("wait-watch-" + std::to_string(::getpid()) + ".txt");
        fs::remove(report_);
        gStop = false;
        SetStopProbe([] { return gStop; });
        ArmWatch(report_.string());
    }
    void TearDown() override {
        ArmWatch("");
        SetStopProbe(nullptr);
        fs::remove(report_);
    }
    // What the watch reported, once it has ended.
    std::string Findings() {
        ArmWatch("");
        std::ifstream in(report_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A finding's frames are named by line while the watch runs, not once
    // it is ended: the finding is waited for, a wait the watch does not count.
    std::string FindingsOnceReported() {
        {
            const NotWatched test;
            std::error_code none;
            SleepUntil([&] { return fs::file_size(report_, none) > 0 && !none; }, 10ms);
        }
        return Findings();
    }
    // A wait that turns every millisecond and hears the stop, or not.
    static void Turn(const char* name, bool hears, std::chrono::milliseconds length, bool stopAfter10ms) {
        turnLine = __LINE__ + 1;
        const WaitScope wait(name);
        const auto start = Steady::now();
        while (Steady::now() - start < length) {
            if (stopAfter10ms && Steady::now() - start > 10ms) gStop = true;
            if (hears && gStop) return;
            TheClock().Sleep(1ms);
        }
    }
    // Sleeps in steps of `step` until `done`, 10 s at the most: the watch's
    // thread may come late on a busy machine.
    template <class Done>
    static bool SleepUntil(Done done, std::chrono::microseconds step) {
        for (auto slept = 0us; slept < 10s && !done(); slept += step) ::usleep(static_cast<useconds_t>(step.count()));
        return done();
    }
    fs::path report_;
    static inline int turnLine = 0;
};

TEST_F(WaitWatch, AWaitDeafToTheStopIsNamedWithItsLine) {
    Turn("a deaf wait", false, 300ms, true);
    const std::string found = FindingsOnceReported();
    EXPECT_NE(found.find("stayed in the wait a deaf wait (" __FILE__ ":" + std::to_string(turnLine)), std::string::npos)
        << found;
    EXPECT_NE(found.find("after the stop was due"), std::string::npos) << found;
    // The caller that entered it.
    EXPECT_NE(found.find("WaitCount_test.cpp"), std::string::npos) << found;
}

TEST_F(WaitWatch, AWaitThatEndsOnTheStopIsNot) {
    Turn("a wait that hears", true, 300ms, true);
    // The teardown's own wait, begun after the stop, may run on.
    {
        const WaitScope teardown("teardown", true);
        TheClock().Sleep(150ms);
    }
    EXPECT_EQ(Findings(), "");
}

TEST_F(WaitWatch, ARawSleepOutsideAWaitIsNamedByItsBacktrace) {
    ::usleep(200000);  // the blocked line
    const std::string found = FindingsOnceReported();
    EXPECT_NE(found.find("blocked"), std::string::npos) << found;
    EXPECT_NE(found.find("outside a counted wait"), std::string::npos) << found;
    EXPECT_NE(found.find("WaitCount_test.cpp:" + std::to_string(__LINE__ - 4)), std::string::npos) << found;
}

TEST_F(WaitWatch, AClockSleepOverAMillisecondOutsideAWaitIsReported) {
    TheClock().Sleep(1ms);
    {
        const WaitScope wait("a pause");
        TheClock().Sleep(20ms);
    }
    EXPECT_EQ(Findings(), "");
    ArmWatch(report_.string());
    TheClock().Sleep(5ms);
    const std::string found = Findings();
    EXPECT_NE(found.find("a clock sleep of"), std::string::npos) << found;
    EXPECT_NE(found.find("WaitCount_test.cpp:" + std::to_string(__LINE__ - 3)), std::string::npos) << found;
}

TEST_F(WaitWatch, ALoopOutsideAWaitThatSleepsOnAfterTheStopIsReported) {
    gStop = true;
    for (int turn = 0; turn < 80; ++turn) TheClock().Sleep(1ms);  // the deaf loop
    const std::string found = Findings();
    EXPECT_NE(found.find("after the stop was due"), std::string::npos) << found;
    EXPECT_NE(found.find("WaitCount_test.cpp:" + std::to_string(__LINE__ - 3)), std::string::npos) << found;
}

// A turn of the loop, as DoEvents takes it, and a kernel wait of its own
// under 50 ms after each: no one of them is long, together they are deaf.
TEST_F(WaitWatch, TurnsWithShortKernelWaitsAfterTheStopAddUp) {
    gStop = true;
    for (int turn = 0; turn < 30; ++turn) {
        { const WaitTurnScope loop; }
        ::poll(nullptr, 0, 10);  // the deaf loop's wait
    }
    const std::string found = FindingsOnceReported();
    EXPECT_NE(found.find("went on outside a counted wait"), std::string::npos) << found;
    EXPECT_NE(found.find("of its own time after the stop was due"), std::string::npos) << found;
    EXPECT_NE(found.find("WaitCount_test.cpp:" + std::to_string(__LINE__ - 5)), std::string::npos) << found;
}

// The calling thread's own running time.
std::chrono::nanoseconds ThreadCpu() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(WaitWatch, RunningAfterTheStopCountsTurnByTurn) {
    gStop = true;
    int64_t spun = 0;
    // 200 ms of the thread's own running, however long a busy machine takes to give it.
    const auto start = ThreadCpu();
    while (ThreadCpu() - start < 200ms) {
        const WaitTurnScope loop;
        for (int i = 0; i < 10000; ++i) spun = spun + i;
    }
    const std::string found = FindingsOnceReported();
    EXPECT_NE(found.find("of its own time after the stop was due (running"), std::string::npos) << found;
    EXPECT_GT(spun, 0);
}

// A sync's kernel work may run on the thread's CPU clock (writing the file
// back on a busy disk): inside a DiskScope that is the disk's time.
TEST_F(WaitWatch, RunningInASyncIsTheDisksTime) {
    gStop = true;
    int64_t spun = 0;
    {
        const DiskScope sync;
        const auto start = Steady::now();
        while (Steady::now() - start < 200ms)
            for (int i = 0; i < 10000; ++i) spun = spun + i;
    }
    { const WaitTurnScope loop; }
    EXPECT_EQ(Findings(), "");
    EXPECT_GT(spun, 0);
}

// What blocks the thread of its own outside a counted wait before any stop,
// each named by its line.
int gPipe[2];

TEST_F(WaitWatch, OwnBlocksOutsideAWaitAreNamedByTheirBacktrace) {
    struct OwnBlock {
        const char* name;
        const char* says;
        void (*block)();
    };
    const OwnBlock blocks[] = {
        {"poll", "blocked", [] { ::poll(nullptr, 0, 200); }},
        {"read", "blocked",
         [] {
             ASSERT_EQ(::pipe(gPipe), 0);
             std::thread writer([] {
                 std::this_thread::sleep_for(200ms);
                 EXPECT_EQ(::write(gPipe[1], "x", 1), 1);
             });
             char byte;
             EXPECT_EQ(::read(gPipe[0], &byte, 1), 1);
             writer.join();
             ::close(gPipe[0]);
             ::close(gPipe[1]);
         }},
        // A second of the processor's time, however long the machine takes for it.
        {"spin", "ran",
         [] {
             const auto start = ThreadCpu();
             while (ThreadCpu() - start < 1300ms) {
             }
         }},
    };
    for (const OwnBlock& block : blocks) {
        fs::remove(report_);
        ArmWatch(report_.string());
        block.block();
        const std::string found = FindingsOnceReported();
        EXPECT_NE(found.find(std::string("the window thread ") + block.says), std::string::npos) << block.name << found;
        EXPECT_NE(found.find("outside a counted wait"), std::string::npos) << block.name << found;
        EXPECT_NE(found.find("WaitCount_test.cpp"), std::string::npos) << block.name << found;
    }
}

// Uninterruptible sleep, as on the disk: the parent of a vfork child waits
// in it until the child exits.
void BlockUninterruptibly(std::chrono::milliseconds length) {
    const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(length).count())};
    const pid_t child = ::vfork();
    if (child == 0) {
        ::syscall(SYS_nanosleep, &pause, nullptr);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
}

TEST_F(WaitWatch, TheDisksTimeNeverFailsARunBeforeOrAfterTheStop) {
    BlockUninterruptibly(400ms);
    {
        const WaitTurnScope loop;
    }
    gStop = true;
    BlockUninterruptibly(400ms);
    EXPECT_EQ(Findings(), "");
}

// The session over, the window thread joins the watch. The watch's own thread
// may run late, after the join began: that join is never the program's time.
std::atomic<bool> gPauseArmed{false};
std::atomic<bool> gInPause{false};

TEST_F(WaitWatch, TheJoinThatEndsTheWatchIsNotTheProgramsTime) {
    SetStopProbe([] {
        if (!gPauseArmed.load()) return false;
        // The watch's thread kept off its processor between two looks.
        gInPause = true;
        std::this_thread::sleep_for(120ms);
        return true;
    });
    gPauseArmed = true;
    ASSERT_TRUE(SleepUntil([] { return gInPause.load(); }, 100us));
    EXPECT_EQ(Findings(), "");
    gPauseArmed = false;
    gInPause = false;
}

// The first processor of a set, alone: threads pinned there take turns on it.
cpu_set_t FirstOf(const cpu_set_t& allowed) {
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return one;
}

// The window thread at the lowest priority beside a thread that spins on its
// processor: its little work takes long, all of it the scheduler's.
TEST_F(WaitWatch, TheSchedulersTimeIsNamedButNotCounted) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const cpu_set_t one = FirstOf(allowed);
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof one, &one), 0);
    const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    std::atomic<bool> spin{true};
    std::thread spinner([&] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        while (spin.load()) {
        }
    });
    ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, 19), 0);
    gStop = true;
    const auto ran = ThreadCpu();
    const auto start = Steady::now();
    while (ThreadCpu() - ran < 20ms) {
        const WaitTurnScope loop;
    }
    const auto took = Steady::now() - start;
    spin = false;
    spinner.join();
    ::setpriority(PRIO_PROCESS, tid, nice);
    ::pthread_setaffinity_np(::pthread_self(), sizeof allowed, &allowed);
    ::usleep(100000);  // an own wait, so that the watch tells where the time went
    const std::string found = Findings();
    EXPECT_GT(took, 100ms) << "the scheduler did not hold the thread back";
    const size_t at = found.find("the scheduler ");
    ASSERT_NE(at, std::string::npos) << found;
    EXPECT_GE(std::stol(found.substr(at + 14)), 80) << found;
    const size_t running = found.find("(running ");
    ASSERT_NE(running, std::string::npos) << found;
    EXPECT_LT(std::stol(found.substr(running + 9)), 50) << found;
}

// After the stop the window thread waits on a lock for a helper of its own, as
// the painter waits for its helper threads. A helper kept from its processor
// by a thread that spins there makes the wait the scheduler's; a helper that
// sleeps of its own makes it the program's.
// Each row's verdict holds on a crowded machine too. The kept helper's wait is
// short (a little over the limit, as a real one is): a look of the watch that
// its own thread takes late cannot tell how long the helper was kept, and over
// a long wait a few such looks would add up past the limit. The sleeping
// helper sleeps until the watch has told (at most 10 s), at the usual priority
// and on any processor: how long the machine then keeps it from waking is the
// scheduler's, rightly not counted, and must not decide the row.
TEST_F(WaitWatch, ALockWaitIsTheSchedulersOnlyWhileTheHelperIsKeptFromRunning) {
    struct Row {
        const char* name;
        bool keptFromRunning;
        bool counted;
    };
    for (const Row row : {Row{"kept from running", true, false}, Row{"asleep of its own", false, true}}) {
        fs::remove(report_);
        ArmWatch(report_.string());
        cpu_set_t allowed;
        ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        const cpu_set_t one = FirstOf(allowed);
        std::atomic<bool> spin{row.keptFromRunning};
        std::thread spinner([&] {
            ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
            while (spin.load()) {
            }
        });
        std::mutex lock;
        std::condition_variable changed;
        bool asked = false, done = false;
        std::thread helper([&] {
            if (row.keptFromRunning) {
                ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
            }
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return asked; });
            held.unlock();
            const auto askedAt = Steady::now();
            if (row.keptFromRunning) {
                // Ready all along, it runs only when the spinner lets it.
                while (Steady::now() - askedAt < 150ms) {
                }
            } else {
                // Long steps: asleep, not waking to be kept from running.
                std::error_code none;
                SleepUntil([&] { return fs::file_size(report_, none) > 0 && !none; }, 50ms);
            }
            held.lock();
            done = true;
            changed.notify_all();
        });
        gStop = true;
        const auto start = Steady::now();
        {
            const WaitTurnScope loop;
            std::unique_lock<std::mutex> held(lock);
            asked = true;
            changed.notify_all();
            changed.wait(held, [&] { return done; });  // the lock wait
        }
        const auto took = Steady::now() - start;
        spin = false;
        helper.join();
        spinner.join();
        gStop = false;
        // Past the limit, or the row shows nothing (the sleeping one's finding shows it).
        if (row.keptFromRunning) {
            EXPECT_GT(took, 100ms) << row.name << ": the helper did not keep the window thread waiting";
        }
        const std::string found = Findings();
        EXPECT_EQ(found.find("of its own time after the stop was due") != std::string::npos, row.counted)
            << row.name << "\n"
            << found;
    }
}

// With no backtrace to be had, the system call and the kind of wait are named.
TEST_F(WaitWatch, WithoutABacktraceTheSystemCallIsNamed) {
    sigset_t backtrace;
    sigemptyset(&backtrace);
    sigaddset(&backtrace, SIGRTMIN + 7);
    ::pthread_sigmask(SIG_BLOCK, &backtrace, nullptr);
    // Asleep until the watch has told, however late its thread runs: in long
    // steps, so that the watch's look after the finding finds the thread asleep,
    // not just woken between two of them.
    SleepUntil(
        [this] {
            std::error_code none;
            return fs::exists(report_, none) && fs::file_size(report_, none) > 0;
        },
        500ms);
    const std::string found = Findings();
    ::pthread_sigmask(SIG_UNBLOCK, &backtrace, nullptr);
    EXPECT_NE(found.find("(no backtrace: in clock_nanosleep"), std::string::npos) << found;
    EXPECT_NE(found.find("state S, an own wait"), std::string::npos) << found;
}

// Where a look's time went, by the thread's state at its ends.
TEST(WaitWatchTime, SplitByStateAtTheLooks) {
    struct Case {
        int64_t wall, ran, delayed;
        char before, after;
        ThreadTime expected;
    };
    const Case cases[] = {
        {10, 2, 0, 'S', 'S', {2, 0, 0, 8}},     // asleep of its own
        {10, 2, 3, 'S', 'R', {2, 3, 0, 5}},     // woke and waited for a processor
        {10, 1, 0, 'D', 'S', {1, 0, 9, 0}},     // on the disk
        {10, 0, 0, 'R', 'D', {0, 0, 10, 0}},    // into the disk
        {10, 1, 0, 'R', 'R', {1, 9, 0, 0}},     // ready, kept from running
        {10, 12, 0, 'R', 'R', {10, 0, 0, 0}},   // a clock read late
        {10, 4, 20, 'R', 'R', {4, 6, 0, 0, 14}},  // a delay told late
    };
    for (const Case& c : cases) {
        const ThreadTime got = SplitLook(c.wall, c.ran, c.delayed, c.before, c.after);
        EXPECT_EQ(got.running, c.expected.running) << c.before << c.after;
        EXPECT_EQ(got.scheduler, c.expected.scheduler) << c.before << c.after;
        EXPECT_EQ(got.disk, c.expected.disk) << c.before << c.after;
        EXPECT_EQ(got.ownWait, c.expected.ownWait) << c.before << c.after;
        EXPECT_EQ(got.lateDelay, c.expected.lateDelay) << c.before << c.after;
    }
    // A delay told late moves time counted as an own wait back to the scheduler.
    ThreadTime total = SplitLook(10, 2, 0, 'S', 'R');
    total += SplitLook(10, 4, 14, 'R', 'R');
    EXPECT_EQ(total.ownWait, 0);
    EXPECT_EQ(total.scheduler, 14);
    EXPECT_EQ(total.Own(), 6);
}

// A sync's wait, or a page fault's, is the disk's, whichever state the kernel sleeps in.
TEST(WaitWatchTime, ASyncCallIsTheDisksTime) {
    const std::tuple<char, long, char> cases[] = {
        {'S', SYS_fdatasync, 'D'}, {'S', SYS_fsync, 'D'}, {'S', SYS_sync_file_range, 'D'},
        {'S', SYS_pwrite64, 'D'},  {'S', SYS_unlinkat, 'D'}, {'S', SYS_write, 'S'}, {'S', SYS_read, 'S'},
        {'D', SYS_fdatasync, 'D'}, {'R', SYS_fdatasync, 'R'},
        {'S', SYS_ppoll, 'S'},     {'S', SYS_futex, 'S'},  {'S', -1, 'S'},
        // A page fault's wait for the disk.
        {'S', kInPageFault, 'D'},
    };
    for (const auto& [state, call, expected] : cases) EXPECT_EQ(LookState(state, call), expected) << call;
}

}  // namespace
}  // namespace classlib
