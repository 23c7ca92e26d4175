/*
 * Reads a badge number and a moment from an hours request of three pieces parted by FS. The first
 * piece must begin with "HRS" in any letter case, and the last holds the moment as digit pairs.
 */
#include "zon/HoursRequestPacket.h"

#include <string>
#include <vector>

#include "comm/ProtocolChar.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "zon/ZonFields.h"

namespace qv {

using classlib::Variant;

void HoursRequestPacket::Init(int32_t badgeNumber, classlib::OleDate timestamp) {
    badgeNumber_ = badgeNumber;
    timestamp_ = timestamp;
}

bool HoursRequestPacket::Parse(std::string_view text) {
    // Here and at the piece count below, a refusal leaves the stored fields as they were.
    if (!IsHoursRequest(text)) return false;
    const std::vector<std::string> pieces = ZonFields::Split(text, ProtocolChar::FS()[0]);
    if (pieces.size() != 3) return false;
    badgeNumber_ = classlib::CLng(Variant(pieces[1]));
    timestamp_ = ParseTimestamp(pieces[2]);
    return true;
}

bool HoursRequestPacket::IsHoursRequest(std::string_view text) {
    return classlib::Strings::UCase(text.substr(0, 3)) == "HRS";
}

classlib::OleDate HoursRequestPacket::ParseTimestamp(std::string_view text) {
    // "2403151730" splits into 24, 3, 15, 17 and 30: year, month, day, hour and minute. Seconds
    // are set to 0.
    const auto p = SplitDigitPairs(text);
    return classlib::DateTimeSerial(p[0], p[1], p[2], p[3], p[4], 0);
}

std::array<int16_t, 5> HoursRequestPacket::SplitDigitPairs(std::string_view text) {
    std::array<int16_t, 5> pairs{};
    for (size_t i = 0; i < pairs.size(); ++i) {
        // The length check is needed because substr throws when it starts beyond the end of the
        // text.
        const std::string pair(i * 2 < text.size() ? text.substr(i * 2, 2) : std::string_view());
        pairs[i] = classlib::CInt(Variant(pair));
    }
    return pairs;
}

}  // namespace qv
