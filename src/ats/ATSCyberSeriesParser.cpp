/*
 * Reads one punch packet into a TCDPacket. The clock number and the time stamp come from fixed
 * positions, the rest from the fields. MapFunctionCode and Model are virtual, so a derived parser
 * can keep this layout and change only the code table and the name used in the error text.
 */
#include "ats/ATSCyberSeriesParser.h"

#include "ats/ATSESeriesParser.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"

namespace qv {

namespace {
// " 0042" becomes "42"; a value of nothing but blanks and zeros becomes empty, the same as no
// code.
std::string WithoutLeadingBlanksAndZeros(const std::string& value) {
    const size_t first = value.find_first_not_of(" 0");
    return first == std::string::npos ? std::string() : value.substr(first);
}
}  // namespace

int32_t ATSCyberSeriesParser::MapFunctionCode(int code) const { return ATSESeriesParser::MapFunctionCode(code); }

std::string ATSCyberSeriesParser::Model() const { return "CyberSeries"; }

std::shared_ptr<TCDPacket> ATSCyberSeriesParser::Parse(const std::string& packet) {
    if (!IsPunchPacket(packet)) return nullptr;
    // An E-Series punch has another layout: read as this one its digits make
    // no sense, and the cause to act on is the model the clock is set up as.
    const std::string code = classlib::Strings::UCase(packet.substr(8, 2));
    if (code == "PB" || code == "PK")
        throw classlib::RuntimeError(13, "The packet is not a " + Model() + " packet (\"" + code +
                                             "\" is an E-Series punch); check the clock's model (Terminal Type in "
                                             "Communications - Setup)");
    auto punch = std::make_shared<TCDPacket>();
    // The cast keeps characters above 127 positive: 255 gives clock 223, where a signed char would
    // give a negative number.
    punch->SetclockId(static_cast<unsigned char>(packet[2]) - 32);
    punch->SetTimestamp(ReadTimestamp(packet, 14));
    const std::vector<std::string> fields = Fields(packet);
    if (fields.size() < 2) throw classlib::RuntimeError(9, "The punch packet has no fields.");
    punch->SetPunchType(MapFunctionCode(ReadDigit(fields[1], 1)));
    // Starts at field 1 again, since that field can carry a tag behind its function code.
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (field.size() < 5) continue;
        // A field of five or six characters has a tag but no value, and counts as an empty value.
        const std::string value = field.size() > 6 ? field.substr(6) : std::string();
        switch (field[4]) {
            case 'A': punch->SetBadgeId(classlib::CLng(classlib::Variant(classlib::Val(value)))); break;
            case 'B': punch->SetDepartmentCode(WithoutLeadingBlanksAndZeros(value)); break;
            case 'C': punch->SetJobCode(WithoutLeadingBlanksAndZeros(value)); break;
            default: break;
        }
    }
    return punch;
}

}  // namespace qv
