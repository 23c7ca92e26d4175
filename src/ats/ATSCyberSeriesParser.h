#pragma once
// CyberSeries punch packets (Prodigy packets share the layout): the time
// stamp at positions 14 to 23, the function code first in field 1, and tagged
// fields from field 1 on (tag at character 5, value from character 7).
#include "ats/IATSPacketParser.h"

namespace qv {

class ATSCyberSeriesParser : public IATSPacketParser {
  public:
    std::shared_ptr<TCDPacket> Parse(const std::string& packet) override;

  protected:
    virtual int32_t MapFunctionCode(int code) const;
    // The model's name, for a packet of another model.
    virtual std::string Model() const;
};

}  // namespace qv
