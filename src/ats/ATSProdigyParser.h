#pragma once
// Prodigy punch packets: the CyberSeries layout with the Prodigy's function codes.
#include "ats/ATSCyberSeriesParser.h"

namespace qv {

class ATSProdigyParser : public ATSCyberSeriesParser {
  protected:
    int32_t MapFunctionCode(int code) const override;
    std::string Model() const override;
};

}  // namespace qv
