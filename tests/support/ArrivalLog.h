#pragma once
// What reached a simulated peer, as it was read: the bytes, when they were
// read, and the start of the last look before them that found nothing
// waiting (they were sent after it). A read of a pseudo-terminal's master
// first hands over what the kernel still holds for it, and loopback TCP
// delivers within the sender's call: a look that finds nothing is no earlier
// than any write that had returned when it began.
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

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
    // A look at a socket without reading it.
    void Look(int fd) {
        if (fd < 0) return;
        const Time started = std::chrono::steady_clock::now();
        char byte = 0;
        if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN) Empty(started);
    }
    std::vector<Arrival> Log() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    Time lastEmpty_{};
};

}  // namespace qv::test
