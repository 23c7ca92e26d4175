#pragma once
// One batch of at most RequestCount punches: a header line announcing N
// lines, N punch lines, a closing line.
#include <cstdint>
#include <string>

#include "tclink/ITCPunch.h"
#include "tclink/PacketStream.h"
#include "tclink/TcCommand.h"

namespace tclink {

class GetNewPunchesCommand : public TcCommand {
  public:
    // More announced lines than this fail the batch as a conversion error.
    static constexpr int32_t kMaxAnnounced = 100;

    int32_t RequestCount() const { return requestCount_; }
    // 1 to 10; else ArgumentOutOfRangeException and the old value stays.
    void SetRequestCount(int32_t value);

    // Starts from an empty list. A line that does not parse is skipped; the
    // batch is still read to its closing line, then the first parse error is
    // raised with the raw bad lines (CR LF between) under Data()["Lines"].
    // Punches received before any failure stay in Punches.
    void Execute(PacketStream& stream);
    const TCPunchList& Punches() const { return punches_; }

  private:
    int32_t requestCount_ = 1;
    TCPunchList punches_;
};

}  // namespace tclink
