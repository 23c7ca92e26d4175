#pragma once
// The whole download: the punch count, then batches of 10 over one stream
// until the count is used up or a batch brings nothing. Nothing marks the
// punches on the clock: it hands each over once, when it sends it.
#include "tclink/IGetAllNewPunchesCommand.h"
#include "tclink/TcCommand.h"

namespace tclink {

class GetAllNewPunchesCommand : public IGetAllNewPunchesCommand {
  public:
    int32_t ClockID() const override { return clockId_.ClockID(); }
    void SetClockID(int32_t value) override { clockId_.SetClockID(value); }
    // Punches starts empty; on a failure it keeps every punch received
    // before it, the failing batch's good ones included.
    void Execute(const std::shared_ptr<ITCConnection>& cnn) override;
    const TCPunchList& Punches() const override { return punches_; }

  private:
    TcCommand clockId_;
    TCPunchList punches_;
};

}  // namespace tclink
