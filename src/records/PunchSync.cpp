#include "records/PunchSync.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/classlib/Clock.h"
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

// The syncs run one after another on a thread of their own; their ends come
// back to the window thread through an event counter it watches.
class Syncer {
  public:
    // Never destroyed: at the program's exit its thread may be inside a sync.
    static Syncer& Instance() {
        static Syncer* syncer = new Syncer;
        return *syncer;
    }

    std::shared_ptr<Ticket> Sync(const std::shared_ptr<dao::Database>& database) {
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

    void SetSync(std::function<int(int)> sync) {
        const std::lock_guard lock(mutex_);
        sync_ = std::move(sync);
    }

    // Waits in real time for the thread's end of a sync, reading it here.
    bool WaitReal(const Ticket& ticket, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ticket.Done()) {
            if (events::StopDue()) return false;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{eventFd_, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
            Drain();
        }
        return true;
    }

  private:
    struct Log {
        std::shared_ptr<Ticket> running;
        std::shared_ptr<Ticket> waiting;
        // The connections stay open until their sync ends, so that the log is not removed meanwhile.
        std::shared_ptr<dao::Database> runningHold;
        std::shared_ptr<dao::Database> waitingHold;
    };
    struct Job {
        uint64_t id;
        int fd;
    };
    struct Result {
        uint64_t id;
        int error;
    };

    Syncer() : eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (eventFd_ < 0) throw std::runtime_error("Couldn't make the punch sync's event counter: " + Cause(errno));
        notifier_ = std::make_unique<events::SocketNotifier>(eventFd_);
        notifier_->Activated.Connect([this](events::SocketNotifier::Kind) { Drain(); });
        notifier_->SetEnabled(events::SocketNotifier::Kind::Read, true);
        std::thread([this] { Run(); }).detach();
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
            if (log.waiting) {
                log.running = std::exchange(log.waiting, nullptr);
                log.runningHold = std::exchange(log.waitingHold, nullptr);
                Start(path, log);
            }
            ticket->Finish(error);
            return;
        }
        const uint64_t id = ++lastId_;
        running_[id] = path;
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back({id, fd});
        }
        wake_.notify_one();
    }

    void Run() {
        for (;;) {
            Job job{};
            std::function<int(int)> sync;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = jobs_.front();
                jobs_.pop_front();
                sync = sync_;
            }
            int error = 0;
            if (sync) {
                error = sync(job.fd);
            } else if (::fdatasync(job.fd) != 0) {
                error = errno;
            }
            ::close(job.fd);
            {
                const std::lock_guard lock(mutex_);
                results_.push_back({job.id, error});
            }
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(eventFd_, &one, sizeof one);
        }
    }

    // On the window thread: ends the rounds whose sync is done and starts the next ones.
    void Drain() {
        uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(eventFd_, &count, sizeof count);
        std::vector<Result> results;
        {
            const std::lock_guard lock(mutex_);
            results.swap(results_);
        }
        std::vector<std::pair<std::shared_ptr<Ticket>, std::string>> finished;
        std::vector<std::shared_ptr<dao::Database>> released;
        for (const Result& result : results) {
            const auto found = running_.find(result.id);
            if (found == running_.end()) continue;
            const std::string path = found->second;
            running_.erase(found);
            Log& log = logs_[path];
            std::string error;
            if (result.error != 0) error = "Couldn't make the punches in " + path + " durable: " + Cause(result.error);
            finished.emplace_back(std::exchange(log.running, nullptr), error);
            released.push_back(std::exchange(log.runningHold, nullptr));
            if (log.waiting) {
                log.running = std::exchange(log.waiting, nullptr);
                log.runningHold = std::exchange(log.waitingHold, nullptr);
                Start(path, log);
            } else {
                logs_.erase(path);
            }
        }
        for (auto& [ticket, error] : finished) ticket->Finish(error);
    }

    int eventFd_;
    std::unique_ptr<events::SocketNotifier> notifier_;
    // Window thread only.
    std::map<std::string, Log> logs_;
    std::map<uint64_t, std::string> running_;
    uint64_t lastId_ = 0;
    // Shared with the sync's thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Result> results_;
    std::function<int(int)> sync_;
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

bool Wait(const Ticket& ticket, std::chrono::milliseconds timeout) {
    if (ticket.Done()) return true;
    if (dynamic_cast<classlib::SystemClock*>(&classlib::TheClock())) {
        return events::Rest([&] { return ticket.Done(); }, timeout);
    }
    // Under a virtual clock the disk still takes real time; the peers' time stands still meanwhile.
    return Syncer::Instance().WaitReal(ticket, timeout);
}

void SetSyncForTest(std::function<int(int fd)> sync) {
    Syncer::Instance().SetSync(std::move(sync));
}

}  // namespace qv::PunchSync
