#pragma once
// The communication primitives' packet buffer as one of the library's
// creatable classes (made by the factory like the others).
#include "common/PacketBuffer.h"
#include "tclink/TcLinkObject.h"

namespace tclink {

class TcLinkPacketBuffer : public qv::PacketBuffer, public TcLinkObject {};

}  // namespace tclink
