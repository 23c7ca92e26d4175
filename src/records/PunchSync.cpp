#include "records/PunchSync.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <liburing.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/classlib/WaitCount.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/SocketNotifier.h"
#include "core/StepErrors.h"

namespace qv::PunchSync {

void Ticket::Then(std::function<void()> then) {
    if (done_) {
        then();
        return;
    }
    then_.push_back(std::move(then));
}

void Ticket::Finish(std::string error) {
    done_ = true;
    error_ = std::move(error);
    // A step may ask for another sync or end the session that asked for this one.
    for (auto& then : std::exchange(then_, {})) events::RunGuarded(then);
}

namespace {

std::string Cause(int error) {
    return std::strerror(error);
}

// The syncs go to the kernel's asynchronous I/O (io_uring): the program keeps
// its one thread, and the ends come back to it through an event counter the
// window thread watches. Without io_uring a sync runs where it is asked for.
class Syncer {
  public:
    // Never destroyed: at the program's exit a sync may still be with the kernel.
    static Syncer& Instance() {
        static Syncer* syncer = new Syncer;
        return *syncer;
    }

    std::shared_ptr<Ticket> Sync(const std::shared_ptr<dao::Database>& database) {
        // After a failed sync the kernel may have dropped what it could not write, and a later
        // sync that succeeds says nothing about it: nothing more from this file counts as durable.
        if (const auto failed = failed_.find(database->Name().string()); failed != failed_.end()) {
            auto ticket = std::make_shared<Ticket>();
            ticket->Finish(failed->second);
            return ticket;
        }
        Log& log = logs_[database->Name().string()];
        if (!log.running) {
            log.running = std::make_shared<Ticket>();
            log.runningHold = database;
            const auto ticket = log.running;
            Start(database->Name().string(), log);
            return ticket;
        }
        // A sync already running may have started before this commit: the next one covers it.
        if (!log.waiting) log.waiting = std::make_shared<Ticket>();
        log.waitingHold = database;
        return log.waiting;
    }

    // A disk of the tests' own: the failures of the one before are forgotten.
    void SetSync(std::function<int(int)> sync) {
        sync_ = std::move(sync);
        failed_.clear();
    }

    void EndHeld(int result) {
        for (const uint64_t id : std::exchange(held_, {})) Ended(id, result);
    }

    // Waits in real time for the end of a sync (the disk keeps real time, also
    // under a test's clock): on the event counter a millisecond at a time, the
    // window's events between. A sync mostly ends within the first.
    bool WaitReal(const Ticket& ticket, std::chrono::milliseconds timeout, bool throughStop) {
        const classlib::WaitScope wait("PunchSync::Wait", throughStop);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ticket.Done()) {
            if (!throughStop && events::StopDue()) return false;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pollfd ready{eventFd_, POLLIN, 0};
            if (::poll(&ready, 1, 1) > 0) Drain();
            if (ticket.Done()) break;
            events::DoEvents();
        }
        return true;
    }

  private:
    void Drain() {
        uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(eventFd_, &count, sizeof count);
        Reap();
    }

    struct Log {
        std::shared_ptr<Ticket> running;
        std::shared_ptr<Ticket> waiting;
        // The connections stay open until their sync ends, so that the log is not removed meanwhile.
        std::shared_ptr<dao::Database> runningHold;
        std::shared_ptr<dao::Database> waitingHold;
    };
    struct Running {
        std::string path;
        int fd;
    };

    Syncer() : eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (eventFd_ < 0) throw std::runtime_error("Couldn't make the punch sync's event counter: " + Cause(errno));
        const int ring = io_uring_queue_init(kRingSize, &ring_, 0);
        ringReady_ = ring == 0 && io_uring_register_eventfd(&ring_, eventFd_) == 0;
        if (!ringReady_) {
            if (ring == 0) io_uring_queue_exit(&ring_);
            StepErrors::Trace("Punch sync", "no asynchronous I/O (" + Cause(ring < 0 ? -ring : errno) +
                                                "): each sync runs on the window thread");
        }
        notifier_ = std::make_unique<events::SocketNotifier>(eventFd_);
        notifier_->Activated.Connect([this](events::SocketNotifier::Kind) { Drain(); });
        notifier_->SetEnabled(events::SocketNotifier::Kind::Read, true);
    }

