#pragma once
// A slow peer's answers: each goes out a set time after the peer gave it, in
// the order given. The peer hands over the action that sends an answer and
// lets the due ones run on its own turns (a timer, or each look at its line).
// Time is the clock service's, so a virtual clock makes the delay virtual too.
#include <chrono>
#include <deque>
#include <functional>
#include <utility>

#include "platform/classlib/Clock.h"

namespace qv::test {

class LateAnswers {
  public:
    // 0: every answer goes out at once.
    void SetDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    bool Slow() const { return delay_.count() > 0; }

    // Runs `send` at once, or the delay from now.
    void Give(std::function<void()> send) {
        if (!Slow()) {
            send();
            return;
        }
        held_.push_back({classlib::TheClock().SteadyNow() + delay_, std::move(send)});
    }
    // Sends what is due by now; true when something went.
    bool SendDue() {
        bool sent = false;
        while (!held_.empty() && held_.front().due <= classlib::TheClock().SteadyNow()) {
            // Taken off first: a send may give a further answer.
            auto send = std::move(held_.front().send);
            held_.pop_front();
            send();
            sent = true;
        }
        return sent;
    }
    bool Holding() const { return !held_.empty(); }
    void Drop() { held_.clear(); }

  private:
    struct Held {
        std::chrono::steady_clock::time_point due;
        std::function<void()> send;
    };
    std::chrono::milliseconds delay_{0};
    std::deque<Held> held_;
};

}  // namespace qv::test
