/*
 * Converts seven day windows between minutes after midnight and the clock's fixed-width digit
 * text.
 */
#include "fingerprint/ZKTimeZone.h"

#include <cstdio>

#include "platform/classlib/Convert.h"

namespace qv {

namespace {
// Reads two digits; past the end it gives 0, so short text ends in midnights.
int Number(const std::string& text, size_t at) {
    return at < text.size() ? static_cast<int>(classlib::Val(text.substr(at, 2))) : 0;
}
std::string HHmm(int minutes) {
    // Wraps into one day, negatives too: -30 gives 1410, written 2330.
    const int inDay = ((minutes % 1440) + 1440) % 1440;
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d", inDay / 60, inDay % 60);
    return text;
}
}  // namespace

std::string ZKTimeZone::GetTZString() const {
    std::string text;
    for (int day = 0; day < 7; ++day) text += HHmm(starts_[day]) + HHmm(ends_[day]);
    return text;
}

void ZKTimeZone::BuildFromTimeZoneStr(const std::string& text, int32_t zoneId, bool needsSaved) {
    for (size_t day = 0; day < 7; ++day) {
        // Eight digits a day, so day 2 starts at 16.
        const size_t at = day * 8;
        starts_[day] = Number(text, at) * 60 + Number(text, at + 2);
        ends_[day] = Number(text, at + 4) * 60 + Number(text, at + 6);
    }
    zoneId_ = zoneId;
    needsSaved_ = needsSaved;
}

}  // namespace qv
