/*
 * Waits until a downloader has passed its buffered bytes on to the wand, polling the status of the
 * session's current master and giving up on a stop, a failed status or the deadline.
 */
#include "wand_engine/DownloaderLink.h"

#include <chrono>

#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

bool DownloaderLink::WaitUntilSent(int timeoutMs, int pollMs, const char* statusFailed,
                                   const char* timedOut) {
    EngineSession& s = Session();
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(timeoutMs);
    classlib::WaitScope wait;
    for (;;) {
        // The caller's stop (which runs its window) is asked before each status.
        if (s.AbortRequested()) return false;
        DownloaderStatus status;
        if (!Status(s.master, status)) {
            StatusOutput::Trace(1, statusFailed);
            return false;
        }
        if (status.txCount == 0) return true;
        // Tested after the status, so even a timeoutMs of 0 gets one poll, and a buffer found
        // empty past the deadline still counts as sent.
        if (clock.SteadyNow() >= deadline) {
            if (timedOut) StatusOutput::Trace(1, timedOut);
            return false;
        }
        wait.Begin("DownloaderLink::WaitUntilSent");
        clock.Sleep(std::chrono::milliseconds(pollMs));
    }
}

}  // namespace wand
