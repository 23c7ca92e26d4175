#pragma once
// One batch of at most RequestCount punches: a header line announcing N
// lines, N punch lines, a closing line.
#include <cstdint>
#include <string>
#include <vector>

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

    // Starts from empty lists. A line that does not parse is skipped; the
    // batch is still read to its closing line, then the first error is
    // raised. A header that does not read (kept as a bad line) or announces
    // more lines than come does not stop the reading either: the closing
    // line ends the batch. Whatever fails, the raw bad lines received before
    // it (CR LF between) are under the error's Data()["Lines"], and the
    // punches received before it stay in Punches.
    void Execute(PacketStream& stream);
    const TCPunchList& Punches() const { return punches_; }
    const std::vector<std::string>& BadLines() const { return badLines_; }
    // The closing line was read: the stream is in step for the next batch.
    bool ReadToEnd() const { return readToEnd_; }

    // The lines joined as Data()["Lines"] holds them.
    static std::string JoinLines(const std::vector<std::string>& lines);

  private:
    int32_t requestCount_ = 1;
    TCPunchList punches_;
    std::vector<std::string> badLines_;
    bool readToEnd_ = false;
};

}  // namespace tclink
