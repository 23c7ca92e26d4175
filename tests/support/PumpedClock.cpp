#include "tests/support/PumpedClock.h"

#include <poll.h>

namespace qv::test {

namespace {
// Virtual time after the last traffic during which idle turns wait for the
// kernel to pass bytes on.
constexpr std::chrono::milliseconds kGrace{10};
}  // namespace

PumpedClock::PumpedClock() : lastTraffic_(virtual_.SteadyNow()) {}

void PumpedClock::AddPump(int fd, Pump pump) {
    pumps_.emplace_back(fd, std::move(pump));
}

void PumpedClock::Sleep(std::chrono::nanoseconds d) {
    virtual_.Advance(d);
    Serve();
}

void PumpedClock::Serve() {
    bool moved = false;
    for (auto& [fd, pump] : pumps_) moved = pump() || moved;
    if (!moved && virtual_.SteadyNow() - lastTraffic_ < kGrace && !pumps_.empty()) {
        std::vector<pollfd> fds;
        for (auto& entry : pumps_) fds.push_back({entry.first, POLLIN, 0});
        poll(fds.data(), fds.size(), 1);
        for (auto& [fd, pump] : pumps_) moved = pump() || moved;
    }
    if (moved) lastTraffic_ = virtual_.SteadyNow();
}

}  // namespace qv::test
