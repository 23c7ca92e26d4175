/*
 * Converts between the flag byte and the three switches, in both directions, and compares two
 * records.
 */
#include "tclink/ParameterInfo.h"

#include "platform/classlib/Exception.h"
#include "tclink/ReplyFields.h"

namespace tclink {

void ParameterInfo::Parse(const std::string& data) {
    // Read before any switch is assigned, so a missing or bad field leaves the record unchanged.
    // For example, 65 is 64 + 1: one-to-one verification and English on, real-time communication
    // off.
    const uint8_t flags = ReplyFields(data).Byte(3);
    Only1To1Verification = (flags & 64) != 0;
    EnableRealTimeCommunication = (flags & 8) != 0;
    DisplayEnglish = (flags & 1) != 0;
}

bool ParameterInfo::Equals(const ParameterInfo* other) const {
    if (!other) throw classlib::RuntimeError(91);
    return Only1To1Verification == other->Only1To1Verification &&
           EnableRealTimeCommunication == other->EnableRealTimeCommunication &&
           DisplayEnglish == other->DisplayEnglish;
}

uint8_t ParameterInfo::ToFlags() const {
    return static_cast<uint8_t>((DisplayEnglish ? 1 : 0) + (EnableRealTimeCommunication ? 8 : 0) +
                                (Only1To1Verification ? 64 : 0));
}

}  // namespace tclink
