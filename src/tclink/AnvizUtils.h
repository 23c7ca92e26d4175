#pragma once
// One-line replies and the acknowledgement rule. Stateless; the library
// shares one instance per thread.
#include <memory>
#include <string>
#include <string_view>

#include "tclink/ITCConnection.h"

namespace tclink {

class AnvizUtils : public TcLinkObject {
  public:
    static AnvizUtils& Shared();

    // The first complete line that arrives; lines and text that came with it
    // are dropped.
    std::string GetPacket(const std::shared_ptr<ITCConnection>& cnn) const;
    // Reads one line; one ending in ",err)" raises TcLinkException.
    void VerifyAcknowledgement(const std::shared_ptr<ITCConnection>& cnn) const;
    static bool EndsWith(std::string_view s, std::string_view value);

    // The connection, or runtime error 91 when there is none.
    static ITCConnection& Require(const std::shared_ptr<ITCConnection>& cnn);
};

}  // namespace tclink
