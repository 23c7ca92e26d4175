#pragma once
// One time zone of a fingerprint clock: seven day windows, Sunday first, as
// the 56-character text the clock keeps (per day "HHmm" start and end).
#include <array>
#include <cstdint>
#include <string>

namespace qv {

class ZKTimeZone {
  public:
    bool IsActive() const { return isActive_; }
    void SetIsActive(bool active) { isActive_ = active; }
    std::string GetTZString() const;
    int32_t ZoneID() const { return zoneId_; }
    bool NeedsSaved() const { return needsSaved_; }
    void BuildFromTimeZoneStr(const std::string& text, int32_t zoneId, bool needsSaved);

  private:
    // Minutes after midnight.
    std::array<int, 7> starts_{};
    std::array<int, 7> ends_{};
    int32_t zoneId_ = 0;
    bool needsSaved_ = false;
    bool isActive_ = false;
};

}  // namespace qv
