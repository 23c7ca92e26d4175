#pragma once
// E-Series punch packets: the function code at position 14, then the badge,
// the time stamp, the department and, when present, the job as fields.
#include "ats/IATSPacketParser.h"

namespace qv {

class ATSESeriesParser : public IATSPacketParser {
  public:
    std::shared_ptr<TCDPacket> Parse(const std::string& packet) override;
    static int32_t MapFunctionCode(int code);
};

}  // namespace qv
