#include "platform/events/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/events/SocketNotifier.h"

namespace events {

namespace {

// The write end of the pipe of the instance in force.
volatile sig_atomic_t gWriteEnd = -1;
// Set once the program has nobody left to handle a stop.
volatile sig_atomic_t gEndAtOnce = 0;
// Signals written to the pipe and not yet handled, by signal number.
constexpr int kMaxSignal = 65;
volatile sig_atomic_t gPending[kMaxSignal] = {};
// The instance in force (window thread only).
StopSignals* gCurrent = nullptr;

extern "C" void OnStopSignal(int signal) {
    // Only what is safe in a signal handler: one write, errno kept, _exit.
    const bool known = signal > 0 && signal < kMaxSignal;
    // Ended, not stopped in order: the shell's code for a process a signal ended.
    if (gEndAtOnce || (known && gPending[signal] > 0)) ::_exit(128 + signal);
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (gWriteEnd >= 0) {
        if (known) gPending[signal] = gPending[signal] + 1;
        [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &number, 1);
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    gEndAtOnce = 0;
    for (auto& pending : gPending) pending = 0;
    if (::pipe2(pipe_.data(), O_NONBLOCK | O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for stop signals");
    gWriteEnd = pipe_[1];
    previousInstance_ = gCurrent;
    gCurrent = this;
    notifier_ = std::make_unique<SocketNotifier>(pipe_[0]);
    notifier_->Activated.Connect([this](SocketNotifier::Kind) { Drain(); });
    notifier_->SetEnabled(SocketNotifier::Kind::Read, true);

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    gWriteEnd = -1;
    gEndAtOnce = 0;
    gCurrent = previousInstance_;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void StopSignals::Drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(pipe_[0], numbers, sizeof numbers);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (numbers[i] < kMaxSignal && gPending[numbers[i]] > 0) gPending[numbers[i]] = gPending[numbers[i]] - 1;
            Received.Raise(numbers[i]);
        }
    }
}

void StopSignals::DeliverWaiting() {
    if (!gCurrent) return;
    for (const sig_atomic_t pending : gPending) {
        if (pending <= 0) continue;
        gCurrent->Drain();
        return;
    }
}

void StopSignals::EndOnNextSignal(bool armed) {
    gEndAtOnce = armed ? 1 : 0;
}

}  // namespace events
