#include "platform/events/Timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"

namespace events {

namespace {

// The enabled timers, in the order they were enabled.
std::vector<Timer*>& Active() {
    static std::vector<Timer*> active;
    return active;
}

bool IsActive(const Timer* timer) {
    const auto& active = Active();
    return std::find(active.begin(), active.end(), timer) != active.end();
}

// Fires the due timers when the Qt event loop runs without DoEvents.
QTimer* gPump = nullptr;

}  // namespace

Timer::Timer(int intervalMs) {
    SetInterval(intervalMs);
}

Timer::~Timer() {
    *alive_ = false;
    Unschedule();
}

void Timer::SetInterval(int ms) {
    if (ms < 0) throw classlib::ArgumentOutOfRangeException("Interval", std::to_string(ms));
    intervalMs_ = ms;
    if (enabled_) Schedule();
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) {
        Schedule();
    } else {
        Unschedule();
    }
}

void Timer::SingleShot(int ms, std::function<void()> action) {
    auto* timer = new Timer(ms);
    timer->SetAutoReset(false);
    // The handler outlives the timer while it runs (Event::Raise keeps it).
    timer->Elapsed.Connect([timer, action = std::move(action)] {
        delete timer;
        action();
    });
    timer->Start();
}

void Timer::Schedule() {
    due_ = classlib::TheClock().SteadyNow() + std::chrono::milliseconds(intervalMs_);
    if (!IsActive(this)) Active().push_back(this);
    ArmPump();
}

void Timer::Unschedule() {
    auto& active = Active();
    active.erase(std::remove(active.begin(), active.end(), this), active.end());
}

void Timer::FireDue() {
    const auto now = classlib::TheClock().SteadyNow();
    const auto snapshot = Active();
    for (Timer* timer : snapshot) {
        // An earlier handler may have stopped or destroyed this one.
        if (!IsActive(timer)) continue;
        if (timer->firing_ || timer->intervalMs_ <= 0 || now < timer->due_) continue;
        timer->Fire(now);
    }
    ArmPump();
}

void Timer::Fire(std::chrono::steady_clock::time_point now) {
    if (autoReset_) {
        // Ticks missed while the thread was busy come as one.
        due_ = now + std::chrono::milliseconds(intervalMs_);
    } else {
        enabled_ = false;
        Unschedule();
    }
    const auto alive = alive_;
    firing_ = true;
    // A failing handler is reported, never passed on into whatever yielded.
    RunGuarded([&] { Elapsed.Raise(); });
    if (*alive) firing_ = false;
}

void Timer::ArmPump() {
    if (!QCoreApplication::instance()) return;  // DoEvents makes one and fires the timers itself
    bool any = false;
    std::chrono::steady_clock::time_point earliest{};
    for (const Timer* timer : Active()) {
        if (timer->firing_ || timer->intervalMs_ <= 0) continue;
        if (!any || timer->due_ < earliest) earliest = timer->due_;
        any = true;
    }
    if (!any) {
        if (gPump) gPump->stop();
        return;
    }
    if (!gPump) {
        gPump = new QTimer();
        gPump->setSingleShot(true);
        gPump->setTimerType(Qt::PreciseTimer);
        QObject::connect(gPump, &QTimer::timeout, [] { Timer::FireDue(); });
    }
    const auto wait = earliest - classlib::TheClock().SteadyNow();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    gPump->start(static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX)));
}

}  // namespace events
