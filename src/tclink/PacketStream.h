#pragma once
// Multi-line replies: one buffer for the stream's whole life, so lines that
// arrive early wait for the next ReadPacket. Made by
// TcLinkConstructors::NewPacketStream.
#include <memory>
#include <string>

#include "common/PacketBuffer.h"
#include "tclink/ITCConnection.h"

namespace tclink {

class PacketStream : public TcLinkObject {
  public:
    explicit PacketStream(std::shared_ptr<ITCConnection> cnn) : cnn_(std::move(cnn)) {}

    std::string ReadPacket();
    // Sends the text unchanged, nothing added.
    void WritePacket(const std::string& packet);

  private:
    std::shared_ptr<ITCConnection> cnn_;
    qv::PacketBuffer buffer_;
};

}  // namespace tclink
