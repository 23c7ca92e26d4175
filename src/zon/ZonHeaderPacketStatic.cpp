/*
 * Turns a raw packet into a ZonHeaderPacket by field position, leaving the check of the upload
 * type to the factory.
 */
#include "zon/ZonHeaderPacketStatic.h"

#include <string>
#include <vector>

#include "comm/ProtocolChar.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "zon/ZonFields.h"

namespace qv {

ZonHeaderPacket ZonHeaderPacketStatic::Parse(std::string_view packet) {
    const std::vector<std::string> fields = ZonFields::Split(packet, ProtocolChar::FS()[0]);
    // Index 5 is the highest one read below, so a packet without its check field still parses.
    if (fields.size() < 6) throw classlib::RuntimeError(9);
    // Converted before the factory runs, so a bad number is reported ahead of a bad upload type.
    const int32_t clockNumber = classlib::CLng(classlib::Variant(fields[4]));
    return NewZonHeaderPacket(fields[3], clockNumber, fields[2], fields[5]);
}

}  // namespace qv
