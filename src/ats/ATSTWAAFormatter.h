#pragma once
// TWAA framing without the closing RS: "\A!" GS text EOT.
#include <string>

#include "ats/IATSFormatter.h"

namespace qv {

class ATSTWAAFormatter : public IATSFormatter {
  public:
    void Init() {}
    std::string FormatPacket(const std::string& text) override;
    // "ACK" or the ACK character, "TWY" and "REQ" give their control frames;
    // any other text is framed as it stands.
    std::string FormatChar(const std::string& text) override;
};

}  // namespace qv
