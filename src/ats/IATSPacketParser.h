#pragma once
// Turns one ATS punch packet (the whole classic frame) into a TCDPacket. The
// helpers are the readings that the models' parsers share.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Variant.h"
#include "records/TCDPacket.h"

namespace qv {

class IATSPacketParser {
  public:
    virtual ~IATSPacketParser() = default;
    // Nothing when the packet is not a punch packet ("P" at position 9).
    // Digits that are no numbers raise RuntimeError 13; missing fields or
    // characters RuntimeError 9.
    virtual std::shared_ptr<TCDPacket> Parse(const std::string& packet) = 0;

    // "P" at position 9.
    static bool IsPunchPacket(std::string_view packet);
    // The packet without its trailer, split at RS (field 0 is the header).
    static std::vector<std::string> Fields(std::string_view packet);
    // The decimal digit at a position counted from 1.
    static int ReadDigit(std::string_view text, size_t position);
    // yymmddhhnn from a position counted from 1: 2000 + yy, values out of
    // range carry over in the calendar, seconds 0.
    static classlib::OleDate ReadTimestamp(std::string_view text, size_t position);
};

}  // namespace qv
