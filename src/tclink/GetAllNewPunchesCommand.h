#pragma once
// The whole download: the punch count, then batches of 10 over one stream
// until the count is used up or a batch brings nothing. Nothing marks the
// punches on the clock: it hands each over once, when it sends it.
#include <chrono>
#include <string>
#include <vector>

#include "tclink/IGetAllNewPunchesCommand.h"
#include "tclink/IReceivedBadLines.h"
#include "tclink/TcCommand.h"

namespace tclink {

// Made through the factory as IGetAllNewPunchesCommand (its TcLinkObject).
class GetAllNewPunchesCommand : public IGetAllNewPunchesCommand, public IReceivedBadLines {
  public:
    // One download takes at most this many punches (a clock may report any
    // count) and ends between batches after kTimeLimit; what is not asked for
    // stays on the clock for the next download.
    static constexpr int32_t kMaxPunches = 50000;
    static constexpr std::chrono::minutes kTimeLimit{10};

    int32_t ClockID() const override { return clockId_.ClockID(); }
    void SetClockID(int32_t value) override { clockId_.SetClockID(value); }
    // Punches starts empty; on a failure it keeps every punch received
    // before it, the failing batch's good ones included. A line that does not
    // parse does not stop the download: the next batches are still fetched,
    // then the first such error is raised with Data()["Complete"] = "True".
    // Any error raised carries every bad line received under Data()["Lines"].
    void Execute(const std::shared_ptr<ITCConnection>& cnn) override;
    const TCPunchList& Punches() const override { return punches_; }
    // Each batch's bad lines are here before the next batch is asked for.
    const std::vector<std::string>& BadLines() const override { return badLines_; }

  private:
    TcCommand clockId_;
    TCPunchList punches_;
    std::vector<std::string> badLines_;
};

}  // namespace tclink
