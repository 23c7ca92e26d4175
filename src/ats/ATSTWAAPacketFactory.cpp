/*
 * Builds the frames sent to a TWAA clock: CreatePacket puts header, RS and EOT around a command,
 * and the fixed commands all go through it.
 */
#include "ats/ATSTWAAPacketFactory.h"

#include "comm/ProtocolChar.h"

namespace qv {

std::string ATSTWAAPacketFactory::Header() { return "\\A!" + ProtocolChar::GS(); }

std::string ATSTWAAPacketFactory::CreatePacket(const std::string& cmd) const {
    return Header() + cmd + ProtocolChar::RS() + ProtocolChar::EOT();
}

std::string ATSTWAAPacketFactory::CreateLockClock() const { return CreatePacket("O00"); }

std::string ATSTWAAPacketFactory::CreateUnlockClock() const { return CreatePacket("O10"); }

std::string ATSTWAAPacketFactory::CreateAck() const { return CreatePacket(" ATS ACK"); }

std::string ATSTWAAPacketFactory::CreateTwoWay() const { return CreatePacket(" ATS TWY"); }

std::string ATSTWAAPacketFactory::CreateDisplayMessage(const std::string& text,
                                                       const std::optional<std::string>& second) const {
    std::string message = "D00" + text;
    // An empty second text still adds its RS, since only the presence of the optional is tested;
    // nullopt leaves the message at one field.
    if (second) message += ProtocolChar::RS() + *second;
    return message;
}

}  // namespace qv
