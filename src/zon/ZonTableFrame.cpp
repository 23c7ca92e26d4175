/*
 * Builds the table frames and computes their check character, the XOR that CheckLrc compares on a
 * line.
 */
#include "zon/ZonTableFrame.h"

#include "comm/ProtocolChar.h"

namespace qv {

char ZonTableFrame::Lrc(std::string_view text) {
    unsigned char lrc = 0;
    for (char c : text) lrc ^= static_cast<unsigned char>(c);
    return static_cast<char>(lrc);
}

bool ZonTableFrame::CheckLrc(std::string_view line) {
    // back() needs at least one character.
    if (line.empty()) return false;
    return line.back() == Lrc(line.substr(0, line.size() - 1));
}

std::string ZonTableFrame::Build(std::string_view data) {
    // STX stays outside the check: empty data gives 01 XOR 03 = 02, so the frame is 02 01 03 02.
    std::string checked = ProtocolChar::SOH();
    checked.append(data).append(ProtocolChar::ETX());
    return ProtocolChar::STX() + checked + Lrc(checked);
}

std::string ZonTableFrame::OpeningData(std::string_view level) {
    return ProtocolChar::FS() + std::string(level);
}

std::string ZonTableFrame::RowAcknowledgement() {
    return ProtocolChar::STX() + ProtocolChar::ACK() + std::string(1, '\x04');
}

}  // namespace qv
