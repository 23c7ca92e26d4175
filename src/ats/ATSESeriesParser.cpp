/*
 * Reads an E-Series punch by position and field order, and holds the function code table that
 * ATSCyberSeriesParser uses too.
 */
#include "ats/ATSESeriesParser.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"

namespace qv {

// Code 2 becomes punch type 4, for example; a code outside 1 to 5 gives 0, not an error.
int32_t ATSESeriesParser::MapFunctionCode(int code) {
    switch (code) {
        case 1: return 1;
        case 2: return 4;
        case 3: return 6;
        case 4: return 7;
        case 5: return 2;
        default: return 0;
    }
}

std::shared_ptr<TCDPacket> ATSESeriesParser::Parse(const std::string& packet) {
    if (!IsPunchPacket(packet)) return nullptr;
    auto punch = std::make_shared<TCDPacket>();
    punch->SetclockId(static_cast<unsigned char>(packet[2]) - 32);
    punch->SetPunchType(MapFunctionCode(ReadDigit(packet, 14)));
    const std::vector<std::string> fields = Fields(packet);
    // Index 3, the department, is the last one read unconditionally below.
    if (fields.size() < 4) throw classlib::RuntimeError(9, "The E-Series punch packet has fewer than four fields.");
    punch->SetBadgeId(classlib::CLng(classlib::Variant(fields[1])));
    punch->SetTimestamp(ReadTimestamp(fields[2], 2));
    punch->SetDepartmentCode(fields[3]);
    if (fields.size() > 4) punch->SetJobCode(fields[4]);
    return punch;
}

}  // namespace qv
