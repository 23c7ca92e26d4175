/*
 * Reads and writes packets over the caller's connection; a line already buffered is returned
 * without polling.
 */
#include "tclink/PacketStream.h"

#include "tclink/AnvizUtils.h"
#include "tclink/ReceiveWait.h"

namespace tclink {

std::string PacketStream::ReadPacket() {
    return ReceiveWait::ReadLine(AnvizUtils::Require(cnn_), buffer_);
}

void PacketStream::WritePacket(const std::string& packet) {
    AnvizUtils::Require(cnn_).Send(packet);
}

}  // namespace tclink
