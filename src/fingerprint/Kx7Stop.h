#pragma once
// The stop of a fingerprint poll session: End, the end of a call, or the
// window closing (SIGTERM, the close box). Every wait of the session ends on
// it within a yield.
#include <chrono>

#include "core/SessionState.h"
#include "platform/events/MessageLoop.h"

namespace qv::Kx7Stop {

inline bool Requested() {
    return SessionState::mStopSession || SessionState::mAbortCall || SessionState::mUnloading;
}

// Waits that long, serving the window; false when a stop ended the wait.
inline bool Wait(double seconds) {
    const auto span = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    events::WaitUntil(Requested, span);
    return !Requested();
}

}  // namespace qv::Kx7Stop
