#pragma once
// One fingerprint template of a badge, kept exactly as the clock framed it.
#include <cstdint>
#include <string>

#include "platform/classlib/Exception.h"
#include "tclink/TcLinkObject.h"

namespace tclink {

class TemplateInfo : public TcLinkObject {
  public:
    TemplateInfo() = default;
    TemplateInfo(int32_t badgeId, int32_t number) : BadgeID(badgeId), Number(number) {}

    // No other record raises runtime error 91.
    bool Equals(const TemplateInfo* other) const {
        if (!other) throw classlib::RuntimeError(91);
        return BadgeID == other->BadgeID && Number == other->Number && Data == other->Data;
    }

    int32_t BadgeID = 0;
    int32_t Number = 0;
    std::string Data;
};

}  // namespace tclink
