#pragma once
// The bounded wait of every read from the clock: polls the connection, 1 ms
// apart on the class library's clock while nothing comes, and gives up with
// a TimeoutException once the whole read has taken its limit, however the
// text trickles in (a clock sending a byte now and then never completes a
// line). Also reads whole lines through a PacketBuffer, refusing lines longer
// than kMaxLine.
#include <chrono>
#include <string>

#include "common/PacketBuffer.h"
#include "platform/classlib/WaitCount.h"
#include "tclink/ITCConnection.h"

namespace tclink {

class ReceiveWait {
  public:
    // A reply line must be complete this long after its read began.
    static constexpr std::chrono::seconds kLineLimit{10};
    static constexpr size_t kMaxLine = 4096;

    // `what` names the awaited reply in the time-out's message.
    explicit ReceiveWait(ITCConnection& cnn, std::chrono::milliseconds limit = kLineLimit,
                         std::string what = "complete line");

    // One Receive, possibly empty (then after a pause). Raises the time-out
    // before receiving once the limit has passed.
    std::string Poll();
    // Receives into the buffer until it holds a line, and returns it.
    static std::string ReadLine(ITCConnection& cnn, qv::PacketBuffer& buffer);

  private:
    ITCConnection& cnn_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::milliseconds limit_;
    std::string what_;
    // Counted while the reply is awaited.
    classlib::WaitScope wait_;
};

}  // namespace tclink
