#pragma once
// A host punch's commit without a sync of its own, and the sync that makes it
// durable, handed to the kernel's asynchronous I/O. The window thread commits
// (the commit writes the database's log but does not wait for the disk), asks
// for a sync, goes on with the punch's other work (archive, event rows, status
// lines) and lets the clock go of the punch (its ACK) only once the sync is
// done. One sync of the log covers every commit made before it started, so
// clocks calling in at once share their syncs. A kill or power cut before the
// sync loses no punch: the clock still holds it and sends it again, and the
// resend is recognised by what was committed with it. A HandPunch reader is
// passed over until its sync is done, while the other readers are polled.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dao {
class Database;
}

namespace qv::PunchSync {

// One sync of a database's log: running, or done with or without an error.
class Ticket {
  public:
    bool Done() const { return done_; }
    // Empty when the sync succeeded; else names the file and the cause.
    const std::string& Error() const { return error_; }
    // Runs `then` on the window thread once the sync is done (at once when it is).
    void Then(std::function<void()> then);

    // For the sync's own bookkeeping.
    void Finish(std::string error);

  private:
    bool done_ = false;
    std::string error_;
    std::vector<std::function<void()>> then_;
};

// Around a punch's transaction, made before it begins: its commit does not
// wait for the disk; its rows are durable once a Sync asked for after the
// commit is done. The connection's other commits keep their own sync. Made
// inside a transaction it changes nothing (that commit syncs as before).
class UnsyncedCommit {
  public:
    explicit UnsyncedCommit(dao::Database& database);
    ~UnsyncedCommit();
    UnsyncedCommit(const UnsyncedCommit&) = delete;
    UnsyncedCommit& operator=(const UnsyncedCommit&) = delete;

  private:
    dao::Database* database_ = nullptr;
};

// A sync of everything committed on `database` up to now. The database is
// kept open until the sync is done, so that its log stays the same file. Once
// a sync of a file has failed, every later one fails at once.
std::shared_ptr<Ticket> Sync(const std::shared_ptr<dao::Database>& database);

// Waits for the ticket, yielding to the window every millisecond; false on a
// stop or when `timeout` (real time: the disk's) passes first (the sync goes
// on; nothing may rely on it).
bool Wait(const Ticket& ticket, std::chrono::milliseconds timeout);

// Ends the syncs whose end is in, without a turn of the loop.
void Reap();

// As Wait, but a stop does not end it: a stop lets the syncs asked for end,
// within `timeout`.
bool WaitThroughStop(const Ticket& ticket, std::chrono::milliseconds timeout);

// How long a punch's sync is waited for before the call gives up on it.
constexpr std::chrono::milliseconds kWaitLimit{10000};

// For the tests: the sync of an open file, asked for on the window thread in
// place of the kernel's; returns 0 or an errno, with which the sync ends at the
// next turn of the loop, or kHeld, when it ends only at EndHeldForTest. Empty
// restores the kernel's.
constexpr int kHeld = -1;
void SetSyncForTest(std::function<int(int fd)> sync);
// Ends every held sync with `result` (0 or an errno).
void EndHeldForTest(int result);

}  // namespace qv::PunchSync
