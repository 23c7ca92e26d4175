#pragma once
// An hours request of an RS-485 terminal: "HRS" FS badge FS YYMMDDHHMM.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/Variant.h"

namespace qv {

class HoursRequestPacket {
  public:
    void Init(int32_t badgeNumber, classlib::OleDate timestamp);
    int32_t BadgeNumber() const { return badgeNumber_; }
    // The moment up to which hours are asked.
    classlib::OleDate Timestamp() const { return timestamp_; }

    // True when the text starts with "HRS" (any case) and has exactly three
    // FS-separated pieces; then both fields are filled. False leaves them as
    // they were. A badge that is no number raises classlib::RuntimeError 13
    // (6 beyond 32 bits); a time stamp with an empty or non-numeric pair
    // raises 13 after the badge was set.
    bool Parse(std::string_view text);

  private:
    static bool IsHoursRequest(std::string_view text);
    // Year, month, day, hour and minute, added with carry (month 13 is January
    // of the next year); two-digit years by the system's window.
    static classlib::OleDate ParseTimestamp(std::string_view text);
    // Characters 1-2, 3-4, 5-6, 7-8 and 9-10 as numbers; later ones are ignored.
    static std::array<int16_t, 5> SplitDigitPairs(std::string_view text);

    int32_t badgeNumber_ = 0;
    classlib::OleDate timestamp_;
};

}  // namespace qv
