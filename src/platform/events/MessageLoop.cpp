#include "platform/events/MessageLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/classlib/Clock.h"
#include "platform/events/Timer.h"
#include "platform/classlib/WaitCount.h"
#include "platform/classlib/WaitTurn.h"

namespace events {

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    // Never deleted: the application object must outlive every Qt object
    // that the process still holds at exit.
    static int argc = 1;
    static char name[] = "qvcomm";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

namespace {

// The watch (WaitCount.h) takes a thread asleep in the dispatcher for an idle
// one, not a blocked one.
void WatchDispatcher() {
    static bool hooked = false;
    if (hooked || !classlib::wait_count::armed) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    hooked = true;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { classlib::wait_count::Idle(true); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] { classlib::wait_count::Idle(false); });
    classlib::SetStopProbe([] { return StopDue(); });
}

}  // namespace

void DoEvents() {
    EnsureApplication();
    WatchDispatcher();
    const classlib::WaitTurnScope turn;
    classlib::TheClock().OnYield();
    Timer::FireDue();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Paint() {
    EnsureApplication();
    WatchDispatcher();
    const classlib::WaitTurnScope turn;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
}

namespace {

// Stops end the wait unless it runs on through them.
enum class OnStop { End, RunOn };

bool Stopped(OnStop onStop) {
    return onStop == OnStop::End && StopDue();
}

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout, OnStop onStop) {
    auto& clock = classlib::TheClock();
    const auto start = clock.SteadyNow();
    while (!done()) {
        if (Stopped(onStop) || clock.SteadyNow() - start >= timeout) return false;
        DoEvents();
        clock.Sleep(std::chrono::milliseconds(1));
    }
    return true;
}

bool RestUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout, OnStop onStop) {
    auto& clock = classlib::TheClock();
    if (!dynamic_cast<classlib::SystemClock*>(&clock)) return PollUntil(done, timeout, onStop);
    EnsureApplication();
    const auto deadline = clock.SteadyNow() + timeout;
    // Wakes the thread at the end if no event comes first.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.SteadyNow());
        if (Stopped(onStop) || left.count() <= 0) return false;
        DoEvents();
        if (done()) return true;
        if (Stopped(onStop)) return false;
        wake.start(static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// How a wait turns: every millisecond, or resting until an event comes.
enum class Turns { Poll, Rest };

// Each wait is counted under its name (WaitCount.h) as it starts. Inlined, so
// that the stop sweep's site names the public wait and its caller first.
[[gnu::always_inline]] inline bool Wait(const char* name, Turns turns, OnStop onStop, const std::function<bool()>& done,
          std::chrono::milliseconds timeout) {
    WatchDispatcher();
    const classlib::WaitScope wait(name, onStop == OnStop::RunOn);
    return turns == Turns::Rest ? RestUntil(done, timeout, onStop) : PollUntil(done, timeout, onStop);
}

// The waits below the loop (the serial port's) yield and hear the stops here,
// from the program's start.
bool ServeWaitTurns() {
    classlib::SetWaitTurn([] {
        DoEvents();
        return StopDue();
    });
    return true;
}
[[maybe_unused]] const bool kWaitTurnsServed = ServeWaitTurns();

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return Wait("events::WaitUntil", Turns::Poll, OnStop::End, done, timeout);
}
bool Rest(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return Wait("events::Rest", Turns::Rest, OnStop::End, done, timeout);
}
bool WaitUntilThroughStop(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return Wait("events::WaitUntilThroughStop", Turns::Poll, OnStop::RunOn, done, timeout);
}
bool RestThroughStop(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return Wait("events::RestThroughStop", Turns::Rest, OnStop::RunOn, done, timeout);
}

namespace {

FailureSink& Sink() {
    static FailureSink sink;
    return sink;
}

}  // namespace

void SetFailureSink(FailureSink sink) {
    Sink() = std::move(sink);
}

void ReportFailure(const std::exception& failure) {
    // A sink that fails, or fails again while it reports, ends nothing either.
    static bool reporting = false;
    if (Sink() && !reporting) {
        reporting = true;
        try {
            Sink()(failure);
        } catch (...) {
        }
        reporting = false;
        return;
    }
    std::fprintf(stderr, "qvcomm: %s\n", failure.what());
}

namespace {

int gDepth = 0;

std::vector<std::function<void()>>& Unwound() {
    static std::vector<std::function<void()>> work;
    return work;
}

void RunReporting(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& failure) {
        ReportFailure(failure);
    } catch (...) {
        ReportFailure(std::runtime_error("unknown error"));
    }
}

void RunUnwound() {
    // Work that adds work (or opens a scope of its own) is served in the same turn.
    while (gDepth == 0 && !Unwound().empty()) {
        auto work = std::move(Unwound().front());
        Unwound().erase(Unwound().begin());
        RunReporting(work);
    }
}

}  // namespace

HandlerScope::HandlerScope() {
    ++gDepth;
}

HandlerScope::~HandlerScope() {
    if (--gDepth == 0) RunUnwound();
}

int HandlerDepth() {
    return gDepth;
}

void WhenUnwound(std::function<void()> work) {
    Unwound().push_back(std::move(work));
    RunUnwound();
}

void RunGuarded(const std::function<void()>& handler) {
    HandlerScope scope;
    RunReporting(handler);
}

}  // namespace events
