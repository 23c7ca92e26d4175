/*
 * Passes the TC library's requests and replies through the window's serial port while watching
 * mStopSession. After a stop Send refuses and Receive reads on for a limited time; the flags they
 * set tell the pass how the exchange ended.
 */
#include "anviz_handpunch/Comm1TcConnection.h"

#include "common/TimeoutException.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/WaitCount.h"
#include "platform/events/MessageLoop.h"

namespace qv {

void Comm1TcConnection::Send(const std::string& data) {
    if (beforeSend_) beforeSend_();
    if (SessionState::mStopSession) {
        refused_ = true;
        throw classlib::InvalidOperationException(
            std::string(SessionState::mUnloading ? "The program is closing" : "The session was ended") +
            "; nothing more is asked of the clock.");
    }
    window_.Comm1().Output(data);
    // A new request has no reply yet. Receive sets this at the first text, which later separates a
    // reply cut short from none at all.
    replying_ = false;
}

std::string Comm1TcConnection::Receive() {
    if (SessionState::mStopSession) {
        const auto now = classlib::TheClock().SteadyNow();
        // The grace runs from the first read that notices the stop and is not restarted: noticed
        // at second 10, it ends with the first read at 13 or later.
        if (!stopSeen_) stopSeen_ = now;
        // The reply in flight has its grace: the wait runs on through the stop.
        classlib::WaitRunsOnThroughStop();
        if (now - *stopSeen_ >= kStopGrace) {
            gaveUp_ = true;
            if (!replying_)
                throw TimeoutException("The session was ended while the clock was asked, and no reply came within " +
                                       std::to_string(kStopGrace.count()) + " seconds.");
            throw TimeoutException(
                "The session was ended while the clock was sending, and its reply did not end within " +
                std::to_string(kStopGrace.count()) + " seconds.");
        }
    }
    std::string text = window_.Comm1().Input();
    if (text.empty()) events::DoEvents();
    else replying_ = true;
    return text;
}

}  // namespace qv
