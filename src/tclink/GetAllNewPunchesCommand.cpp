#include "tclink/GetAllNewPunchesCommand.h"

#include "tclink/GetNewPunchCountCommand.h"
#include "tclink/GetNewPunchesCommand.h"
#include "tclink/TcLinkConstructors.h"

namespace tclink {

void GetAllNewPunchesCommand::Execute(const std::shared_ptr<ITCConnection>& cnn) {
    punches_.clear();
    GetNewPunchCountCommand count;
    count.Execute(cnn);
    int64_t remaining = count.PunchCount();
    auto stream = TcLinkConstructors::Shared().NewPacketStream(cnn);
    while (remaining >= 1) {
        GetNewPunchesCommand batch;
        batch.SetRequestCount(10);
        try {
            batch.Execute(*stream);
        } catch (...) {
            punches_.insert(punches_.end(), batch.Punches().begin(), batch.Punches().end());
            throw;
        }
        punches_.insert(punches_.end(), batch.Punches().begin(), batch.Punches().end());
        // A clock that announced more than it has would be asked for ever.
        if (batch.Punches().empty()) break;
        remaining -= static_cast<int64_t>(batch.Punches().size());
    }
}

}  // namespace tclink