    // The log of a WAL database holds its commits; a database in another journal mode holds them itself.
    void Start(const std::string& path, Log& log) {
        int fd = ::open((path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const std::string error = "Couldn't open " + path + " to make its punches durable: " + Cause(errno);
            const auto ticket = std::exchange(log.running, nullptr);
            log.runningHold.reset();
            // The waiting ones are not covered either; their sync is the next one.
            StartWaiting(path, log);
            ticket->Finish(error);
            return;
        }
        const uint64_t id = ++lastId_;
        running_[id] = {path, fd};
        if (sync_) {
            const int result = sync_(fd);
            if (result == kHeld) {
                held_.push_back(id);
            } else {
                Ended(id, result);
            }
            return;
        }
        io_uring_sqe* sqe = ringReady_ ? io_uring_get_sqe(&ring_) : nullptr;
        if (!sqe) {
            int result = 0;
            {
                const classlib::DiskScope disk;
                result = ::fdatasync(fd) == 0 ? 0 : errno;
            }
            Ended(id, result);
            return;
        }
        io_uring_prep_fsync(sqe, fd, IORING_FSYNC_DATASYNC);
        io_uring_sqe_set_data64(sqe, id);
        const int submitted = io_uring_submit(&ring_);
        if (submitted < 1) Ended(id, submitted < 0 ? -submitted : EIO);
    }

    // After a round: the commits that waited get their sync, or the file is idle.
    void StartWaiting(const std::string& path, Log& log) {
        if (!log.waiting) {
            logs_.erase(path);
            return;
        }
        log.running = std::exchange(log.waiting, nullptr);
        log.runningHold = std::exchange(log.waitingHold, nullptr);
        Start(path, log);
    }

    // A sync that ended outside the ring: its end comes through the counter too, never at once.
    void Ended(uint64_t id, int error) {
        ended_.push_back({id, error});
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(eventFd_, &one, sizeof one);
    }

  public:
    // The ends already in, on the window thread: a look at the ring, without a turn of the loop.
    // Ends the rounds whose sync is done and starts the next ones.
    void Reap() {
        std::vector<std::pair<uint64_t, int>> results = std::exchange(ended_, {});
        io_uring_cqe* cqe = nullptr;
        while (ringReady_ && io_uring_peek_cqe(&ring_, &cqe) == 0) {
            results.emplace_back(io_uring_cqe_get_data64(cqe), cqe->res < 0 ? -cqe->res : 0);
            io_uring_cqe_seen(&ring_, cqe);
        }
        std::vector<std::pair<std::shared_ptr<Ticket>, std::string>> finished;
        std::vector<std::shared_ptr<dao::Database>> released;
        for (const auto& [id, result] : results) {
            const auto found = running_.find(id);
            if (found == running_.end()) continue;
            const Running ran = found->second;
            running_.erase(found);
            ::close(ran.fd);
            Log& log = logs_[ran.path];
            std::string error;
            if (result != 0) {
                error = "Couldn't make the punches in " + ran.path + " durable: " + Cause(result);
                const std::string later = error + "; nothing more is acknowledged from it until the program starts again";
                failed_.emplace(ran.path, later);
                // The commits that waited follow the lost ones in the log: no sync makes them durable.
                if (log.waiting) finished.emplace_back(std::exchange(log.waiting, nullptr), later);
                released.push_back(std::exchange(log.waitingHold, nullptr));
            }
            finished.emplace_back(std::exchange(log.running, nullptr), error);
            released.push_back(std::exchange(log.runningHold, nullptr));
            StartWaiting(ran.path, log);
        }
        for (auto& [ticket, error] : finished) ticket->Finish(error);
    }

  private:
    static constexpr unsigned kRingSize = 64;

    int eventFd_;
    io_uring ring_{};
    bool ringReady_ = false;
    std::unique_ptr<events::SocketNotifier> notifier_;
    std::map<std::string, Log> logs_;
    std::map<uint64_t, Running> running_;
    uint64_t lastId_ = 0;
    std::vector<std::pair<uint64_t, int>> ended_;
    std::function<int(int)> sync_;
    std::vector<uint64_t> held_;
    // The files whose sync failed, with what the later syncs answer.
    std::map<std::string, std::string> failed_;
};

}  // namespace

// SQLite takes a new safety level only outside a transaction.
UnsyncedCommit::UnsyncedCommit(dao::Database& database) {
    if (database.TransactionDepth() != 0) return;
    database.Execute("PRAGMA synchronous=NORMAL");
    database_ = &database;
}

UnsyncedCommit::~UnsyncedCommit() {
    if (!database_ || !database_->IsOpen()) return;
    // Left inside a transaction (a rollback that failed), the connection is closed by its owner.
    StepErrors::Quietly("Sync of the commits of " + database_->Name().string(),
                        [&] { database_->Execute("PRAGMA synchronous=FULL"); });
}

std::shared_ptr<Ticket> Sync(const std::shared_ptr<dao::Database>& database) {
    return Syncer::Instance().Sync(database);
}

namespace {

bool WaitFor(const Ticket& ticket, std::chrono::milliseconds timeout, bool throughStop) {
    if (!ticket.Done()) Syncer::Instance().Reap();
    if (ticket.Done()) return true;
    return Syncer::Instance().WaitReal(ticket, timeout, throughStop);
}

}  // namespace

void Reap() {
    Syncer::Instance().Reap();
}

bool Wait(const Ticket& ticket, std::chrono::milliseconds timeout) {
    return WaitFor(ticket, timeout, false);
}

bool WaitThroughStop(const Ticket& ticket, std::chrono::milliseconds timeout) {
    return WaitFor(ticket, timeout, true);
}

void SetSyncForTest(std::function<int(int fd)> sync) {
    Syncer::Instance().SetSync(std::move(sync));
}

void EndHeldForTest(int result) {
    Syncer::Instance().EndHeld(result);
}

}  // namespace qv::PunchSync
