#include "wand_engine/DownloaderLink.h"

#include <chrono>

#include "platform/classlib/Clock.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

bool DownloaderLink::WaitUntilSent(int timeoutMs, int pollMs, const char* statusFailed,
                                   const char* timedOut) {
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        DownloaderStatus status;
        if (!Status(Session().master, status)) {
            StatusOutput::Trace(1, statusFailed);
            return false;
        }
        if (status.txCount == 0) return true;
        if (clock.SteadyNow() >= deadline) {
            if (timedOut) StatusOutput::Trace(1, timedOut);
            return false;
        }
        clock.Sleep(std::chrono::milliseconds(pollMs));
    }
}

}  // namespace wand
