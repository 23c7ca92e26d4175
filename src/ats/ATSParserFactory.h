#pragma once
// The punch parser of an ATS model by terminal type: 2 E-Series, 6
// CyberSeries, 7 Prodigy; nothing for every other type.
#include <cstdint>
#include <memory>

#include "ats/IATSPacketParser.h"

namespace qv {

class ATSParserFactory {
  public:
    static std::shared_ptr<IATSPacketParser> Create(int32_t clockType);
};

}  // namespace qv
