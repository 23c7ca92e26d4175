#pragma once
// How the wait watch (WaitCount.h) counts the window thread's time. Once a
// stop is due the watch fails a run whose window thread spends more than
// 50 ms of its own time (running, turning the loop, or asleep in a kernel
// wait of its own) before the session is idle; time on the disk and time the
// scheduler keeps the thread from running are the machine's and never fail
// a run. Before the stop, an own wait outside a counted wait fails it in the
// same way, however slow the disk or the machine.
#include <cstdint>

namespace classlib {

// The window thread's time over looks of the watch, by where it went:
// running, ready but kept from running by the scheduler, asleep on the disk
// ('D'), or asleep in a kernel wait of its own ('S': a poll, a read, a sleep).
struct ThreadTime {
    int64_t running = 0;
    int64_t scheduler = 0;
    int64_t disk = 0;
    int64_t ownWait = 0;
    // The scheduler's delay that the kernel told only in a later look (it
    // counts a delay once the thread runs): taken back from the own waits.
    int64_t lateDelay = 0;
    // Of the own waits: asleep on a lock (a futex), waiting for another
    // thread of the program, e.g. the painter's helpers.
    int64_t lockWait = 0;
    // The delay the scheduler gave the program's other threads in the look:
    // a lock wait as long is theirs, so the scheduler's, not the thread's.
    int64_t othersDelay = 0;
    int64_t Own() const { return running + ownWait; }
    ThreadTime& operator+=(const ThreadTime& more);
};
// Splits `wall` ns between two looks, in which the thread ran `ran` ns (its
// CPU clock) and the kernel counted `delayed` ns of waiting for a processor
// (schedstat), by the thread's state at the looks: ready or running at both
// ('R'), the rest was the scheduler's; on the disk at either, the disk's;
// else asleep of its own.
ThreadTime SplitLook(int64_t wall, int64_t ran, int64_t delayed, char stateBefore, char stateAfter);
// A look in which the thread was in a sync (DiskScope), at either end or
// between: its time is the disk's, running or asleep; the scheduler's stays.
ThreadTime OnTheDisk(ThreadTime time);
// The state a look counts by: a thread asleep in a sync call (fsync,
// fdatasync, ...) or in a call only a file takes (pwrite, unlink, ...) waits
// on the disk, whichever state the file system's wait gives it. A read or a
// write may be on a line or a socket: those stay the thread's own.
// A thread asleep in the kernel outside any system call is in a page fault:
// its pages are read back from the disk (memory is short), the disk's time.
constexpr long kInPageFault = -2;
char LookState(char state, long systemCall);

}  // namespace classlib
