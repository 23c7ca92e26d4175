/*
 * Frames text for the clock as header, text and EOT; FormatChar first swaps a control word for its
 * blank-led command, then takes the same path through FormatPacket.
 */
#include "ats/ATSTWAAFormatter.h"

#include "ats/ATSTWAAPacketFactory.h"
#include "comm/ProtocolChar.h"

namespace qv {

std::string ATSTWAAFormatter::FormatPacket(const std::string& text) {
    return ATSTWAAPacketFactory::Header() + text + ProtocolChar::EOT();
}

std::string ATSTWAAFormatter::FormatChar(const std::string& text) {
    if (text == "ACK" || text == ProtocolChar::ACK()) return FormatPacket(" ATS ACK");
    if (text == "TWY") return FormatPacket(" ATS TWY");
    if (text == "REQ") return FormatPacket(" ATS REQ");
    return FormatPacket(text);
}

}  // namespace qv
