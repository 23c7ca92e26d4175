#include "anviz_handpunch/SessionRest.h"

#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
#include "platform/events/MessageLoop.h"

namespace qv {

namespace {

// Short enough that End is seen at once, long enough not to spin.
constexpr auto kSlice = std::chrono::milliseconds(10);

}  // namespace

bool SessionRest::Stopping() {
    // Closing the window raises the same flag.
    return SessionState::mStopRequested;
}

bool SessionRest::For(std::chrono::milliseconds duration, const std::string& step) {
    const classlib::WaitScope wait("SessionRest::For");
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + duration;
    for (;;) {
        StepErrors::Quietly(step, events::DoEvents);
        if (Stopping()) return false;
        if (clock.SteadyNow() >= deadline) return true;
        clock.Sleep(kSlice);
    }
}

}  // namespace qv
