/*
 * Reads the pieces of an ATS packet that model parsers build on: the punch test, the split into
 * fields, single digits and time stamps. Positions count from 1, and text that is too short raises
 * an error instead of yielding a partial value.
 */
#include "ats/IATSPacketParser.h"

#include "ats/ATSFrames.h"
#include "comm/ProtocolChar.h"
#include "core/TextNumberReader.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {

bool IATSPacketParser::IsPunchPacket(std::string_view packet) { return packet.size() >= 9 && packet[8] == 'P'; }

std::vector<std::string> IATSPacketParser::Fields(std::string_view packet) {
    const std::string_view body = ATSFrames::StripTrailer(packet);
    const char rs = ProtocolChar::RS()[0];
    std::vector<std::string> fields;
    size_t from = 0;
    // There is one field more than there are separators: a body without RS gives a single field,
    // and one ending in RS gives an empty last field.
    for (size_t at = body.find(rs); at != std::string_view::npos; at = body.find(rs, from)) {
        fields.emplace_back(body.substr(from, at - from));
        from = at + 1;
    }
    fields.emplace_back(body.substr(from));
    return fields;
}

int IATSPacketParser::ReadDigit(std::string_view text, size_t position) {
    if (position == 0 || position > text.size()) throw classlib::RuntimeError(9, "The ATS packet is too short.");
    const char c = text[position - 1];
    if (c < '0' || c > '9') throw classlib::RuntimeError(13, "The ATS function code is not a number.");
    return c - '0';
}

classlib::OleDate IATSPacketParser::ReadTimestamp(std::string_view text, size_t position) {
    if (position == 0 || position - 1 + 10 > text.size())
        throw classlib::RuntimeError(9, "The ATS time stamp is too short.");
    // Five reads of two digits, in order: "2403150800" gives 24, 3, 15, 8 and 0, which is 15 March
    // 2024 08:00.
    TextNumberReader reader = NewTextNumberReader(std::string(text.substr(position - 1, 10)), 2);
    const int yy = reader.Read(), mm = reader.Read(), dd = reader.Read(), hh = reader.Read(), nn = reader.Read();
    return classlib::OleDate(classlib::DateSerial(2000 + yy, mm, dd).value +
                             classlib::TimeSerial(hh, nn, 0).value);
}

}  // namespace qv
