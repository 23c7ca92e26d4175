#pragma once
// The bounded wait of every read from the clock: polls the connection, 1 ms
// apart on the class library's clock while nothing comes, and gives up with
// a TimeoutException after 10 s without new text. Also reads whole lines
// through a PacketBuffer, refusing lines longer than kMaxLine.
#include <chrono>
#include <string>

#include "common/PacketBuffer.h"
#include "tclink/ITCConnection.h"

namespace tclink {

class ReceiveWait {
  public:
    static constexpr std::chrono::seconds kSilence{10};
    static constexpr size_t kMaxLine = 4096;

    explicit ReceiveWait(ITCConnection& cnn);

    // One Receive, possibly empty (then after a pause).
    std::string Poll();
    // Receives into the buffer until it holds a line, and returns it.
    static std::string ReadLine(ITCConnection& cnn, qv::PacketBuffer& buffer);

  private:
    ITCConnection& cnn_;
    std::chrono::steady_clock::time_point lastText_;
};

}  // namespace tclink
