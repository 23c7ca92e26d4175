#pragma once
// What reached a simulated peer, as it was read: the bytes, when they were
// read, and the start of the last look before them that found nothing
// waiting (they were sent after it). A read of a pseudo-terminal's master
// first hands over what the kernel still holds for it: a look that finds
// nothing is no earlier than any write that had returned when it began.
// Loopback TCP may deliver later than the write returned (TcpInFlight.h):
// a look while the writer's bytes are on their way finds nothing of it.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/TcpInFlight.h"

namespace qv::test {

struct Arrival {
    std::chrono::steady_clock::time_point after;
    std::chrono::steady_clock::time_point seen;
    std::string bytes;
};

class ArrivalLog {
  public:
    using Time = std::chrono::steady_clock::time_point;

    // A look begun at `at` that found nothing waiting.
    void Empty(Time at) {
        std::lock_guard lock(mutex_);
        lastEmpty_ = at;
    }
    // Bytes taken by a read begun at `at`; returns the time they were sent after.
    Time Note(Time at, std::string bytes) {
        std::lock_guard lock(mutex_);
        if (!bytes.empty()) arrivals_.push_back({lastEmpty_, at, std::move(bytes)});
        return lastEmpty_;
    }
    // A look at a socket without reading it. When the writer is a socket of
    // this process, what it wrote before the look is either still
    // unacknowledged there or waiting here.
    void Look(int fd) {
        if (fd < 0) return;
        const Time started = std::chrono::steady_clock::now();
        AcknowledgeAtOnce(fd);
        if (fd != lookedFd_) {
            lookedFd_ = fd;
            counterpart_ = -1;
            soughtAt_ = {};
        }
        // The writer may be in another process: not sought at every look then.
        if (counterpart_ >= 0 || started - soughtAt_ > std::chrono::milliseconds(20)) {
            counterpart_ = CounterpartOf(fd, counterpart_);
            soughtAt_ = started;
        }
        if (BytesOnTheWay(counterpart_)) return;
        char byte = 0;
        if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN) Empty(started);
    }
    std::vector<Arrival> Log() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    // A look at a listening socket: a look begun at `at` that finds no
    // caller waiting is no earlier than any connect that had returned then.
    void LookForCallers(int listener) {
        if (listener < 0) return;
        const Time started = std::chrono::steady_clock::now();
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 0) == 0) {
            std::lock_guard lock(mutex_);
            lastNoCaller_ = started;
        }
    }
    // A caller this peer accepted: a connect reaches the peer as bytes do. It
    // was made after the last look that found no caller.
    void Connected() {
        std::lock_guard lock(mutex_);
        connects_.push_back(lastNoCaller_);
    }
    // When each accepted caller connected after, at the latest.
    std::vector<Time> Connects() const {
        std::lock_guard lock(mutex_);
        return connects_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::vector<Time> connects_;
    Time lastNoCaller_{};
    Time lastEmpty_{};
    // The socket last looked at and the writer at its other end.
    int lookedFd_ = -1;
    int counterpart_ = -1;
    Time soughtAt_{};
};

}  // namespace qv::test
