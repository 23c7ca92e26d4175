#include "platform/events/MessageLoop.h"

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>

#include "platform/classlib/Clock.h"
#include "platform/events/Timer.h"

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

void DoEvents() {
    EnsureApplication();
    classlib::TheClock().OnYield();
    Timer::FireDue();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto& clock = classlib::TheClock();
    const auto start = clock.SteadyNow();
    while (!done()) {
        if (clock.SteadyNow() - start >= timeout) return false;
        DoEvents();
        clock.Sleep(std::chrono::milliseconds(1));
    }
    return true;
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

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        ReportFailure(failure);
    } catch (...) {
        ReportFailure(std::runtime_error("unknown error"));
    }
}

}  // namespace events
