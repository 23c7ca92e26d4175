/*
 * Downloads the new punches by asking for the count and then reading batches over one stream,
 * collecting good punches and bad lines as it goes. An error that leaves the stream in step is
 * held back until the rest is fetched; others end the download at once. Both leave with the bad
 * lines attached.
 */
#include "tclink/GetAllNewPunchesCommand.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "common/TimeoutException.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "tclink/GetNewPunchCountCommand.h"
#include "tclink/GetNewPunchesCommand.h"
#include "tclink/TcLinkConstructors.h"

namespace tclink {

void GetAllNewPunchesCommand::Execute(const std::shared_ptr<ITCConnection>& cnn) {
    punches_.clear();
    badLines_.clear();
    std::exception_ptr firstBadLine;
    auto withLines = [&](classlib::Exception& e) {
        if (!badLines_.empty()) e.Data()["Lines"] = GetNewPunchesCommand::JoinLines(badLines_);
    };
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + kTimeLimit;
    try {
        GetNewPunchCountCommand count;
        count.Execute(cnn);
        // A count of zero or less skips the loop, so no batch is requested.
        int64_t remaining = std::min(count.PunchCount(), kMaxPunches);
        auto stream = TcLinkConstructors::Shared().NewPacketStream(cnn);
        while (remaining >= 1) {
            if (clock.SteadyNow() >= deadline)
                throw qv::TimeoutException("The download did not end within " + std::to_string(kTimeLimit.count()) +
                                           " minutes; " + std::to_string(punches_.size()) +
                                           " punches were received, the rest stay on the clock.");
            GetNewPunchesCommand batch;
            batch.SetRequestCount(10);
            // Must run on success and on failure alike, before anything is thrown, since the batch
            // object ends with this pass.
            auto take = [&] {
                punches_.insert(punches_.end(), batch.Punches().begin(), batch.Punches().end());
                badLines_.insert(badLines_.end(), batch.BadLines().begin(), batch.BadLines().end());
            };
            try {
                batch.Execute(*stream);
            } catch (...) {
                take();
                // A failed batch that brought nothing would be asked for again and again.
                if (!batch.ReadToEnd() || batch.Punches().size() + batch.BadLines().size() == 0) throw;
                // Only lines were bad and the stream is in step: the rest is still fetched.
                if (!firstBadLine) firstBadLine = std::current_exception();
                // Bad lines count as delivered too: 9 good and 1 bad take 10 off.
                remaining -= static_cast<int64_t>(batch.Punches().size() + batch.BadLines().size());
                continue;
            }
            take();
            // A clock that announced more than it has would be asked for ever.
            if (batch.Punches().empty()) break;
            remaining -= static_cast<int64_t>(batch.Punches().size());
        }
    } catch (classlib::Exception& e) {
        withLines(e);
        throw;
    } catch (const std::exception& e) {
        // A plain std::exception has no Data, so with bad lines to report it is replaced by one
        // that has, under the same message.
        if (badLines_.empty()) throw;
        classlib::InvalidOperationException failure(e.what());
        withLines(failure);
        throw failure;
    }
    if (!firstBadLine) return;
    try {
        std::rethrow_exception(firstBadLine);
    } catch (classlib::Exception& e) {
        // Replaces the lines of the one batch with those of the whole download.
        withLines(e);
        e.Data()["Complete"] = "True";
        throw;
    }
}

}  // namespace tclink
